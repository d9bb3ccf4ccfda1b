#include "RenderingCrossfade.h"

#include <algorithm>

namespace vorlan
{
namespace
{
// Long enough that the shift between two latencies, a fade between the same sound at two
// delays, stays a brief colouration rather than a click; short enough to feel immediate.
constexpr double fadeSeconds = 0.03;
// What the parametric renderer needs after its latency before its output is worth hearing:
// its estimates of direction and diffuseness start from nothing and settle within this.
constexpr double settleSeconds = 0.05;
constexpr int ringMask = 2 * maxLatencySamples - 1;
static_assert((2 * maxLatencySamples & ringMask) == 0, "the ring's size is a power of two");
} // namespace

void RenderingCrossfade::prepare(double sampleRateHz) noexcept
{
    fadeStep = static_cast<float>(1.0 / (fadeSeconds * sampleRateHz));
    settleSamples = static_cast<int>(settleSeconds * sampleRateHz) + parametricLatencySamples;
}

void RenderingCrossfade::reset() noexcept
{
    for (auto* rings : { &linearRing, &parametricRing })
        for (auto& ring : *rings)
            ring.fill(0.0f);
    writePosition = 0;
    linearTap = alignedTap();
    shiftMix = 0.0f;
    shifting = false;
    parametricMix = wantParametric ? 1.0f : 0.0f;
    blending = false;
    linearWarmedSamples = 0;
}

void RenderingCrossfade::setTarget(bool parametric, int parametricLatency, int linearWarmUp) noexcept
{
    wantParametric = parametric;
    linearWarmUpSamples = std::max(0, linearWarmUp);
    if (!parametric)
        return;
    const int latency = std::clamp(parametricLatency, 0, maxLatencySamples);
    settleSamples += latency - parametricLatencySamples;
    parametricLatencySamples = latency;
}

int RenderingCrossfade::targetLatencySamples() const noexcept
{
    return wantParametric ? std::max(parametricLatencySamples, latencySamples) : latencySamples;
}

int RenderingCrossfade::alignedTap() const noexcept
{
    return targetLatencySamples() - latencySamples;
}

bool RenderingCrossfade::isSettled() const noexcept
{
    const bool inPlace = linearTap == alignedTap() && parametricMix == (wantParametric ? 1.0f : 0.0f);
    return inPlace && !shifting && !blending;
}

void RenderingCrossfade::chooseMoves() noexcept
{
    if (shifting)
        return;
    if (parametricMix > 0.0f || blending)
    {
        const bool toParametric = wantParametric && linearTap == alignedTap();
        // A linear renderer back from a rest is heard once its output is whole at the aligned delay.
        if (!toParametric && linearWarmedSamples < linearWarmUpSamples + linearTap)
            return;
        blendDirection = toParametric ? 1.0f : -1.0f;
        blending = parametricMix != (toParametric ? 1.0f : 0.0f);
        return;
    }
    if (linearTap != alignedTap())
    {
        shifting = true;
        shiftTap = alignedTap();
        shiftMix = 0.0f;
        return;
    }
    if (wantParametric && warmedSamples >= settleSamples)
    {
        blending = true;
        blendDirection = 1.0f;
    }
}

float RenderingCrossfade::delayed(const std::array<float, ringSize>& ring, int tap) const noexcept
{
    return ring[static_cast<std::size_t>((writePosition - tap) & ringMask)];
}

void RenderingCrossfade::process(float* const* linearInOut, const float* const* parametric, int numSamples) noexcept
{
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    const bool linearRendered = rendersLinear();
    chooseMoves();
    // A parametric renderer faster than the linear one waits for it.
    const int parametricTap = std::max(0, latencySamples - parametricLatencySamples);
    for (int i = 0; i < n; ++i)
    {
        for (std::size_t e = 0; e < numEars; ++e)
        {
            const auto slot = static_cast<std::size_t>(writePosition);
            linearRing[e][slot] = linearRendered ? linearInOut[e][i] : 0.0f;
            parametricRing[e][slot] = parametric != nullptr ? parametric[e][i] : 0.0f;
            float linear = delayed(linearRing[e], linearTap);
            if (shifting)
                linear += shiftMix * (delayed(linearRing[e], shiftTap) - linear);
            const float other = delayed(parametricRing[e], parametricTap);
            linearInOut[e][i] = linear + parametricMix * (other - linear);
        }
        if (shifting && (shiftMix += fadeStep) >= 1.0f)
        {
            linearTap = shiftTap;
            shifting = false;
        }
        if (blending)
        {
            parametricMix = std::clamp(parametricMix + blendDirection * fadeStep, 0.0f, 1.0f);
            blending = parametricMix != (blendDirection > 0.0f ? 1.0f : 0.0f);
        }
        writePosition = (writePosition + 1) & ringMask;
    }
    warmedSamples = parametric != nullptr ? std::min(warmedSamples + n, settleSamples) : 0;
    linearWarmedSamples = linearRendered ? std::min(linearWarmedSamples + n, linearWarmUpSamples + linearTap) : 0;
}
} // namespace vorlan
