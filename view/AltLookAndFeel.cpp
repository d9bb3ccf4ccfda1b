/*
 * Draws the window's controls: a colour scheme set once in the constructor, Roboto from embedded
 * font data in place of the default sans-serif face, text buttons with a gradient body and white
 * outline, combo boxes with a plain box and twin arrows, and rotary knobs taken from vertical film
 * strips of 70 x 70 frames. A knob's position 0..1 becomes a frame index through frameFor127 or
 * frameFor360, and drawStripFrame copies part of that frame; the variant classes reuse these two
 * steps with other strips.
 */
#include "AltLookAndFeel.h"

#include "ResourceBank.h"

#include <cmath>

namespace vorlan
{
namespace
{
const juce::Colour accentBlue { 0xbf5ec5da };  // the window's blue at alpha 0.75
constexpr float defaultFontHeight = 14.0f;
constexpr float cornerSize = 4.0f;
} // namespace

// Boxes are dark with white text and arrows, text buttons are white in both states, and accentBlue
// marks the highlighted menu item and a focused text editor.
AltLookAndFeel::AltLookAndFeel()
{
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff000000));
    setColour(juce::ComboBox::buttonColourId, juce::Colour(0xff000000));
    setColour(juce::ComboBox::outlineColourId, juce::Colours::whitesmoke);
    setColour(juce::ComboBox::arrowColourId, juce::Colours::white);
    setColour(juce::ComboBox::textColourId, juce::Colours::white);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accentBlue);
    setColour(juce::TextEditor::focusedOutlineColourId, accentBlue);
    setColour(juce::TextButton::buttonColourId, juce::Colours::white);
    setColour(juce::TextButton::buttonOnColourId, juce::Colours::white);
    setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    setColour(juce::TextButton::textColourOffId, juce::Colours::white);
}

// Only fonts asking for the default sans-serif face get Roboto. Its typeface is created from the
// embedded data on first use and kept in roboto, so later calls reuse it.
juce::Typeface::Ptr AltLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return juce::LookAndFeel_V3::getTypefaceForFont(font);
    if (roboto == nullptr)
        roboto = juce::Typeface::createSystemTypefaceFor(ResourceBank::RobotoRegular_ttf, ResourceBank::RobotoRegular_ttfSize);
    return roboto;
}

juce::Font AltLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return juce::Font(defaultFontHeight);
}

juce::Font AltLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(defaultFontHeight);
}

void AltLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool isMouseOverButton, bool isButtonDown)
{
    // Disabled buttons draw at half alpha, and keyboard focus raises the saturation factor from
    // 0.9 to 1.3. Pressing moves the colour further from itself (0.2) than hovering does (0.1).
    const float alpha = button.isEnabled() ? 0.9f : 0.5f;
    const float saturation = button.hasKeyboardFocus(true) ? 1.3f : 0.9f;
    auto base = backgroundColour.withMultipliedSaturation(saturation).withMultipliedAlpha(alpha);
    if (isButtonDown)
        base = base.contrasting(0.2f);
    else if (isMouseOverButton)
        base = base.contrasting(0.1f);

    const float w = static_cast<float>(button.getWidth()) - 1.0f;
    const float h = static_cast<float>(button.getHeight()) - 1.0f;
    // Bounds are inset by 0.5 so the 1-pixel strokes sit on pixel centres. A button one pixel wide
    // or tall gets no body, but its toggle frame below is still drawn.
    if (w > 0.0f && h > 0.0f)
    {
        const bool flatLeft = button.isConnectedOnLeft(), flatRight = button.isConnectedOnRight();
        const bool flatTop = button.isConnectedOnTop(), flatBottom = button.isConnectedOnBottom();
        juce::Path outline;
        // A corner is rounded only when neither side that meets there is connected to a
        // neighbouring button.
        outline.addRoundedRectangle(0.5f, 0.5f, w, h, cornerSize, cornerSize, !(flatLeft || flatTop),
                                    !(flatRight || flatTop), !(flatLeft || flatBottom), !(flatRight || flatBottom));

        g.setGradientFill(juce::ColourGradient(base.brighter(0.2f), 0.0f, 0.0f, base.darker(0.25f), 0.0f, h, false));
        g.fillPath(outline);

        const float brightness = base.getBrightness();
        // Inner highlight: the outline shifted down one pixel and squeezed to (h - 1.6) / h of its
        // height. Its alpha scales with alpha times brightness squared, so it fades on dark or
        // transparent buttons.
        g.setColour(juce::Colours::white.withAlpha(0.4f * base.getFloatAlpha() * brightness * brightness));
        g.strokePath(outline, juce::PathStrokeType(1.0f),
                     juce::AffineTransform::translation(0.0f, 1.0f).scaled(1.0f, (h - 1.6f) / h));
        g.setColour(juce::Colours::white);
        g.strokePath(outline, juce::PathStrokeType(1.0f));
    }

    // A toggled-on button gets a 1-pixel red frame over its full bounds.
    if (button.getToggleState())
    {
        g.setColour(juce::Colour(0xffff0000).withAlpha(0.9f));
        g.drawRect(0, 0, button.getWidth(), button.getHeight(), 1);
    }
}

void AltLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                                  int buttonH, juce::ComboBox& box)
{
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRect(0, 0, width, height, 1);

    const auto bx = static_cast<float>(buttonX), by = static_cast<float>(buttonY);
    const auto bw = static_cast<float>(buttonW), bh = static_cast<float>(buttonH);
    juce::Path arrows;
    // Two triangles in the button area: one points up between 25% and 45% of its height, the other
    // down between 55% and 75%, both spanning 30% to 70% of its width.
    arrows.addTriangle(bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw, by + 0.45f * bh);
    arrows.addTriangle(bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw, by + 0.55f * bh);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withMultipliedAlpha(0.7f));
    g.fillPath(arrows);
}

// Positions 0..1 map to frames 0..126, with 1.0 giving 126, the last.
int AltLookAndFeel::frameFor127(float position) noexcept
{
    return static_cast<int>(std::floor(position * 126.0f));
}

// The strip starts half a turn away: positions up to 0.5 are shifted up by 0.5 and the rest down.
// So 0.5 gives frame 179, both 0 and 1 give 89, and 0.51 gives 1.
int AltLookAndFeel::frameFor360(float position) noexcept
{
    const float q = position <= 0.5f ? position + 0.5f : position - 0.5f;
    return static_cast<int>(std::floor(q * 179.0f));
}

// Frame k of the strip starts at y = 70 k. sourceInFrame picks a rectangle inside that frame,
// which drawImage fits into destination.
void AltLookAndFeel::drawStripFrame(juce::Graphics& g, const juce::Image& strip, int frame,
                                    juce::Rectangle<int> destination, juce::Rectangle<int> sourceInFrame)
{
    g.drawImage(strip, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                sourceInFrame.getX(), frameSize * frame + sourceInFrame.getY(), sourceInFrame.getWidth(),
                sourceInFrame.getHeight());
}

void AltLookAndFeel::drawRotarySlider(juce::Graphics& g, int, int, int, int, float sliderPosProportional, float, float,
                                      juce::Slider&)
{
    // Only the central 60 x 60 of each frame: the knob without its shadow margin.
    const auto strip = juce::ImageCache::getFromMemory(ResourceBank::bouton_AW_70x70_png, ResourceBank::bouton_AW_70x70_pngSize);
    // The slider's bounds and rotary angles are ignored: the 60 x 60 area at (5, 5) of the frame
    // is drawn at (50, 8), unscaled.
    drawStripFrame(g, strip, frameFor127(sliderPosProportional), { 50, 8, 60, 60 }, { 5, 5, 60, 60 });
}
} // namespace vorlan
