#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vorlan
{
/** One of the five host parameters: its normalised value (0..1, stored unclamped) and how
    hosts show and type it ("45.0°", "+3.0 dB", "80 %"). A change from any source, the host,
    automation, MIDI, OSC or the window, lands here and raises the model's change flag; the
    audio thread reads the value at its next block. */
class HostParameter final : public juce::AudioProcessorParameterWithID
{
public:
    /** `changed` is raised on every change of the value. */
    HostParameter(int tableIndex, std::atomic<bool>& changed);

    /** Wait-free, any thread. */
    float getValue() const override { return value.load(std::memory_order_relaxed); }
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getText(float normalised, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

private:
    const int index;
    std::atomic<float> value;
    std::atomic<bool>& changedFlag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HostParameter)
};
} // namespace vorlan
