#pragma once

#include <cstdint>
#include <random>

namespace vorlan
{
/** Turns float samples into the output's sample format: integers left-justified in 32 bits
    (as libsndfile takes them) for 16 and 24 bits, with TPDF dither at 16 bits, or floats
    unchanged. Counts the samples beyond full scale, which integer formats clip. */
class SampleQuantiser
{
public:
    /** bits: 16, 24, or 32 for float. The dither is seeded, so a render is repeatable. */
    explicit SampleQuantiser(int bits);

    std::int32_t toInteger(float sample);
    void countFloat(float sample) { overFullScale += sample > 1.0f || sample < -1.0f ? 1 : 0; }

    std::int64_t getSamplesOverFullScale() const { return overFullScale; }

private:
    float nextDither();

    int bits;
    double scale;
    bool dithered;
    std::minstd_rand noise;
    std::uniform_real_distribution<float> uniform { 0.0f, 1.0f };
    std::int64_t overFullScale = 0;
};
} // namespace vorlan
