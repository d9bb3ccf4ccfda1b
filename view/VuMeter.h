#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace vorlan
{
class LumethAudioProcessor;

/** One level meter: the part of the colour strip up to the processor's level 0..1 (linear in
    dB from -60 to +10), stretched over the component. Message thread. */
class VuMeter final : public juce::Component
{
public:
    VuMeter(const LumethAudioProcessor& processor, int meterIndex);

    void paint(juce::Graphics& g) override;

    /** Destination and source rows of the strip for a level: (destination y, height, source y, height). */
    static std::array<int, 4> rowsForLevel(float level, int componentHeight, int stripHeight) noexcept;

private:
    const LumethAudioProcessor& processor;
    const int meterIndex;
    juce::Image stripImage;
};
} // namespace vorlan
