#pragma once

#include "BassBoostSettings.h"
#include "SmoothedPair.h"
#include "engine/OnePole.h"

#include <array>

namespace vorlan
{
/** Adds a low-passed copy of each output to it, with the gain of the chosen setting; off
    leaves the samples untouched. The choice may be set from any thread; process and reset
    belong to the audio thread. */
class BassBoost
{
public:
    static constexpr int maxChannels = 2;

    BassBoost() noexcept { prepare(defaultSampleRateHz); }

    /** An index of bassBoostSettings; any other index turns the boost off. Wait-free. */
    void setChoice(int index) noexcept { gain.setTarget(bassBoostGainForIndex(index)); }

    /** The low-pass corner and the glide for a sample rate. Not concurrent with process. */
    void prepare(double sampleRateHz) noexcept;

    /** Forgets the low-passes' memory of earlier samples. */
    void reset() noexcept { lowpassState = {}; }

    /** Boosts the first maxChannels channels in place. */
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

private:
    SmoothedPair gain { 0.0f };
    OnePole lowpass;
    std::array<float, maxChannels> lowpassState {};
};
} // namespace vorlan
