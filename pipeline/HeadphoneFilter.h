#pragma once

namespace vorlan
{
/** A headphone correction on both ears, built whole (designed, resampled, transformed) off
    the audio thread and then only run. process and reset belong to the audio thread and
    never allocate or lock. */
class HeadphoneFilter
{
public:
    virtual ~HeadphoneFilter() = default;

    /** Filters the left and right channel in place; numSamples is at most maxBlockSamples. */
    virtual void process(float* const* ears, int numSamples) noexcept = 0;

    /** Forgets the signal in flight, as a fresh filter. */
    virtual void reset() noexcept = 0;
};
} // namespace vorlan
