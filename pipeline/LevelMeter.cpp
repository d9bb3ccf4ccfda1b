/*
 * Turns each block's peak into a smoothed 0..1 display level, stored atomically for readers on
 * other threads.
 */
#include "LevelMeter.h"

#include "PeakLevel.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr float floorDb = -60.0f;
constexpr float ceilingDb = 10.0f;
constexpr double fallKeep = 0.9;
constexpr double fallTake = 0.1;

float levelForPeak(float peak) noexcept
{
    const float db = peak > 0.0f ? 20.0f * std::log10(peak) : -100.0f;
    const float clamped = std::clamp(db, floorDb, ceilingDb);
    // Maps -60 dB to 0 and +10 dB to 1: a full-scale peak (0 dB) gives (0 - 10) / 70 + 1 ≈ 0.857.
    // A zero peak's -100 dB avoids log10(0) and clamps to 0.
    return static_cast<float>((clamped - ceilingDb) / (ceilingDb - floorDb) + 1.0);
}
} // namespace

void LevelMeter::process(const float* samples, int numSamples) noexcept
{
    const float level = levelForPeak(peakOf(samples, numSamples));
    const float previous = displayLevel.load(std::memory_order_relaxed);
    // A fall closes a tenth of the gap per block: previous 0.8 and level 0 give 0.72.
    const float next = level > previous ? level : static_cast<float>(previous * fallKeep + level * fallTake);
    displayLevel.store(next, std::memory_order_relaxed);
}
} // namespace vorlan
