#include "BuiltinTablesAtRate.h"

#include "HrirResampler.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double nominalRateTolerance = 0.005;
constexpr int fadeOutTaps = 32;
constexpr int numFilters = builtinTableSize / builtinFilterTaps;

bool isNearBandRate(int sampleRateHz)
{
    const int bandRate = bandTableRatesHz[rateBandForSampleRate(sampleRateHz)];
    return std::abs(sampleRateHz - bandRate) <= nominalRateTolerance * bandRate;
}

/** The band whose tables are resampled for a rate: the lowest table rate at or above it, so
    that the conversion only removes bandwidth and the filters get shorter; above the top
    band, the top band. */
int sourceBandForRate(int sampleRateHz)
{
    for (int band = 0; band < numRateBands; ++band)
        if (bandTableRatesHz[band] >= sampleRateHz)
            return band;
    return numRateBands - 1;
}

/** Cuts resampled filters back to the table's length. A filter that grew (a rate above the top
    band) ends in a half-cosine fade, so the cut adds no click to its response. */
void fitToTableLength(const std::vector<float>& filters, int length, float* table)
{
    for (int f = 0; f < numFilters; ++f)
    {
        const float* source = filters.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(length);
        float* target = table + f * builtinFilterTaps;
        const int kept = std::min(length, builtinFilterTaps);
        std::copy(source, source + kept, target);
        std::fill(target + kept, target + builtinFilterTaps, 0.0f);
        if (length > builtinFilterTaps)
            for (int i = 1; i <= fadeOutTaps; ++i)
                target[builtinFilterTaps - fadeOutTaps + i - 1] *=
                    static_cast<float>(0.5 * (1.0 + std::cos(M_PI * i / fadeOutTaps)));
    }
}
} // namespace

void BuiltinTablesAtRate::prepare(int sampleRateHz)
{
    rateHz = sampleRateHz;
    if (sampleRateHz <= 0 || isNearBandRate(sampleRateHz))
    {
        resampledTables.clear();
        return;
    }

    const int sourceBand = sourceBandForRate(sampleRateHz);
    const int sourceRate = bandTableRatesHz[sourceBand];
    const int length = resampledLength(builtinFilterTaps, sourceRate, sampleRateHz);
    std::vector<float> tables(static_cast<std::size_t>(numBuiltinPresets) * builtinTableSize);
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
    {
        const auto filters = resampleImpulseResponses(builtinHrtfTables[preset][sourceBand], numFilters,
                                                      builtinFilterTaps, sourceRate, sampleRateHz);
        if (filters.empty())
        {
            // A rate the resampler refuses: the band's stored tables are better than nothing.
            resampledTables.clear();
            return;
        }
        fitToTableLength(filters, length, tables.data() + static_cast<std::size_t>(preset) * builtinTableSize);
    }
    resampledTables = std::move(tables);
}

const float* BuiltinTablesAtRate::table(int preset) const noexcept
{
    if (preset < 0 || preset >= numBuiltinPresets)
        return nullptr;
    if (resampledTables.empty())
        return builtinHrtfTable(preset, rateHz);
    return resampledTables.data() + static_cast<std::size_t>(preset) * builtinTableSize;
}
} // namespace vorlan
