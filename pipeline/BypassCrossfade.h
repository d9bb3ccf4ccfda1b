#pragma once

#include "engine/RenderConstants.h"

#include <array>

namespace vorlan
{
/** Bypass that keeps time with the renderer. The bypassed output is the first two inputs
    delayed by the renderer's latency, so that a host compensating that latency hears no
    jump when bypass is toggled, and a switch fades between the two over a few milliseconds
    instead of cutting. The renderer keeps running while bypassed, so that it has its history
    ready when bypass ends.

    Audio thread, allocation-free; prepare is not concurrent with the rest. */
class BypassCrossfade
{
public:
    static constexpr int numChannels = numEars;

    BypassCrossfade() noexcept { prepare(defaultSampleRateHz); }

    /** The fade's length for a sample rate. */
    void prepare(double sampleRateHz) noexcept;

    /** Forgets the inputs in flight. */
    void reset() noexcept;

    /** The delay of the bypassed inputs: the latency the host is told, at most
        maxLatencySamples. */
    void setDelaySamples(int samples) noexcept;

    /** Takes the block's first two inputs, before anything writes over them. */
    void captureInputs(const float* const* channels, int numSamples) noexcept;

    /** Fades the processed block in `channels` toward the delayed inputs while bypassed,
        and back when not. */
    void process(float* const* channels, bool bypassed, int numSamples) noexcept;

private:
    static constexpr int ringSize = 2 * maxLatencySamples;  // a power of two above any delay

    std::array<std::array<float, ringSize>, numChannels> delayLines {};
    std::array<std::array<float, maxBlockSamples>, numChannels> delayedInputs {};
    int delayPosition = 0;
    int delaySamples = latencySamples;
    float bypassMix = 0.0f;   // 0 plays the processed block, 1 the delayed inputs
    float mixStep = 0.0f;     // per sample
};
} // namespace vorlan
