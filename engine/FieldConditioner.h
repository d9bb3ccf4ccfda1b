#pragma once

#include "FieldTransform.h"
#include "OnePole.h"
#include "RenderConstants.h"

#include <array>

namespace vorlan
{
/** The head's rotation and the width applied to a first-order field: a smoothed 3x3 matrix on
    X, Y, Z, and on W a compensating gain of 1.4142 - 0.4142 * width. Shared by the renderers so
    that every mode turns and narrows the field alike.

    The matrix starts at zero with its target at identity, so X, Y and Z fade in over the first
    milliseconds instead of starting with a step. Everything belongs to the audio thread. */
class FieldConditioner
{
public:
    FieldConditioner() noexcept;

    /** Smoothing coefficients for a sample rate, so that a glide takes as long at every rate. */
    void prepare(double sampleRateHz) noexcept;

    /** Back to the start: X, Y and Z fade in again and W's gain glides from 1 toward its
        target, as after construction. For a renderer that restarts from silence. */
    void reset() noexcept;

    /** The rotation and width to glide to; the matrix is built here, once per change. */
    void setFieldTransform(const FieldTransform& transform) noexcept;

    /** in: W, X, Y, Z; out: four channels of numSamples, W times its smoothed gain, then the
        rotated X, Y, Z. out must not alias in. */
    void process(const float* const* in, float* const* out, int numSamples) noexcept;

private:
    using Matrix = std::array<float, 9>;  // row-major; row r makes output channel r + 1 from X, Y, Z
    static constexpr float wGainAtStart = 1.0f;

    void updateTargets() noexcept;

    FieldTransform transform;
    Matrix rotTarget {};
    Matrix rotCurrent {};
    float wGainTarget = wGainAtStart;
    float wGainCurrent = wGainAtStart;
    OnePole smoothing = OnePole::forTimeConstant(smoothingTimeSeconds, defaultSampleRateHz);
};
} // namespace vorlan
