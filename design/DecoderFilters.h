#pragma once

#include "engine/FilterSpectra.h"

#include <memory>
#include <vector>

namespace vorlan
{
/** A designed decoder: the engine's eight filters (two ears x W, X, Y, Z in the engine's
    convention) in the time domain, at one rate. */
struct DecoderFilters
{
    int sampleRateHz = 0;
    int length = 0;           // taps per filter, a whole number of partitions
    std::vector<float> taps;  // [ear][channel][length], left ear first

    const float* filter(int ear, int channel) const noexcept
    {
        return taps.data() + static_cast<std::size_t>((ear * numAmbiChannels + channel) * length);
    }

    /** The filters as the engine convolves with them. Allocates; not for the audio thread. */
    std::unique_ptr<FilterSpectra> toSpectra() const;
};
} // namespace vorlan
