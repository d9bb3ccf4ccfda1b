/*
 * Finds the stored measurement nearest to a direction and copies its two responses into fixed-size
 * ear buffers, each shifted by its delay. A response that the buffer end cuts short gets its final
 * samples faded out. The other members check or compare the whole data set, or empty it.
 */
#include "HrirSet.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr float startDistance = 1000.0f;
constexpr int cutFadeSamples = 10;

int nearestMeasurement(const HrirSet& set, int azimuthDeg, int elevationDeg, float radiusMetres) noexcept
{
    // The search starts at 1000. If every measurement's summed difference exceeds that, index 0 is
    // returned anyway.
    float bestDistance = startDistance;
    int best = 0;
    for (int i = 0; i < set.measurementCount; ++i)
    {
        const auto m = static_cast<std::size_t>(i);
        const float distance = std::fabs(set.elevation[m] - static_cast<float>(elevationDeg))
                             + std::fabs(set.azimuth[m] - static_cast<float>(azimuthDeg))
                             + std::fabs(set.radius[m] - radiusMetres);
        if (bestDistance >= distance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// A negative delay would write before the buffer; it is outside the data model and reads as 0.
int usableDelay(std::int32_t delay) noexcept
{
    // A delay of earBufferSize or more is capped there. Below, that makes count zero, so the ear
    // stays silent.
    return std::clamp(static_cast<int>(delay), 0, HrirSet::earBufferSize);
}
} // namespace

bool HrirSet::hasUsableValues() const noexcept
{
    return std::all_of(ir.begin(), ir.end(), [](float x) { return std::fabs(x) <= 1.0f; })  // NaN fails too
        && std::all_of(delays.begin(), delays.end(), [](std::int32_t d) { return d >= 0; });
}

bool HrirSet::holdsTheSameAs(const HrirSet& other) const noexcept
{
    return loaded == other.loaded && irLength == other.irLength && sampleRate == other.sampleRate
        && measurementCount == other.measurementCount && delays == other.delays && azimuth == other.azimuth
        && elevation == other.elevation && radius == other.radius && ir == other.ir;
}

void HrirSet::clear() noexcept
{
    loaded = false;
    irLength = sampleRate = measurementCount = 0;
    delays = {};
    azimuth = {};
    elevation = {};
    radius = {};
    ir = {};
}

void HrirSet::fetchNearest(float* const ears[2], int azimuthDeg, int elevationDeg, float radiusMetres) const noexcept
{
    for (int e = 0; e < 2; ++e)
        std::fill(ears[e], ears[e] + earBufferSize, 0.0f);
    if (measurementCount <= 0)
        return;

    const int m = nearestMeasurement(*this, azimuthDeg, elevationDeg, radiusMetres);
    int longestDelay = 0;
    for (int e = 0; e < 2; ++e)
    {
        const int delay = usableDelay(delays[static_cast<std::size_t>(2 * m + e)]);
        longestDelay = std::max(longestDelay, delay);
        // With irLength 256 and delay 51000, count is 200, so only the first 200 samples fit.
        const int count = std::min(irLength, earBufferSize - delay);
        const float* response = ir.data() + (static_cast<std::size_t>(m) * 2 + static_cast<std::size_t>(e)) * static_cast<std::size_t>(irLength);
        if (count > 0)
            std::copy(response, response + count, ears[e] + delay);
    }

    // A response cut at the end of the buffer would end in a click: fade its last samples.
    if (irLength > earBufferSize - longestDelay)
        for (int e = 0; e < 2; ++e)
            for (int k = 0; k < cutFadeSamples; ++k)
                ears[e][earBufferSize - 1 - k] *= static_cast<float>(k) / cutFadeSamples;
}
} // namespace vorlan
