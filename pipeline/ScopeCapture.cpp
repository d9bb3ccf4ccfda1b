/*
 * Scales each block by its peak and stores up to capacity samples per ear in relaxed atomics, for
 * sample, magnitude and length to read from other threads. Each value is stored on its own, so a
 * reader polling during process may see samples of two different blocks.
 */
#include "ScopeCapture.h"

#include "PeakLevel.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// Keeps every point strictly inside the display and bounds the zoom of quiet blocks.
constexpr double zoomOffset = 0.05;
}

void ScopeCapture::process(const float* const* channels, int numChannels, int numSamples) noexcept
{
    const int length = std::min(numSamples, capacity);
    float magnitude = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        magnitude = std::max(magnitude, peakOf(channels[c], numSamples));
    // A NaN or infinite peak is reported as 0, and the block is divided by 0.05 alone.
    if (!std::isfinite(magnitude))
        magnitude = 0.0f;

    // Peak 1.0 gives divisor 1.05 and points up to about 0.95; peak 0.01 gives 0.06, so the block
    // reaches about 0.17 of full scale.
    const auto divisor = static_cast<float>(magnitude + zoomOffset);
    for (int k = 0; k < length; ++k)
        for (std::size_t ear = 0; ear < samples.size(); ++ear)
            samples[ear][static_cast<std::size_t>(k)].store(channels[ear][k] / divisor, std::memory_order_relaxed);
    peak.store(magnitude, std::memory_order_relaxed);
    // Stored after the samples, so length never names more than was written in this call.
    numCaptured.store(length, std::memory_order_relaxed);
}

float ScopeCapture::sample(int ear, int index) const noexcept
{
    const bool inside = ear >= 0 && ear < 2 && index >= 0 && index < capacity;
    return inside ? samples[static_cast<std::size_t>(ear)][static_cast<std::size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
}
} // namespace vorlan
