#pragma once

#include "LevelMeter.h"

#include <array>

namespace vorlan
{
/** The window's six meters: the inputs first, then the outputs after them. process
    belongs to the audio thread; level may be read from any thread. */
class MeterBank
{
public:
    static constexpr int numMeters = 6;  // inputs 1-4, then output left, right

    /** Meters 0 .. numInputs - 1 take input channels 0 .. numInputs - 1. */
    void measureInputs(const float* const* channels, int numInputs, int numSamples) noexcept;

    /** The meters after the inputs' take the output channels from 0 on. */
    void measureOutputs(const float* const* channels, int numInputs, int numSamples) noexcept;

    /** Display level 0..1 of a meter; 0 for any other index. */
    float level(int meter) const noexcept;

private:
    std::array<LevelMeter, numMeters> meters;
};
} // namespace vorlan
