#pragma once

#include "RealFft.h"
#include "RenderConstants.h"
#include "SpectrumTable.h"

#include <memory>

namespace vorlan
{
/** The eight binaural filters (two ears x W, X, Y, Z) in the frequency domain, cut into
    1..maxPartitions partitions of partitionSize taps: what the engine convolves with.
    Built whole before the engine is given it, then only read. */
class FilterSpectra
{
public:
    /** Allocates room for numPartitions (clamped to 1..maxPartitions), all spectra zero. */
    explicit FilterSpectra(int numPartitions);

    /** The spectra of eight filters of `length` taps (a whole number of partitions), laid out
        [ear][channel W, X, Y, Z][length], left ear first. Allocates; not for the audio thread. */
    static std::unique_ptr<FilterSpectra> ofFilters(const float* taps, int length);

    int partitions() const noexcept { return numPartitions; }

    /** Partition l covers taps l * partitionSize .. (l + 1) * partitionSize - 1. */
    ConstSpectrumView spectrum(int ear, int channel, int partition) const noexcept;

    /** Transforms the first partitions() * partitionSize taps of one filter into its
        spectra. Wait-free, allocation-free. */
    void transform(RealFft& fft, const float* taps, int ear, int channel) noexcept;

    FilterSpectra(const FilterSpectra&) = delete;
    FilterSpectra& operator=(const FilterSpectra&) = delete;

private:
    int index(int ear, int channel, int partition) const noexcept;

    int numPartitions;
    SpectrumTable table;  // [channel][partition][ear]: both ears of one product side by side
};
} // namespace vorlan
