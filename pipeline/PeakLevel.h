#pragma once

#include <algorithm>
#include <cmath>

namespace vorlan
{
/** The largest magnitude among the samples; NaN samples compare false and are passed over. */
inline float peakOf(const float* samples, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}
} // namespace vorlan
