#pragma once

#include "engine/OnePole.h"
#include "engine/RenderConstants.h"

#include <atomic>
#include <cmath>

namespace vorlan
{
/** A (target, current) pair that moves current toward target by a one-pole step per sample.
    The target may be set from any thread; the current value belongs to the audio thread. */
class SmoothedPair
{
public:
    explicit SmoothedPair(float initial) noexcept : target(initial), current(initial) {}

    /** The glide's coefficients for a sample rate: it takes as long at every rate. Not
        concurrent with step(). */
    void prepare(double sampleRateHz) noexcept { smoothing = OnePole::forTimeConstant(smoothingTimeSeconds, sampleRateHz); }

    void setTarget(float value) noexcept { target.store(value, std::memory_order_relaxed); }
    float getTarget() const noexcept { return target.load(std::memory_order_relaxed); }
    float getCurrent() const noexcept { return current; }

    /** Once per block, before its samples: true when the pair has settled, in which case the
        current value is set to the target and the block uses it as a constant. */
    bool settleForBlock() noexcept
    {
        const float t = getTarget();
        if (std::fabs(static_cast<double>(current - t)) <= settleDistance)
        {
            current = t;
            return true;
        }
        return false;
    }

    /** Ends any movement at once: the current value becomes the target. */
    void jumpToTarget() noexcept { current = getTarget(); }

    /** One sample's step toward the target; returns the new current value. */
    float step() noexcept
    {
        current = smoothing.stepTowards(current, getTarget());
        return current;
    }

private:
    static constexpr double settleDistance = 1e-6;

    std::atomic<float> target;
    float current;
    OnePole smoothing = OnePole::forTimeConstant(smoothingTimeSeconds, defaultSampleRateHz);
};
} // namespace vorlan
