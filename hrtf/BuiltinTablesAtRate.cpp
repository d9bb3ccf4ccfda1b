/*
 * Prepares the built-in filters of every preset for one host rate. Near a band's rate nothing is
 * stored and table() defers to the stored tables; otherwise each preset's table of a source band
 * is resampled into one buffer, each filter zero-padded to whole partitions. spectra() transforms
 * whichever table() returns through FilterSpectra.
 */
#include "BuiltinTablesAtRate.h"

#include "HrirResampler.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double nominalRateTolerance = 0.005;
constexpr int numFilters = numEars * numAmbiChannels;

bool isNearBandRate(int sampleRateHz)
{
    const int bandRate = bandTableRatesHz[rateBandForSampleRate(sampleRateHz)];
    // Example: 44200 falls in band 0, |44200 - 44100| = 100 is within 220.5, so the stored tables
    // serve; 50000 falls in band 1 and is 2000 from 48000, more than 240, so it is resampled.
    return std::abs(sampleRateHz - bandRate) <= nominalRateTolerance * bandRate;
}

/** The band whose tables are resampled for a rate: the lowest table rate at or above it, so
    that the conversion only removes bandwidth; above the top band, the top band. */
int sourceBandForRate(int sampleRateHz)
{
    // This differs from rateBandForSampleRate: 50000 plays band 1's tables unresampled there, but
    // here resamples from band 2 (88200).
    for (int band = 0; band < numRateBands; ++band)
        if (bandTableRatesHz[band] >= sampleRateHz)
            return band;
    return numRateBands - 1;
}

int wholePartitions(int taps)
{
    // Rounds up to whole partitions, 1 to maxPartitions: 1100 taps gives 3 partitions, 1536 taps;
    // zero gives 512.
    return std::clamp((taps + partitionSize - 1) / partitionSize, 1, maxPartitions) * partitionSize;
}
} // namespace

BuiltinTablesAtRate::BuiltinTablesAtRate(int sampleRateHz) : rateHz(sampleRateHz)
{
    // A non-positive rate leaves the buffer empty, so table() falls back to builtinHrtfTable at
    // that rate.
    if (sampleRateHz <= 0 || isNearBandRate(sampleRateHz))
        return;

    const int sourceBand = sourceBandForRate(sampleRateHz);
    const int sourceRate = bandTableRatesHz[sourceBand];
    const int sourceLength = builtinFilterTaps[sourceBand];
    // The same length the resampler gives each filter, so the f * length offsets below land on
    // filter starts.
    const int length = resampledLength(sourceLength, sourceRate, sampleRateHz);
    const int kept = wholePartitions(length);
    // Zero-filled so the taps between length and kept stay silent padding.
    std::vector<float> taps(static_cast<std::size_t>(numBuiltinPresets * numFilters * kept), 0.0f);
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
    {
        const auto filters = resampleImpulseResponses(builtinHrtfTables[preset][sourceBand], numFilters, sourceLength,
                                                      sourceRate, sampleRateHz);
        // resampledTaps stays empty, so table() falls back to stored tables for every preset,
        // including those already resampled.
        if (filters.empty())
            return;  // a rate the resampler refuses: the band's stored tables are better than nothing
        for (int f = 0; f < numFilters; ++f)
        {
            const auto from = filters.begin() + static_cast<std::ptrdiff_t>(f) * length;
            // The min drops taps past the clamp when length exceeds maxFilterTaps.
            std::copy(from, from + std::min(length, kept),
                      taps.begin() + static_cast<std::ptrdiff_t>(preset * numFilters + f) * kept);
        }
    }
    // Set only after all presets succeed, so a partial buffer is never visible.
    resampledFilterTaps = kept;
    resampledTaps = std::move(taps);
}

BuiltinTable BuiltinTablesAtRate::table(int preset) const noexcept
{
    if (preset < 0 || preset >= numBuiltinPresets)
        return {};
    if (resampledTaps.empty())
        return builtinHrtfTable(preset, rateHz);
    // A preset's block starts at preset * 8 * kept floats; the rate reported is the host rate.
    return { resampledTaps.data() + static_cast<std::size_t>(preset * numFilters * resampledFilterTaps), resampledFilterTaps, rateHz };
}

std::unique_ptr<FilterSpectra> BuiltinTablesAtRate::spectra(int preset) const
{
    const BuiltinTable chosen = table(preset);
    if (chosen.taps == nullptr)
        return nullptr;
    return FilterSpectra::ofFilters(chosen.taps, chosen.length);
}
} // namespace vorlan
