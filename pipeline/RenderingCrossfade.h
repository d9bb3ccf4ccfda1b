#pragma once

#include "engine/RenderConstants.h"

#include <array>

namespace vorlan
{
/** The switch between the linear renderer's output and the parametric one's. The two have
    different latencies, so the linear output passes a delay line that can align it with the
    parametric output (a parametric renderer faster than the linear one is delayed instead),
    and every change moves by fades:

        linear --shift--> linear, aligned --blend--> parametric      and back the same way.

    The blend fades between the two renderings at one and the same delay, so they never
    comb against each other; the shift fades between the linear output at its own latency and
    at the aligned one, which is what a change of reported latency takes. The parametric
    renderer runs from the moment it is wanted (see rendersParametric), and the blend waits
    until it has filled its latency and settled. Once the parametric output plays alone the linear
    renderer rests (rendersLinear); going back, it restarts from silence and the blend waits
    until its output is whole again.

    Audio thread, allocation-free; prepare is not concurrent with the rest. */
class RenderingCrossfade
{
public:
    RenderingCrossfade() noexcept { prepare(defaultSampleRateHz); }

    /** The fades' and the settling time's lengths for a rate. */
    void prepare(double sampleRateHz) noexcept;

    /** Clears the delays and ends a fade under way where it was heading: the audio in flight
        is gone, so there is nothing to fade from. */
    void reset() noexcept;

    /** Where to go from this block on: the parametric output (with its renderer's latency in
        samples, at most maxLatencySamples) or the linear one (parametricLatency ignored).
        linearWarmUp: how long the linear renderer plays after a rest before its output is
        whole, its latency and its filters' length. */
    void setTarget(bool parametric, int parametricLatency, int linearWarmUp) noexcept;

    /** Whether the parametric renderer must render this block: wanted, or still heard. */
    bool rendersParametric() const noexcept { return wantParametric || parametricMix > 0.0f; }
    /** Whether the linear renderer must render this block: heard, or wanted again. When it did
        not, it must restart from silence when it next does. */
    bool rendersLinear() const noexcept { return !wantParametric || parametricMix < 1.0f || blending || shifting; }
    /** Whether the parametric output is out of the mix: its renderer may be replaced. */
    bool isParametricSilent() const noexcept { return parametricMix == 0.0f && !blending; }
    /** Whether no fade is under way and none is waiting. */
    bool isSettled() const noexcept;
    /** The latency of the output this switch is heading to: what a host must be told. */
    int targetLatencySamples() const noexcept;

    /** linearInOut: the linear renderer's block if rendersLinear() asked for it (anything
        otherwise), replaced by the output. parametric: the parametric renderer's block, or null
        when it did not render. */
    void process(float* const* linearInOut, const float* const* parametric, int numSamples) noexcept;

private:
    static constexpr int ringSize = 2 * maxLatencySamples;  // a power of two above any tap

    int alignedTap() const noexcept;
    void chooseMoves() noexcept;
    float delayed(const std::array<float, ringSize>& ring, int tap) const noexcept;

    std::array<std::array<float, ringSize>, numEars> linearRing {};
    std::array<std::array<float, ringSize>, numEars> parametricRing {};
    int writePosition = 0;

    bool wantParametric = false;
    int parametricLatencySamples = 0;
    int warmedSamples = 0;          // parametric samples rendered since it started
    int settleSamples = 0;          // how many it needs before it is blended in
    int linearWarmedSamples = 0;    // linear samples rendered since its last rest
    int linearWarmUpSamples = 0;    // how many it needs after a rest, at its own delay

    int linearTap = 0;              // extra delay of the linear output
    int shiftTap = 0;               // the tap a shift moves to
    float shiftMix = 0.0f;          // 0 linearTap, 1 shiftTap
    bool shifting = false;
    float parametricMix = 0.0f;     // 0 linear, 1 parametric
    bool blending = false;
    float blendDirection = 0.0f;    // +1 toward parametric, -1 toward linear
    float fadeStep = 0.0f;          // per sample
};
} // namespace vorlan
