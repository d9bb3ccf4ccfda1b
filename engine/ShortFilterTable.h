#pragma once

#include "RenderConstants.h"

namespace vorlan
{
/** A view of eight one-partition filters, one per ear and channel, stored ear by ear and
    within an ear W, X, Y, Z: the layout of the built-in HRTF tables. It does not own them. */
class ShortFilterTable
{
public:
    static constexpr int size = numEars * numAmbiChannels * partitionSize;

    explicit constexpr ShortFilterTable(const float* firstTap) noexcept : taps(firstTap) {}

    /** The partitionSize taps of one ear's filter for one channel (0 = W .. 3 = Z). */
    const float* filter(int ear, int channel) const noexcept { return taps + (ear * numAmbiChannels + channel) * partitionSize; }

private:
    const float* taps;
};
} // namespace vorlan
