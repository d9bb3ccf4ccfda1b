/*
 * Convolves each ear with its impulse response without latency. The constructor transforms each
 * partition of each response. processSegment transforms the part-filled current block on every
 * call, multiplies it by partition 0 and adds the older partitions' sum. When a block of
 * partitionSize samples is full, completeBlock stores its spectrum in the history ring, keeps the
 * tail of its output as overlap and rebuilds that sum for the next block.
 */
#include "ZeroLatencyConvolver.h"

#include "engine/SpectralProducts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vorlan
{
ZeroLatencyConvolver::ZeroLatencyConvolver(const float* responses, int length)
    : numPartitions(std::max(1, (length + partitionSize - 1) / partitionSize)),
      filters(numEars * numPartitions),
      history(numEars * numPartitions),
      olderSum(numEars),
      current(numEars),
      products(numEars)
{
    std::vector<float> frame(fftSize, 0.0f);
    constexpr float scale = 1.0f / static_cast<float>(fftSize);  // the transform pair's gain
    for (int ear = 0; ear < numEars; ++ear)
        for (int p = 0; p < numPartitions; ++p)
        {
            std::fill(frame.begin(), frame.end(), 0.0f);
            const int first = p * partitionSize;
            // The last partition may hold fewer taps; the rest of its frame stays zero from the
            // fill above.
            const int taps = std::min(partitionSize, length - first);
            for (int k = 0; k < taps; ++k)
                frame[static_cast<std::size_t>(k)] = responses[static_cast<std::size_t>(ear * length + first + k)] * scale;
            fft.forward(frame.data(), filters[filterIndex(ear, p)]);
        }
}

void ZeroLatencyConvolver::reset() noexcept
{
    for (int i = 0; i < numEars * numPartitions; ++i)
        history.clear(i);
    for (int ear = 0; ear < numEars; ++ear)
    {
        olderSum.clear(ear);
        inputBlock[static_cast<std::size_t>(ear)].fill(0.0f);
        overlap[static_cast<std::size_t>(ear)].fill(0.0f);
    }
    fill = 0;
}

void ZeroLatencyConvolver::process(float* const* ears, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        // A segment never crosses a block's end, so a block is completed exactly when fill reaches
        // partitionSize.
        const int n = std::min(numSamples - done, partitionSize - fill);
        processSegment(ears, done, n);
        done += n;
    }
}

void ZeroLatencyConvolver::processSegment(float* const* ears, int offset, int numSamples) noexcept
{
    for (int ear = 0; ear < numEars; ++ear)
    {
        const auto e = static_cast<std::size_t>(ear);
        float* samples = ears[ear] + offset;
        std::copy_n(samples, numSamples, inputBlock[e].begin() + fill);
        // The block as far as it has come; the rest of it is still zero.
        fft.forward(inputBlock[e].data(), current[ear]);
        // The output spectrum starts from the older blocks' share and then adds the current block
        // times partition 0.
        products.copyFrom(olderSum, ear, ear);
        spectrumMultiplyAdd(products[ear], std::as_const(current)[ear], std::as_const(filters)[filterIndex(ear, 0)]);
        fft.inverse(std::as_const(products)[ear], blockOut[e].data());
        for (int i = 0; i < numSamples; ++i)
        {
            const auto at = static_cast<std::size_t>(fill + i);
            // Only the new samples' positions in the block are read; overlap adds what the
            // previous block rings into this one.
            samples[i] = blockOut[e][at] + overlap[e][at];
        }
    }
    fill += numSamples;
    if (fill == partitionSize)
        completeBlock();
}

void ZeroLatencyConvolver::completeBlock() noexcept
{
    // History is a ring of numPartitions slots; the completed block overwrites the oldest.
    newestBlock = (newestBlock + 1) % numPartitions;
    for (int ear = 0; ear < numEars; ++ear)
    {
        const auto e = static_cast<std::size_t>(ear);
        // The last segment's transform saw the whole block: its spectrum joins the history,
        // and the second half of its output is the next block's overlap.
        history.copyFrom(current, ear, filterIndex(ear, newestBlock));
        std::copy_n(blockOut[e].begin() + partitionSize, partitionSize, overlap[e].begin());
        // Clearing the lower half lets the next block's partial transforms see zeros past fill.
        std::fill_n(inputBlock[e].begin(), partitionSize, 0.0f);

        olderSum.clear(ear);
        for (int p = 1; p < numPartitions; ++p)
        {
            // Partition p meets the block p-1 before the newest. With 3 partitions and newestBlock
            // 0: p=1 uses slot 0, and p=2 uses (0-1+3)%3 = 2.
            const int block = (newestBlock - (p - 1) + numPartitions) % numPartitions;
            spectrumMultiplyAdd(olderSum[ear], std::as_const(history)[filterIndex(ear, block)], std::as_const(filters)[filterIndex(ear, p)]);
        }
    }
    fill = 0;
}
} // namespace vorlan
