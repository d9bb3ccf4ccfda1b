#pragma once

#include "ParametricEq.h"
#include "engine/RenderConstants.h"

#include <array>
#include <vector>

namespace vorlan
{
/** What an EQ does to each ear's level: a curve for drawing, and its largest gain over
    every frequency up to half the rate, which says whether a full-scale sine would clip. */
struct EqResponse
{
    std::vector<float> frequenciesHz;               // log-spaced, for drawing
    std::array<std::vector<float>, numEars> gainsDb; // at those frequencies
    double peakGainDb = 0.0;
    double peakFrequencyHz = 0.0;

    /** A full-scale sine at the peak frequency would leave full scale. */
    bool clipsFullScaleSine() const noexcept { return peakGainDb > clipMarginDb; }

    static constexpr double clipMarginDb = 0.01;  // rounding in the file's own numbers
    static constexpr double lowestFrequencyHz = 20.0;
    static constexpr double highestFrequencyHz = 20000.0;
    static constexpr int numPoints = 160;
};

/** The response of a parametric EQ designed at the rate, the same on both ears. Any thread
    but the audio thread. */
EqResponse parametricEqResponse(const ParametricEq& eq, double sampleRateHz);

/** The response of numEars impulse responses of `length` taps, left then right. Any thread
    but the audio thread. */
EqResponse impulseEqResponse(const float* responses, int length, double sampleRateHz);
} // namespace vorlan
