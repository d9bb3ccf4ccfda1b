/*
 * Lets bypass follow the renderer's latency. Each block, captureInputs must run before process.
 * captureInputs writes the inputs into a power-of-two ring and copies out the sample delaySamples
 * earlier. process then blends the processed block toward those delayed inputs, moving bypassMix
 * by mixStep per sample.
 */
#include "BypassCrossfade.h"

#include <algorithm>

namespace vorlan
{
namespace
{
// Long enough not to click, short enough to feel immediate.
constexpr double fadeSeconds = 0.01;
// ringSize is a power of two, so masking with this wraps positions, including negative ones.
constexpr int ringMask = 2 * maxLatencySamples - 1;
} // namespace

void BypassCrossfade::prepare(double sampleRateHz) noexcept
{
    // At 48 kHz the step is 1/480, so a fade lasts 480 samples.
    mixStep = static_cast<float>(1.0 / (fadeSeconds * sampleRateHz));
}

void BypassCrossfade::reset() noexcept
{
    for (auto& line : delayLines)
        line.fill(0.0f);
    delayPosition = 0;
}

void BypassCrossfade::setDelaySamples(int samples) noexcept
{
    delaySamples = std::clamp(samples, 0, maxLatencySamples);
}

void BypassCrossfade::captureInputs(const float* const* channels, int numSamples) noexcept
{
    // delayedInputs holds only maxBlockSamples per channel.
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    int position = delayPosition;
    for (int i = 0; i < n; ++i)
    {
        const auto slot = static_cast<std::size_t>(position);
        // The mask wraps a negative difference: position 3 with a delay of 10 reads slot ringSize
        // - 7; with a delay of 0 it reads the sample just written.
        const auto delayedSlot = static_cast<std::size_t>((position - delaySamples) & ringMask);
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            delayLines[c][slot] = channels[c][i];
            delayedInputs[c][static_cast<std::size_t>(i)] = delayLines[c][delayedSlot];
        }
        position = (position + 1) & ringMask;
    }
    delayPosition = position;
}

void BypassCrossfade::process(float* const* channels, bool bypassed, int numSamples) noexcept
{
    const float target = bypassed ? 1.0f : 0.0f;
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    // Once the mix has reached its target, no fade is needed: an unbypassed block stays as
    // processed.
    if (bypassMix == target)
    {
        if (bypassed)
            for (std::size_t c = 0; c < numChannels; ++c)
                std::copy_n(delayedInputs[c].begin(), n, channels[c]);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        // The mix moves before each sample is blended, so the fade's first sample already differs
        // from the old state.
        bypassMix = bypassed ? std::min(1.0f, bypassMix + mixStep) : std::max(0.0f, bypassMix - mixStep);
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            const float dry = delayedInputs[c][static_cast<std::size_t>(i)];
            channels[c][i] = (1.0f - bypassMix) * channels[c][i] + bypassMix * dry;
        }
    }
}
} // namespace vorlan
