#pragma once

#include "SmoothedPair.h"

namespace vorlan
{
/** The output level, smoothed so that a change never clicks. The level may be set from any
    thread; process belongs to the audio thread. */
class OutputGain
{
public:
    /** Decibels; -100 dB and below is silence. Wait-free. */
    void setGainDb(double db) noexcept;

    /** The glide for a sample rate. Not concurrent with process. */
    void prepare(double sampleRateHz) noexcept { gain.prepare(sampleRateHz); }

    /** Scales the channels in place. */
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

private:
    SmoothedPair gain { 1.0f };
};
} // namespace vorlan
