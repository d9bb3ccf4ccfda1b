#pragma once

#include <cmath>

namespace vorlan
{
/** Per-sample coefficients of a one-pole smoother or low-pass, for one sample rate:
    y = y * keep + x * take. Units hold their time constants in seconds or their corners in
    hertz and make these at prepare time, so that a project sounds the same at every rate. */
struct OnePole
{
    double keep = 0.0;
    double take = 1.0;

    /** Reaches 1 - 1/e of a step after `seconds`. */
    static OnePole forTimeConstant(double seconds, double sampleRateHz) noexcept
    {
        const double keep = std::exp(-1.0 / (seconds * sampleRateHz));
        return { keep, 1.0 - keep };
    }

    /** A low-pass whose corner is `cornerHz`. */
    static OnePole forCorner(double cornerHz, double sampleRateHz) noexcept
    {
        return forTimeConstant(1.0 / (twoPi * cornerHz), sampleRateHz);
    }

    /** One step of `current` toward `target`, computed in double and stored as float. A step
        too small to change the float ends on the target: without that, float rounding stalls
        the approach a hundred steps short of it and the smoothing never ends. */
    float stepTowards(float current, float target) const noexcept
    {
        const auto next = static_cast<float>(current * keep + target * take);
        return next == current ? target : next;
    }

    static constexpr double twoPi = 6.283185307179586;
};

// Every gain and matrix entry glides with this time constant: 0.995 per sample at 44.1 kHz,
// the rate the smoothing was first tuned at.
constexpr double smoothingTimeSeconds = 0.004523800051890161;
} // namespace vorlan
