/*
 * Converts a first-order block recorded in FuMa or ambiX layout to the renderer's W, X, Y, Z.
 * setFormat only retargets two smoothers: wGain scales W and orderMix blends X, Y, Z between the
 * two source orders. process applies both, one value per block when settled and one per sample
 * while either moves.
 */
#include "InputFormatConverter.h"

#include <algorithm>

namespace vorlan
{
namespace
{
constexpr float ambixWGain = 0.70710677f;  // ambiX (SN3D) W to the FuMa scale
}

void InputFormatConverter::setFormat(int format) noexcept
{
    // Only the value ambix selects ambiX, so orderMix's targets are always exactly 0 or 1.
    const bool isAmbix = format == ambix;
    wGain.setTarget(isAmbix ? ambixWGain : 1.0f);
    orderMix.setTarget(isAmbix ? 1.0f : 0.0f);
}

void InputFormatConverter::prepare(double sampleRateHz) noexcept
{
    wGain.prepare(sampleRateHz);
    orderMix.prepare(sampleRateHz);
}

void InputFormatConverter::reset() noexcept
{
    wGain.jumpToTarget();
    orderMix.jumpToTarget();
}

void InputFormatConverter::process(const float* const* input, float* const* output, int numSamples) noexcept
{
    convertW(input[0], output[0], numSamples);
    reorderXyz(input, output, numSamples);
}

void InputFormatConverter::convertW(const float* input, float* output, int numSamples) noexcept
{
    if (wGain.settleForBlock())
    {
        const float gain = wGain.getCurrent();
        std::transform(input, input + numSamples, output, [gain](float s) { return gain * s; });
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        output[i] = wGain.step() * input[i];
}

void InputFormatConverter::reorderXyz(const float* const* input, float* const* output, int numSamples) noexcept
{
    // Renderer channels X, Y, Z come from inputs 1, 2, 3 (FuMa) or 3, 1, 2 (ambiX).
    constexpr int fumaSource[] = { 1, 2, 3 };
    constexpr int ambixSource[] = { 3, 1, 2 };
    if (orderMix.settleForBlock())
    {
        // When settled, orderMix sits on one of its two targets, so an exact compare with 0 picks
        // a whole order.
        const int* source = orderMix.getCurrent() == 0.0f ? fumaSource : ambixSource;
        for (int c = 0; c < 3; ++c)
            std::copy(input[source[c]], input[source[c]] + numSamples, output[c + 1]);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float mix = orderMix.step();
        const float keep = 1.0f - mix;
        // Mid-blend each output mixes both sources, e.g. mix 0.25 gives X = 0.75 × input 1 + 0.25
        // × input 3. Later channels read inputs after earlier outputs are written, which is why
        // output must not alias input.
        for (int c = 0; c < 3; ++c)
            output[c + 1][i] = keep * input[fumaSource[c]][i] + mix * input[ambixSource[c]][i];
    }
}
} // namespace vorlan
