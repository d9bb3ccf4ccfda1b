/*
 * Turns and narrows a first-order field, sample by sample. updateTargets builds a width-scaled
 * rotation matrix and a W gain whenever the transform changes, and process glides the current
 * values toward those targets with one shared one-pole smoother. Once a value equals its target,
 * its glide loop is skipped and the fixed target is applied directly. prepare retunes the smoother
 * for the sample rate, and reset zeroes the matrix and sets W's gain to 1 so the field fades in
 * again.
 */
#include "FieldConditioner.h"

#include <cmath>

namespace vorlan
{
namespace
{
constexpr float twoPi = 6.2831855f;
constexpr double snapDistance = 0.00001;
constexpr float wGainAtZeroWidth = 1.4142f;
} // namespace

FieldConditioner::FieldConditioner() noexcept
{
    updateTargets();
}

void FieldConditioner::prepare(double sampleRateHz) noexcept
{
    smoothing = OnePole::forTimeConstant(smoothingTimeSeconds, sampleRateHz);
}

void FieldConditioner::reset() noexcept
{
    rotCurrent = {};
    wGainCurrent = wGainAtStart;
}

void FieldConditioner::setFieldTransform(const FieldTransform& newTransform) noexcept
{
    // An unchanged transform returns early, so calling this every block with the same values costs
    // no trigonometry.
    if (newTransform == transform)
        return;
    transform = newTransform;
    updateTargets();
}

void FieldConditioner::updateTargets() noexcept
{
    // Rx(roll) * Ry(pitch) * Rz(yaw): yaw is applied first.
    const float cy = std::cos(twoPi * transform.yawTurns), sy = std::sin(twoPi * transform.yawTurns);
    const float cp = std::cos(twoPi * transform.pitchTurns), sp = std::sin(twoPi * transform.pitchTurns);
    const float cr = std::cos(twoPi * transform.rollTurns), sr = std::sin(twoPi * transform.rollTurns);
    const float w = transform.width;

    // With all turns zero, every cosine is 1 and every sine 0, so m is the identity and rotTarget
    // becomes width times the identity.
    const Matrix m { cy * cp,                -sy * cp,                sp,
                     sr * sp * cy + cr * sy, cy * cr - sr * sp * sy, -sr * cp,
                     sr * sy - cr * sp * cy, cr * sp * sy + cy * sr, cr * cp };
    for (std::size_t i = 0; i < m.size(); ++i)
        rotTarget[i] = w * m[i];
    // Width 1 gives 1.0, width 0 gives 1.4142 and width 0.5 gives about 1.2071.
    wGainTarget = static_cast<float>(wGainAtZeroWidth - (wGainAtZeroWidth - 1.0) * static_cast<double>(w));
}

void FieldConditioner::process(const float* const* in, float* const* out, int numSamples) noexcept
{
    // Values this close to their target snap onto it, so that a glide ends on it exactly.
    const auto smoothTowards = [this](float current, float target) {
        // The snap distance of 1e-5 ends a glide even when each float step still moves;
        // stepTowards covers the case where a step no longer moves at all.
        return std::fabs(static_cast<double>(current - target)) > snapDistance ? smoothing.stepTowards(current, target)
                                                                              : target;
    };

    float* w = out[0];
    // Exact float equality is reliable here because a glide always ends by assigning the target
    // itself.
    if (wGainCurrent == wGainTarget)
    {
        for (int i = 0; i < numSamples; ++i)
            w[i] = in[0][i] * wGainTarget;
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            wGainCurrent = smoothTowards(wGainCurrent, wGainTarget);
            w[i] = in[0][i] * wGainCurrent;
        }
    }

    const float* x = in[1];
    const float* y = in[2];
    const float* z = in[3];
    const auto rotateSample = [&](const Matrix& m, int i) {
        for (std::size_t r = 0; r < 3; ++r)
            out[r + 1][i] = (m[r * 3] * x[i] + m[r * 3 + 1] * y[i]) + m[r * 3 + 2] * z[i];
    };

    if (rotCurrent == rotTarget)
    {
        for (int i = 0; i < numSamples; ++i)
            rotateSample(rotTarget, i);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        // Each of the nine entries steps independently. An entry that already equals its target
        // stays there while the others are still gliding.
        for (std::size_t k = 0; k < rotCurrent.size(); ++k)
            rotCurrent[k] = smoothTowards(rotCurrent[k], rotTarget[k]);
        rotateSample(rotCurrent, i);
    }
}
} // namespace vorlan
