#pragma once

#include "processor/LumethAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlan::test
{
/** A processor prepared as a host would: four inputs, `outputs` outputs. */
inline std::unique_ptr<LumethAudioProcessor> makeProcessor(int outputs = 2, double sampleRate = 48000.0, int blockSize = 512)
{
    auto processor = std::make_unique<LumethAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::ambisonic(1));
    layout.outputBuses.add(outputs == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::quadraphonic());
    processor->setBusesLayout(layout);
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

/** Runs one block with the given input (all four channels, numSamples each). */
inline juce::AudioBuffer<float> processBlock(LumethAudioProcessor& processor, juce::AudioBuffer<float> buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    return buffer;
}

inline juce::AudioBuffer<float> constantBlock(int numSamples, float w, float c1, float c2, float c3)
{
    juce::AudioBuffer<float> buffer(4, numSamples);
    const float values[] = { w, c1, c2, c3 };
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), values[c], numSamples);
    return buffer;
}

inline juce::AudioBuffer<float> silentBlock(int numSamples)
{
    return constantBlock(numSamples, 0.0f, 0.0f, 0.0f, 0.0f);
}

/** Lets every smoothed value settle on silence. */
inline void settle(LumethAudioProcessor& processor, int samples = 16384)
{
    for (int done = 0; done < samples; done += 512)
        processBlock(processor, silentBlock(512));
}

/** What the processor plays, after its latency, for a unit impulse on one input: `length`
    samples of each ear. The audio in flight is dropped before and after, so that the probe
    neither hears earlier blocks nor leaves anything behind. */
inline juce::AudioBuffer<float> impulseResponse(LumethAudioProcessor& processor, int inputChannel, int length = 1024)
{
    processor.reset();
    auto block = silentBlock(latencySamples + length);
    block.setSample(inputChannel, 0, 1.0f);
    const auto out = processBlock(processor, block);
    processor.reset();
    juce::AudioBuffer<float> response(2, length);
    for (int ear = 0; ear < 2; ++ear)
        response.copyFrom(ear, 0, out, ear, latencySamples, length);
    return response;
}

/** The largest difference between two responses, relative to the second one's peak. */
inline float relativeDifference(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    float difference = 0.0f;
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            difference = std::max(difference, std::fabs(actual.getSample(c, i) - expected.getSample(c, i)));
    return difference / expected.getMagnitude(0, expected.getNumSamples());
}
} // namespace vorlan::test
