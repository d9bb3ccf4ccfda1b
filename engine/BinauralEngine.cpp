#include "BinauralEngine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlan
{
namespace
{
constexpr float inverseFftScale = 1.0f / fftSize;
constexpr float crossFadeStep = 1.0f / partitionSize;
} // namespace

BinauralEngine::BinauralEngine(const FilterSpectra& initialFilters) : activeFilters(&initialFilters) {}

void BinauralEngine::prepare(double sampleRateHz) noexcept
{
    conditioner.prepare(sampleRateHz);
}

void BinauralEngine::setFieldTransform(const FieldTransform& newTransform) noexcept
{
    conditioner.setFieldTransform(newTransform);
}

int BinauralEngine::historyIndex(int channel, int partition) noexcept
{
    return channel * maxPartitions + partition;
}

//==============================================================================
void BinauralEngine::useFilters(const FilterSpectra& filters) noexcept
{
    // The filters playing already: a switch would only drop their tail for a block. A change
    // still pending is withdrawn instead.
    const bool playing = &filters == activeFilters;
    pendingFilters = playing ? nullptr : &filters;
    filtersPending = !playing;
}

void BinauralEngine::reset() noexcept
{
    for (auto& ring : outRing)
        ring.fill(0.0f);
    for (auto& frame : frames)
        frame.fill(0.0f);
    startNextTail();
    historyBlocks = 0;
    historyPos = 0;
    frameFill = 0;
    readPos = 0;
    writePos = partitionSize;
}

//==============================================================================
void BinauralEngine::render(const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    const int channels = std::clamp(numChannels, 0, numAmbiChannels);

    conditionInput(in, n);

    int offset = 0;
    int remaining = n;
    while (frameFill + remaining >= partitionSize)
    {
        const int take = partitionSize - frameFill;
        for (int c = 0; c < channels; ++c)
            std::copy_n(stage[static_cast<std::size_t>(c)].begin() + offset, take,
                        frames[static_cast<std::size_t>(c)].begin() + frameFill);
        convolveBlock(channels);
        remaining -= take;
        offset += take;
        frameFill = 0;
    }
    if (remaining > 0)
    {
        for (int c = 0; c < channels; ++c)
            std::copy_n(stage[static_cast<std::size_t>(c)].begin() + offset, remaining,
                        frames[static_cast<std::size_t>(c)].begin() + frameFill);
        frameFill += remaining;
    }

    // Spread the past blocks' share of the next block over the calls that collect it, so that
    // small host blocks do not pay the whole convolution in the one call that completes a block.
    if (frameFill > 0)
        accumulatePastPartitions(((activeFilters->partitions() - 1) * frameFill + partitionSize - 1) / partitionSize, channels);

    copyRingToOutput(out, n);
}

void BinauralEngine::conditionInput(const float* const* in, int numSamples) noexcept
{
    float* const channels[numAmbiChannels] { stage[0].data(), stage[1].data(), stage[2].data(), stage[3].data() };
    conditioner.process(in, channels, numSamples);
}

void BinauralEngine::accumulatePastPartitions(int count, int numChannels) noexcept
{
    auto left = tailAccumulators[0];
    auto right = tailAccumulators[1];
    const int numPast = activeFilters->partitions() - 1;
    // Every other block walks the partitions backwards, so that it starts on the spectra the
    // previous block touched last, which are still in cache: at 100 partitions they outgrow it.
    const bool backwards = (historyPos & 1) != 0;
    for (int i = tailPartitionsDone; i < std::min(count, numPast); ++i)
    {
        const int k = backwards ? numPast - i : 1 + i;
        if (k > historyBlocks)
            continue;  // a block from before the last switch or reset: it counts as silence
        int slot = historyPos - k;
        if (slot < 0)
            slot += activeFilters->partitions();
        for (int c = 0; c < numChannels; ++c)
            spectrumMultiplyAddBothEars(left, right, std::as_const(inputHistory)[historyIndex(c, slot)],
                                        activeFilters->spectrum(0, c, k), activeFilters->spectrum(1, c, k));
    }
    tailPartitionsDone = std::max(tailPartitionsDone, std::min(count, numPast));
}

void BinauralEngine::accumulateCurrentBlock(const FilterSpectra& filters, int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        spectrumMultiplyAddBothEars(accumulators[0], accumulators[1], std::as_const(inputHistory)[historyIndex(c, historyPos)],
                                    filters.spectrum(0, c, 0), filters.spectrum(1, c, 0));
}

void BinauralEngine::startNextTail() noexcept
{
    spectrumClear(tailAccumulators[0]);
    spectrumClear(tailAccumulators[1]);
    tailPartitionsDone = 0;
}

void BinauralEngine::inverseTransformAccumulators() noexcept
{
    for (int e = 0; e < numEars; ++e)
    {
        auto& block = blockOut[static_cast<std::size_t>(e)];
        fft.inverse(std::as_const(accumulators)[e], block.data());
        for (float& sample : block)
            sample *= inverseFftScale;
    }
}

void BinauralEngine::convolveBlock(int numChannels) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        fft.forward(frames[static_cast<std::size_t>(c)].data(), inputHistory[historyIndex(c, historyPos)]);
    // Past blocks' share was mostly accumulated by the calls that collected this block.
    accumulatePastPartitions(activeFilters->partitions() - 1, numChannels);
    for (int e = 0; e < numEars; ++e)
        accumulators.copyFrom(tailAccumulators, e, e);
    accumulateCurrentBlock(*activeFilters, numChannels);
    inverseTransformAccumulators();

    if (filtersPending)
    {
        crossFadeToPendingFilters(numChannels);
    }
    else
    {
        for (std::size_t e = 0; e < numEars; ++e)
            for (int j = 0; j < partitionSize; ++j)
                outRing[e][static_cast<std::size_t>(writePos + j)] += blockOut[e][static_cast<std::size_t>(j)];
    }

    writePos += partitionSize;
    if (writePos == outRingSize)
        writePos = 0;
    for (std::size_t e = 0; e < numEars; ++e)
        std::copy_n(blockOut[e].begin() + partitionSize, partitionSize, outRing[e].begin() + writePos);

    if (++historyPos == activeFilters->partitions())
        historyPos = 0;
    historyBlocks = std::min(historyBlocks + 1, maxPartitions);
    startNextTail();
}

void BinauralEngine::crossFadeToPendingFilters(int numChannels) noexcept
{
    const auto addFaded = [this](bool fadeIn) {
        for (std::size_t e = 0; e < numEars; ++e)
            for (int j = 0; j < partitionSize; ++j)
            {
                const float rise = static_cast<float>(j) * crossFadeStep;
                const float gain = fadeIn ? rise : 1.0f - rise;
                outRing[e][static_cast<std::size_t>(writePos + j)] += gain * blockOut[e][static_cast<std::size_t>(j)];
            }
    };

    // Old filters fade out over this block; their tail beyond it is dropped.
    addFaded(false);

    // The new filters start from an empty history holding only this block, whose spectra were
    // just transformed into the current slot and move to slot 0. The older slots are passed
    // over rather than cleared: clearing up to 400 spectra would cost more than the switch.
    if (historyPos != 0)
        for (int c = 0; c < numChannels; ++c)
            inputHistory.copyFrom(inputHistory, historyIndex(c, historyPos), historyIndex(c, 0));
    historyBlocks = 0;
    historyPos = 0;
    spectrumClear(accumulators[0]);
    spectrumClear(accumulators[1]);
    accumulateCurrentBlock(*pendingFilters, numChannels);
    inverseTransformAccumulators();
    addFaded(true);

    activeFilters = pendingFilters;
    filtersPending = false;
}

void BinauralEngine::copyRingToOutput(float* const* out, int numSamples) noexcept
{
    const int firstPart = std::min(numSamples, outRingSize - readPos);
    for (std::size_t e = 0; e < numEars; ++e)
    {
        auto& ring = outRing[e];
        std::copy_n(ring.begin() + readPos, firstPart, out[e]);
        std::fill_n(ring.begin() + readPos, firstPart, 0.0f);
        std::copy_n(ring.begin(), numSamples - firstPart, out[e] + firstPart);
        std::fill_n(ring.begin(), numSamples - firstPart, 0.0f);
    }
    readPos += numSamples;
    if (readPos >= outRingSize)
        readPos -= outRingSize;
}
} // namespace vorlan
