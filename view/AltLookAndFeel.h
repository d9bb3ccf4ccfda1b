#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** The window's look: Roboto for every default-font text, a dark scheme, its own buttons and
    combo boxes, and rotary knobs drawn from film strips. */
class AltLookAndFeel : public juce::LookAndFeel_V3
{
public:
    AltLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** Frame of a 127-frame strip for a slider position 0..1. */
    static int frameFor127(float position) noexcept;

    /** Frame of the 180-frame strip: position 0.5 (no rotation) shows the last frame, the top. */
    static int frameFor360(float position) noexcept;

    static constexpr int frameSize = 70;

protected:
    /** Draws one frame of a vertical film strip of 70 x 70 frames. */
    static void drawStripFrame(juce::Graphics& g, const juce::Image& strip, int frame, juce::Rectangle<int> destination,
                               juce::Rectangle<int> sourceInFrame);

private:
    juce::Typeface::Ptr roboto;
};
} // namespace vorlan
