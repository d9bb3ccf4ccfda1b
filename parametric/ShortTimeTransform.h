#pragma once

#include "design/DesignFft.h"

#include <algorithm>
#include <complex>
#include <vector>

namespace vorlan
{
/** A short-time Fourier transform with overlap-add, streaming: frames of a fixed size every
    hop, sqrt-Hann windows on analysis and synthesis (their product overlap-adds to a constant
    at hops of a half, a third or a quarter of the frame), and an output delayed by exactly one
    frame whatever the host's block sizes, since a frame is complete only when its last sample
    has arrived. Sizes are set at construction (which allocates); process() does not allocate. */
class ShortTimeTransform
{
public:
    ShortTimeTransform(int frameSamples, int hopSamples, int inputChannels, int outputChannels, int maxBlockSamples);

    int latencySamples() const noexcept { return frame; }
    int bins() const noexcept { return frame / 2 + 1; }

    /** Silence in flight, as after construction. */
    void reset() noexcept;

    /** Feeds numSamples (at most maxBlockSamples) of every input channel and writes as many of
        every output channel; out may alias in, since all input is read first. Each completed
        frame calls processFrame(const std::complex<float>* const* inputSpectra,
        std::complex<float>* const* outputSpectra), which fills every output spectrum. */
    template <typename FrameProcessor>
    void process(const float* const* in, float* const* out, int numSamples, FrameProcessor&& processFrame) noexcept
    {
        int offset = 0;
        while (offset < numSamples)
        {
            const int take = std::min(numSamples - offset, hop - filled);
            collect(in, offset, take);
            offset += take;
            if (filled == hop)
            {
                analyse();
                processFrame(inputSpectraPointers.data(), outputSpectraPointers.data());
                synthesise();
            }
        }
        emit(out, numSamples);
    }

    ShortTimeTransform(const ShortTimeTransform&) = delete;
    ShortTimeTransform& operator=(const ShortTimeTransform&) = delete;

private:
    void collect(const float* const* in, int offset, int count) noexcept;
    void analyse() noexcept;
    void synthesise() noexcept;
    void emit(float* const* out, int numSamples) noexcept;

    int frame;
    int hop;
    int numInputs;
    int numOutputs;
    int filled = 0;  // samples of the next hop collected
    int ringSize;
    int readPos = 0;
    int writePos = 0;
    float outputScale;
    DesignFft fft;
    std::vector<float> window;
    std::vector<float> scratch;
    std::vector<std::vector<float>> inputFrames;              // [channel][frame], newest last
    std::vector<std::vector<float>> overlapSums;              // [channel][frame]
    std::vector<std::vector<float>> outputRings;              // [channel][ringSize]
    std::vector<std::vector<std::complex<float>>> inputSpectra;
    std::vector<std::vector<std::complex<float>>> outputSpectra;
    std::vector<const std::complex<float>*> inputSpectraPointers;
    std::vector<std::complex<float>*> outputSpectraPointers;
};
} // namespace vorlan
