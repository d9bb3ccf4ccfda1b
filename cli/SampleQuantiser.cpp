/*
 * Quantises float samples to left-justified integers, adding seeded triangular dither only when
 * the output is 16 bits.
 */
#include "SampleQuantiser.h"

#include <cmath>

namespace vorlan
{
namespace
{
constexpr int ditheredBits = 16;
constexpr unsigned ditherSeed = 0x5eed;
} // namespace

SampleQuantiser::SampleQuantiser(int outputBits)
    : bits(outputBits), scale(std::ldexp(1.0, outputBits - 1)), dithered(outputBits == ditheredBits), noise(ditherSeed)
{
}

float SampleQuantiser::nextDither()
{
    // The difference of two uniform values: triangular, ±1 LSB, mean zero.
    return uniform(noise) - uniform(noise);
}

std::int32_t SampleQuantiser::toInteger(float sample)
{
    countFloat(sample);
    const double dither = dithered ? nextDither() : 0.0;
    const double level = std::round(static_cast<double>(sample) * scale + dither);
    const double clipped = std::fmin(std::fmax(level, -scale), scale - 1.0);
    // Example at 24 bits: scale is 2^23, so 0.5 becomes 4194304, which is clipped to
    // -8388608..8388607 and then multiplied by 2^8 into the top 24 bits.
    return static_cast<std::int32_t>(clipped) * (1 << (32 - bits));
}
} // namespace vorlan
