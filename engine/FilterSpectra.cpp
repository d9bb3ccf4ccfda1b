/*
 * Keeps the partitioned spectra of the eight filters in one table. ofFilters transforms each
 * filter partition by partition, and the engine reads the spectra back through spectrum().
 */
#include "FilterSpectra.h"

#include <algorithm>
#include <array>

namespace vorlan
{
FilterSpectra::FilterSpectra(int partitionCount)
    : numPartitions(std::clamp(partitionCount, 1, maxPartitions)),
      table(numAmbiChannels * numPartitions * numEars)
{
}

std::unique_ptr<FilterSpectra> FilterSpectra::ofFilters(const float* taps, int length)
{
    // Integer division keeps only whole partitions: 1100 taps give 2 partitions, and the last 76
    // taps are dropped.
    auto spectra = std::make_unique<FilterSpectra>(length / partitionSize);
    RealFft fft;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
            spectra->transform(fft, taps + (e * numAmbiChannels + c) * length, e, c);
    return spectra;
}

int FilterSpectra::index(int ear, int channel, int partition) const noexcept
{
    // With 2 partitions, ear 1, channel 3 and partition 1 land at (3 * 2 + 1) * 2 + 1 = 15.
    return (channel * numPartitions + partition) * numEars + ear;
}

ConstSpectrumView FilterSpectra::spectrum(int ear, int channel, int partition) const noexcept
{
    return table[index(ear, channel, partition)];
}

void FilterSpectra::transform(RealFft& fft, const float* taps, int ear, int channel) noexcept
{
    std::array<float, fftSize> frame {};  // the upper half stays zero: linear, not circular, convolution
    for (int l = 0; l < numPartitions; ++l)
    {
        std::copy(taps + l * partitionSize, taps + (l + 1) * partitionSize, frame.begin());
        fft.forward(frame.data(), table[index(ear, channel, l)]);
    }
}
} // namespace vorlan
