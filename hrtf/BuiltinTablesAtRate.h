#pragma once

#include "BuiltinHrtfBank.h"

#include <vector>

namespace vorlan
{
/** The built-in tables of every preset for one host rate. Near a band's own rate (within
    0.5 %) they are the stored tables, so projects sound as they always did there; at any
    other rate each preset's table is resampled to the host rate, so that its frequency
    response and delays stay where they belong. */
class BuiltinTablesAtRate
{
public:
    /** Serves the stored tables at 44100 Hz, with nothing allocated. */
    BuiltinTablesAtRate() = default;

    /** Makes the tables for a host rate. Allocates and resamples: never on the audio thread. */
    void prepare(int sampleRateHz);

    /** A preset's 4096-float table for the prepared rate, laid out like the stored ones;
        nullptr for an unknown preset. Wait-free. */
    const float* table(int preset) const noexcept;

    int sampleRateHz() const noexcept { return rateHz; }
    bool isResampled() const noexcept { return !resampledTables.empty(); }

private:
    int rateHz = bandTableRatesHz[0];
    std::vector<float> resampledTables;  // [preset][ear][channel][tap], empty at a band's own rate
};
} // namespace vorlan
