#pragma once

#include "BuiltinHrtfBank.h"
#include "engine/FilterSpectra.h"

#include <array>
#include <memory>
#include <vector>

namespace vorlan
{
/** The built-in filters of every preset for one host rate, as the engine convolves with them.
    Near a band's own rate (within 0.5 %) they are the stored tables; at any other rate each
    preset's table of the nearest band above is resampled to the host rate, so that its
    frequency response and delays stay where they belong, and keeps its whole length in
    seconds (rounded up to whole partitions). */
class BuiltinTablesAtRate
{
public:
    /** Makes the filters for a host rate. Allocates, resamples and transforms: never on the
        audio thread. */
    explicit BuiltinTablesAtRate(int sampleRateHz);

    /** A preset's filters in the time domain, at the prepared rate; taps nullptr for an
        unknown preset. */
    BuiltinTable table(int preset) const noexcept;

    /** A preset's filters as the engine takes them; nullptr for an unknown preset. */
    std::unique_ptr<FilterSpectra> spectra(int preset) const;

    int sampleRateHz() const noexcept { return rateHz; }
    bool isResampled() const noexcept { return !resampledTaps.empty(); }

private:
    int rateHz;
    int resampledFilterTaps = 0;       // taps per filter of the resampled tables
    std::vector<float> resampledTaps;  // [preset][ear][channel][tap], empty at a band's own rate
};
} // namespace vorlan
