#pragma once

#include "processor/LumethAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace vorlan
{
/** Runs a four-channel B-format source through the plug-in's processor, as a host would,
    and hands the binaural result on with the latency removed (the latency of the rendering in use,
    linear or parametric): the output starts with the
    first input sample and has the input's length, plus the filters' tail if asked for. */
class OfflineRenderer
{
public:
    /** Silence processed before the source so that every smoothed setting has settled. */
    static constexpr int primingSamples = 16384;
    /** The most silence processed beyond that while a change of rendering still fades. */
    static constexpr int maxSettlingSamples = 1 << 18;

    OfflineRenderer(LumethAudioProcessor& processor, double sampleRate, int blockSize);

    using SourceReader = std::function<void(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)>;
    using OutputWriter = std::function<bool(const juce::AudioBuffer<float>& stereo, int numSamples)>;
    using Progress = std::function<void(double fraction)>;

    /** Moves the settings over time: called before each stretch of at most
        `maxSamplesPerStep` samples with the stretch's start and length in source samples
        (once with length 0 for the start, before the priming), it may set parameters and add
        MIDI events at offsets within the stretch. */
    using Automation = std::function<void(juce::int64 position, int numSamples, juce::MidiBuffer& midi)>;
    void setAutomation(Automation newAutomation, int maxSamplesPerStep);

    /** Renders `length` samples read by `read`, then `tailSamples` more of what the filters
        still ring with, and passes them to `write` block by block. Returns false as soon as a
        write fails. */
    bool render(juce::int64 length, int tailSamples, const SourceReader& read, const OutputWriter& write,
                const Progress& progress);

private:
    void processSilence(int numSamples);
    void process(juce::AudioBuffer<float>& buffer, juce::int64 position);

    LumethAudioProcessor& processor;
    const int blockSize;
    juce::AudioBuffer<float> block;
    juce::AudioBuffer<float> stereo;
    juce::MidiBuffer midi;
    Automation automation;
    int automationStep = 0;
};
} // namespace vorlan
