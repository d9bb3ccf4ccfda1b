#pragma once

#include "BiquadDesign.h"
#include "HeadphoneFilter.h"
#include "engine/RenderConstants.h"

#include <array>
#include <vector>

namespace vorlan
{
/** A parametric EQ as a gain and a cascade of biquads, the same on both ears. The sections'
    states are kept in double precision: a low shelf a few hertz wide at 96 kHz loses its
    depth to single-precision rounding. */
class BiquadCascade final : public HeadphoneFilter
{
public:
    /** Designs the bands at the rate; every band must lie below half of it
        (checkAgainstNyquist). Allocates: not on the audio thread. */
    BiquadCascade(const ParametricEq& eq, double sampleRateHz);

    void process(float* const* ears, int numSamples) noexcept override;
    void reset() noexcept override;

private:
    struct SectionState
    {
        double s1 = 0.0, s2 = 0.0;  // transposed direct form II
    };

    double gain;
    std::vector<BiquadCoefficients> sections;
    std::array<std::vector<SectionState>, numEars> states;
};
} // namespace vorlan
