#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorlan
{
class LumethAudioProcessor;

/** One of the five host parameters. Holds no value of its own: it reads and writes the
    processor's parameter values, so a change from the host, automation, MIDI or the window
    runs the same processor action. */
class HostParameter final : public juce::AudioProcessorParameterWithID
{
public:
    HostParameter(LumethAudioProcessor& owner, int tableIndex);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getText(float value, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

private:
    LumethAudioProcessor& processor;
    const int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HostParameter)
};
} // namespace vorlan
