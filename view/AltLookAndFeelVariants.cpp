/*
 * Specialised knobs built on the base class's strip helpers. The rotation knobs draw whole frames
 * of the 360 strip and the Gain knob draws its own strip. Width and Gain place their text box left
 * of the knob through a fixed slider layout.
 */
#include "AltLookAndFeelVariants.h"

#include "ResourceBank.h"

namespace vorlan
{
namespace
{
// A fixed layout made of the given knob and text-box rectangles, in slider coordinates.
juce::Slider::SliderLayout layoutOf(juce::Rectangle<int> knob, juce::Rectangle<int> textBox)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = knob;
    layout.textBoxBounds = textBox;
    return layout;
}
} // namespace

void AltLookAndFeel_YawPitchRoll::drawRotarySlider(juce::Graphics& g, int, int, int, int, float sliderPosProportional,
                                                   float, float, juce::Slider&)
{
    const auto strip = juce::ImageCache::getFromMemory(ResourceBank::bouton_360_70x70_png, ResourceBank::bouton_360_70x70_pngSize);
    drawStripFrame(g, strip, frameFor360(sliderPosProportional), { 0, 0, frameSize, frameSize }, { 0, 0, frameSize, frameSize });
}

juce::Slider::SliderLayout AltLookAndFeel_Width::getSliderLayout(juce::Slider&)
{
    return layoutOf({ 50, 0, 60, 60 }, { 2, 40, 41, 15 });
}

void AltLookAndFeel_Gain::drawRotarySlider(juce::Graphics& g, int, int, int width, int, float sliderPosProportional,
                                           float, float, juce::Slider&)
{
    const auto strip = juce::ImageCache::getFromMemory(ResourceBank::bouton_G_70x70_png, ResourceBank::bouton_G_70x70_pngSize);
    // The full 70 x 70 frame is scaled into a box at x = 45 that is as wide as the slider and 70
    // tall.
    drawStripFrame(g, strip, frameFor127(sliderPosProportional), { 45, 0, width, frameSize }, { 0, 0, frameSize, frameSize });
}

juce::Slider::SliderLayout AltLookAndFeel_Gain::getSliderLayout(juce::Slider&)
{
    return layoutOf({ 50, 0, 70, 70 }, { 2, 37, 41, 15 });
}
} // namespace vorlan
