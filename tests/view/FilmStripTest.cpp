// Which film-strip frame a knob draws, read back from the marker that every frame carries:
// three opaque pixels whose low two bits of R, G and B hold the frame index and a check.

#include "view/AltLookAndFeel.h"
#include "view/AltLookAndFeelVariants.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vorlan;

namespace
{
// Reads three pixels rightward from `first`. Each gives a 6-bit value from the low two bits of red
// (bits 0–1), green (2–3) and blue (4–5). The third value must equal the XOR of the first two with
// a fixed constant, and the result is v0 | v1 << 6. For example, frame 126 is stored as v0 = 62
// and v1 = 1.
std::optional<int> decodeMarker(const juce::Image& image, juce::Point<int> first)
{
    int v[3] {};
    for (int i = 0; i < 3; ++i)
    {
        const auto c = image.getPixelAt(first.x + i, first.y);
        // The image starts fully transparent, so a pixel the knob did not paint yields "no marker"
        // rather than frame 0.
        if (c.getAlpha() != 255)
            return std::nullopt;
        v[i] = (c.getRed() & 3) | (c.getGreen() & 3) << 2 | (c.getBlue() & 3) << 4;
    }
    // The check rejects opaque knob pixels that merely happen to sit where a marker is expected.
    if (v[2] != (v[0] ^ v[1] ^ 0x2a))
        return std::nullopt;
    return v[0] | v[1] << 6;
}

// The canvas is larger than the 70 x 70 knob area, so markers that land outside it, such as at x =
// 78, are still inside the image. With a range of 0 to 1, position is passed straight through as
// the slider proportion.
std::optional<int> frameDrawn(juce::LookAndFeel& look, double position, juce::Point<int> marker)
{
    juce::Image image(juce::Image::ARGB, 130, 80, true);
    juce::Graphics g(image);
    juce::Slider slider;
    look.drawRotarySlider(g, 0, 0, 70, 70, static_cast<float>(position), 0.0f, 1.0f, slider);
    return decodeMarker(image, marker);
}
} // namespace

// Base and gain map 0, 0.5 and 1 to frames 0, 63 and 126. The rotation look wraps instead: frame
// 179 at 0.5, frame 0 just above it, and the same frame 89 at both ends.
TEST(FilmStrips, KnobsDrawTheFrameOfTheirPosition)
{
    AltLookAndFeel base;
    AltLookAndFeel_Width width;
    AltLookAndFeel_Gain gain;
    AltLookAndFeel_YawPitchRoll rotation;
    const double justAboveHalf = 0.5 + 1e-6;
    struct Case
    {
        const char* look;
        juce::LookAndFeel* lookAndFeel;
        juce::Point<int> marker;  // where the frame's marker lands in the slider
        double position;
        int frame;
    };
    const Case cases[] = {
        { "base", &base, { 78, 53 }, 0.0, 0 },        { "base", &base, { 78, 53 }, 0.5, 63 },
        { "base", &base, { 78, 53 }, 1.0, 126 },      { "width", &width, { 78, 53 }, 0.3, 37 },
        { "gain", &gain, { 78, 50 }, 0.0, 0 },        { "gain", &gain, { 78, 50 }, 0.5, 63 },
        { "gain", &gain, { 78, 50 }, 1.0, 126 },      { "rotation", &rotation, { 33, 69 }, 0.5, 179 },
        { "rotation", &rotation, { 33, 69 }, justAboveHalf, 0 },
        { "rotation", &rotation, { 33, 69 }, 0.75, 44 }, { "rotation", &rotation, { 33, 69 }, 0.25, 134 },
        { "rotation", &rotation, { 33, 69 }, 0.0, 89 },  { "rotation", &rotation, { 33, 69 }, 1.0, 89 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameDrawn(*c.lookAndFeel, c.position, c.marker), c.frame) << c.look << " at " << c.position;
}

TEST(FilmStrips, SliderLayoutsPlaceTheKnobAndTextBox)
{
    juce::Slider slider;
    AltLookAndFeel_Width width;
    AltLookAndFeel_Gain gain;
    EXPECT_EQ(width.getSliderLayout(slider).sliderBounds, juce::Rectangle<int>(50, 0, 60, 60));
    EXPECT_EQ(width.getSliderLayout(slider).textBoxBounds, juce::Rectangle<int>(2, 40, 41, 15));
    EXPECT_EQ(gain.getSliderLayout(slider).sliderBounds, juce::Rectangle<int>(50, 0, 70, 70));
    EXPECT_EQ(gain.getSliderLayout(slider).textBoxBounds, juce::Rectangle<int>(2, 37, 41, 15));
}

TEST(ButtonLook, ToggledButtonsShowARedFrameUnlessTransparent)
{
    AltLookAndFeel base;
    AltLookAndFeel_transparentButton transparent;
    for (auto* look : { static_cast<juce::LookAndFeel*>(&base), static_cast<juce::LookAndFeel*>(&transparent) })
    {
        juce::TextButton button("b");
        button.setSize(40, 20);
        button.setToggleState(true, juce::dontSendNotification);
        juce::Image image(juce::Image::ARGB, 40, 20, true);
        juce::Graphics g(image);
        look->drawButtonBackground(g, button, juce::Colours::black, false, false);
        // Samples the middle of the left edge, where the base look's toggled frame should be
        // strongly red with little green.
        const auto corner = image.getPixelAt(0, 10);
        if (look == &base)
        {
            EXPECT_GT(corner.getRed(), 200);
            EXPECT_LT(corner.getGreen(), 60);
        }
        else
        {
            EXPECT_EQ(corner.getAlpha(), 0) << "the transparent look draws nothing";
        }
    }
}

// Draws the same combo box disabled (drawn[0]) and enabled (drawn[1]) and compares every pixel.
// The arrow button area is 49,0 to 68,19, so pixel (58,6) lies inside it.
TEST(ComboBoxLook, ArrowsAreTheSameEnabledOrNot)
{
    AltLookAndFeel look;
    juce::Image drawn[2];
    for (int enabled = 0; enabled < 2; ++enabled)
    {
        juce::ComboBox box;
        box.setEnabled(enabled == 1);
        drawn[enabled] = juce::Image(juce::Image::ARGB, 68, 19, true);
        juce::Graphics g(drawn[enabled]);
        look.drawComboBox(g, 68, 19, false, 49, 0, 19, 19, box);
    }
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 68; ++x)
            ASSERT_EQ(drawn[0].getPixelAt(x, y), drawn[1].getPixelAt(x, y)) << x << "," << y;
    EXPECT_GT(drawn[1].getPixelAt(58, 6).getBrightness(), 0.4f) << "an arrow is drawn";
}
