#pragma once

#include "AltLookAndFeel.h"

namespace vorlan
{
/** Buttons that draw only their text. */
class AltLookAndFeel_transparentButton final : public AltLookAndFeel
{
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
};

/** The rotation knobs: a dot on a ring, at the top for no rotation. */
class AltLookAndFeel_YawPitchRoll final : public AltLookAndFeel
{
public:
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

/** The Width knob, with its text box at the left. */
class AltLookAndFeel_Width final : public AltLookAndFeel
{
public:
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;
};

/** The Gain knob: the silver strip, with its text box at the left. */
class AltLookAndFeel_Gain final : public AltLookAndFeel
{
public:
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;
};
} // namespace vorlan
