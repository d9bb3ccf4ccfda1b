/*
 * Turns EQ bands into normalised second-order coefficients through the bilinear-transform formulas
 * of each filter type. It also refuses an EQ whose band reaches half the rate, and evaluates a
 * section's magnitude on the unit circle.
 */
#include "BiquadDesign.h"

#include <cmath>
#include <complex>

namespace vorlan
{
namespace
{
constexpr double twoPi = 6.283185307179586;

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Dividing by a0 gives the a0 = 1 form that the processing and biquadMagnitude assume.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}
} // namespace

BiquadCoefficients designBiquad(const EqBand& band, double sampleRateHz) noexcept
{
    // For example, 1000 Hz at 48 kHz gives w0 = 0.1309 rad.
    const double w0 = twoPi * band.frequencyHz / sampleRateHz;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * band.q);
    // For +6 dB, a is about 1.413, and a squared is about 1.995, the linear gain.
    const double a = std::pow(10.0, band.gainDb / 40.0);  // the square root of the linear gain
    const double shelfAlpha = 2.0 * std::sqrt(a) * alpha;

    switch (band.type)
    {
        case EqFilterType::peak:
            // At w0 the peak's gain is a squared; at 0 dB, a is 1, numerator and denominator
            // match, and the section passes everything unchanged.
            return normalised(1.0 + alpha * a, -2.0 * cosW0, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW0, 1.0 - alpha / a);
        case EqFilterType::lowShelf:
            return normalised(a * ((a + 1.0) - (a - 1.0) * cosW0 + shelfAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0),
                              a * ((a + 1.0) - (a - 1.0) * cosW0 - shelfAlpha), (a + 1.0) + (a - 1.0) * cosW0 + shelfAlpha,
                              -2.0 * ((a - 1.0) + (a + 1.0) * cosW0), (a + 1.0) + (a - 1.0) * cosW0 - shelfAlpha);
        case EqFilterType::highShelf:
            return normalised(a * ((a + 1.0) + (a - 1.0) * cosW0 + shelfAlpha), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0),
                              a * ((a + 1.0) + (a - 1.0) * cosW0 - shelfAlpha), (a + 1.0) - (a - 1.0) * cosW0 + shelfAlpha,
                              2.0 * ((a - 1.0) - (a + 1.0) * cosW0), (a + 1.0) - (a - 1.0) * cosW0 - shelfAlpha);
        case EqFilterType::lowPass:
            // The low-pass and high-pass ignore the band's gain.
            return normalised((1.0 - cosW0) / 2.0, 1.0 - cosW0, (1.0 - cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
        case EqFilterType::highPass:
            return normalised((1.0 + cosW0) / 2.0, -(1.0 + cosW0), (1.0 + cosW0) / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
    // A type outside the switch yields the default coefficients, which pass the signal unchanged.
    return {};
}

EqLoadStatus checkAgainstNyquist(const ParametricEq& eq, double sampleRateHz) noexcept
{
    for (const auto& band : eq.bands)
        if (band.frequencyHz >= sampleRateHz / 2.0)
            return { EqLoadError::frequencyAboveNyquist, band.line };
    return {};
}

double biquadMagnitude(const BiquadCoefficients& c, double frequencyHz, double sampleRateHz) noexcept
{
    // At a quarter of the rate, z1 is -i.
    const auto z1 = std::polar(1.0, -twoPi * frequencyHz / sampleRateHz);  // z^-1 on the unit circle
    const auto z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}
} // namespace vorlan
