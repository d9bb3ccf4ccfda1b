#pragma once

#include <algorithm>
#include <cmath>

namespace vorlan
{
/** Display level 0..1 for a peak magnitude: linear in dB from -60 dB (0) to +10 dB (1). */
inline float meterLevelForPeak(float peak) noexcept
{
    const float db = peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f;
    const float clamped = std::clamp(db, -60.0f, 10.0f);
    return static_cast<float>((clamped - 10.0f) / 70.0f + 1.0);
}

/** Instant rise, slow fall: the meter entry after one block whose level is `level`. */
inline float meterAfterBlock(float previous, float level) noexcept
{
    if (level > previous)
        return level;
    return static_cast<float>(previous * 0.9 + level * 0.1);
}
} // namespace vorlan
