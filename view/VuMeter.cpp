/*
 * Draws one meter by copying the part of a vertical strip image that matches the processor's level
 * onto the same share at the bottom of the component.
 */
#include "VuMeter.h"

#include "ResourceBank.h"
#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
VuMeter::VuMeter(const LumethAudioProcessor& p, int index)
    : processor(p),
      meterIndex(index),
      stripImage(juce::ImageCache::getFromMemory(ResourceBank::vuMeterVertical_png, ResourceBank::vuMeterVertical_pngSize))
{
    setName("vuMeter");
    setSize(4, 35);
}

std::array<int, 4> VuMeter::rowsForLevel(float level, int componentHeight, int stripHeight) noexcept
{
    // For example, level 0.25, component height 35 and strip height 200 give destination y 26 and
    // height 8, and source y 150 and height 50; truncation rounds each value down.
    return { static_cast<int>(static_cast<float>(componentHeight) * (1.0f - level)),
             static_cast<int>(static_cast<float>(componentHeight) * level),
             static_cast<int>(static_cast<float>(stripHeight) * (1.0f - level)),
             static_cast<int>(static_cast<float>(stripHeight) * level) };
}

void VuMeter::paint(juce::Graphics& g)
{
    const auto rows = rowsForLevel(processor.getMeterLevel(meterIndex), getHeight(), stripImage.getHeight());
    // At level 0, or when truncation leaves a zero height, nothing is drawn.
    if (rows[1] <= 0 || rows[3] <= 0)
        return;
    g.drawImage(stripImage, 0, rows[0], getWidth(), rows[1], 0, rows[2], stripImage.getWidth(), rows[3]);
}
} // namespace vorlan
