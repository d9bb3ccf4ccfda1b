#pragma once

#include "processor/LumethAudioProcessor.h"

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
} // namespace vorlan::test
