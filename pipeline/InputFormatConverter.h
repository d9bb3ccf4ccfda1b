#pragma once

#include "SmoothedPair.h"

namespace vorlan
{
/** Brings a first-order block in FuMa or ambiX order and scale to the renderer's W, X, Y, Z
    at the FuMa scale. A change of format blends between the two over a few milliseconds
    instead of switching. The format may be set from any thread; process belongs to the
    audio thread. */
class InputFormatConverter
{
public:
    static constexpr int fuma = 0;
    static constexpr int ambix = 1;

    /** 1 is ambiX; any other value converts as FuMa. Wait-free. */
    void setFormat(int format) noexcept;

    /** The blend's glide for a sample rate. Not concurrent with process. */
    void prepare(double sampleRateHz) noexcept;

    /** Jumps to the format last set, without a blend. */
    void reset() noexcept;

    /** input: the four channels as recorded; output: W, X, Y, Z for the renderer, which must
        not alias the input. */
    void process(const float* const* input, float* const* output, int numSamples) noexcept;

private:
    void convertW(const float* input, float* output, int numSamples) noexcept;
    void reorderXyz(const float* const* input, float* const* output, int numSamples) noexcept;

    SmoothedPair wGain { 1.0f };
    SmoothedPair orderMix { 0.0f };  // 0 keeps the FuMa order, 1 takes the ambiX order
};
} // namespace vorlan
