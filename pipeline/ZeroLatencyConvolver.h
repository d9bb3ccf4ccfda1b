#pragma once

#include "HeadphoneFilter.h"
#include "engine/RealFft.h"
#include "engine/RenderConstants.h"
#include "engine/SpectrumTable.h"

#include <array>

namespace vorlan
{
/** Each ear convolved with its own impulse response, with no latency: a uniformly
    partitioned convolution (partitionSize-tap partitions) whose current, part-filled block
    is transformed again at every call, so every output sample is ready in the call that
    brought its input. The older partitions' sum is formed once per completed block. */
class ZeroLatencyConvolver final : public HeadphoneFilter
{
public:
    /** responses: numEars responses of `length` taps, left then right. Allocates and
        transforms: not on the audio thread. */
    ZeroLatencyConvolver(const float* responses, int length);

    void process(float* const* ears, int numSamples) noexcept override;
    void reset() noexcept override;

    int partitions() const noexcept { return numPartitions; }

    ZeroLatencyConvolver(const ZeroLatencyConvolver&) = delete;
    ZeroLatencyConvolver& operator=(const ZeroLatencyConvolver&) = delete;

private:
    int filterIndex(int ear, int partition) const noexcept { return ear * numPartitions + partition; }
    void processSegment(float* const* ears, int offset, int numSamples) noexcept;
    void completeBlock() noexcept;

    int numPartitions;
    SpectrumTable filters;   // [ear][partition], scaled by 1 / fftSize
    SpectrumTable history;   // [ear][block]: the spectra of the last numPartitions input blocks
    SpectrumTable olderSum;  // [ear]: what the past blocks add to the current one
    SpectrumTable current;   // [ear]: the current block's spectrum as far as it has come
    SpectrumTable products;  // [ear]: the current block's output spectrum
    std::array<std::array<float, fftSize>, numEars> inputBlock {};  // upper half always zero
    std::array<std::array<float, fftSize>, numEars> blockOut {};
    std::array<std::array<float, partitionSize>, numEars> overlap {};
    RealFft fft;
    int fill = 0;            // samples of the current block so far
    int newestBlock = 0;     // history slot of the last completed block
};
} // namespace vorlan
