#include "OfflineRenderer.h"

namespace vorlan
{
namespace
{
constexpr int numInputs = 4;
constexpr int numOutputs = 2;
} // namespace

OfflineRenderer::OfflineRenderer(LumethAudioProcessor& p, double sampleRate, int blockSamples)
    : processor(p), blockSize(blockSamples), block(numInputs, blockSamples), stereo(numOutputs, blockSamples)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::ambisonic(1));
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    processor.setBusesLayout(layout);
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
}

void OfflineRenderer::processSilence(int numSamples)
{
    // Exactly numSamples, so the source starts at the same place in the renderer's
    // 512-sample grid whatever the block size.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = std::min(blockSize, numSamples - done);
        juce::AudioBuffer<float> part(block.getArrayOfWritePointers(), block.getNumChannels(), n);
        part.clear();
        processor.processBlock(part, midi);
    }
}

void OfflineRenderer::setAutomation(Automation newAutomation, int maxSamplesPerStep)
{
    automation = std::move(newAutomation);
    automationStep = std::max(1, maxSamplesPerStep);
}

void OfflineRenderer::process(juce::AudioBuffer<float>& buffer, juce::int64 position)
{
    if (!automation)
    {
        processor.processBlock(buffer, midi);
        return;
    }
    for (int done = 0; done < buffer.getNumSamples(); done += automationStep)
    {
        const int n = std::min(automationStep, buffer.getNumSamples() - done);
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done, n);
        automation(position + done, n, midi);
        processor.processBlock(part, midi);
    }
}

bool OfflineRenderer::render(juce::int64 sourceLength, int tailSamples, const SourceReader& read, const OutputWriter& write,
                             const Progress& progress)
{
    // The settings at the start are in place, and settled, before the first sample.
    if (automation)
        automation(0, 0, midi);
    processSilence(primingSamples);
    // A change of rendering fades in steps; the output is aligned with the latency it ends at.
    // Whole partitions, so that the source still starts at the same place in the renderer's grid.
    for (int extra = 0; extra < maxSettlingSamples && !processor.isRenderingSettled(); extra += partitionSize)
        processSilence(partitionSize);
    const int latency = processor.getRenderingLatencySamples();

    // The source is followed by silence until the latency's worth (and the tail) has come out.
    const juce::int64 length = sourceLength + tailSamples;
    const juce::int64 totalIn = length + latency;
    juce::int64 skipped = 0;
    juce::int64 written = 0;
    for (juce::int64 position = 0; position < totalIn; position += blockSize)
    {
        const int fromSource = static_cast<int>(juce::jlimit<juce::int64>(0, blockSize, sourceLength - position));
        block.clear();
        if (fromSource > 0)
            read(block, position, fromSource);
        process(block, position);

        const int toSkip = static_cast<int>(std::min<juce::int64>(blockSize, latency - skipped));
        skipped += toSkip;
        const int toWrite = static_cast<int>(std::min<juce::int64>(blockSize - toSkip, length - written));
        if (toWrite <= 0)
            continue;
        for (int c = 0; c < numOutputs; ++c)
            stereo.copyFrom(c, 0, block, c, toSkip, toWrite);
        if (!write(stereo, toWrite))
            return false;
        written += toWrite;
        progress(static_cast<double>(written) / static_cast<double>(length));
    }
    return true;
}
} // namespace vorlan
