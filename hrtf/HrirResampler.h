#pragma once

#include "engine/HrirSet.h"

#include <optional>
#include <vector>

namespace vorlan
{
/** Band-limited resampling of impulse responses, so that a filter set measured at one rate
    plays at another with the same frequency response and the same delays in seconds.
    Allocates and takes time in proportion to the data: never on the audio thread. */

/** The number of taps a response of `length` taps has after resampling. */
int resampledLength(int length, int sourceRateHz, int targetRateHz) noexcept;

/** Resamples `numResponses` responses of `length` taps each, stored one after another, from
    sourceRateHz to targetRateHz. The result holds resampledLength() taps per response, one
    after another. Taps are scaled by source/target rate: a response sampled more densely
    sums more taps, and the scale keeps its gain in the pass band unchanged. Empty when the
    resampler cannot be made (rates it refuses). */
std::vector<float> resampleImpulseResponses(const float* responses, int numResponses, int length,
                                            int sourceRateHz, int targetRateHz);

/** A copy of a loaded set at targetRateHz: responses resampled, delays scaled to the new rate
    and rounded, positions kept. A set already at that rate, or an empty one, is copied as it is;
    nothing when the rates cannot be converted. */
std::optional<HrirSet> resampleHrirSet(const HrirSet& set, int targetRateHz);
} // namespace vorlan
