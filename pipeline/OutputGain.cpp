/*
 * Applies one smoothed gain to every channel in place; setGainDb only retargets the smoother.
 */
#include "OutputGain.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double silenceDb = -100.0;
}

void OutputGain::setGainDb(double db) noexcept
{
    const auto dbAsFloat = static_cast<float>(db);
    // Converts dB to amplitude as 10^(dB/20), so -6 dB gives about 0.501. At or below -100 dB the
    // target is exactly 0.
    gain.setTarget(db > silenceDb ? std::pow(10.0f, dbAsFloat * 0.05f) : 0.0f);
}

void OutputGain::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (gain.settleForBlock())
    {
        const float g = gain.getCurrent();
        for (int c = 0; c < numChannels; ++c)
            std::transform(channels[c], channels[c] + numSamples, channels[c], [g](float s) { return s * g; });
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        // One gain step per sample, shared by every channel, so the channels glide together.
        const float g = gain.step();
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= g;
    }
}
} // namespace vorlan
