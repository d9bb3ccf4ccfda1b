#pragma once

#include "EqLoadStatus.h"
#include "ParametricEq.h"

namespace vorlan
{
/** A second-order section, normalised so that a0 = 1:
    H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
};

/** The standard audio-EQ biquad of a band at a sample rate (the bilinear transform of the
    analogue prototypes, with the band's Q for the bandwidth or the shelf's slope). The band's
    frequency must lie below half the rate. Any thread. */
BiquadCoefficients designBiquad(const EqBand& band, double sampleRateHz) noexcept;

/** The first band at or above half the rate, as a refusal naming its line; ok when none is. */
EqLoadStatus checkAgainstNyquist(const ParametricEq& eq, double sampleRateHz) noexcept;

/** |H| at a frequency. Any thread. */
double biquadMagnitude(const BiquadCoefficients& c, double frequencyHz, double sampleRateHz) noexcept;
} // namespace vorlan
