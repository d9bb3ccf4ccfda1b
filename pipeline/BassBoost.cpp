#include "BassBoost.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// One-pole low-pass: 0.99 per sample at 44.1 kHz, where the boost was first voiced.
constexpr double lowpassCornerHz = 70.54062381909404;
constexpr float silenceThreshold = 1e-6f;
}

void BassBoost::prepare(double sampleRateHz) noexcept
{
    lowpass = OnePole::forCorner(lowpassCornerHz, sampleRateHz);
    gain.prepare(sampleRateHz);
}

void BassBoost::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (gain.getTarget() == 0.0f && gain.getCurrent() == 0.0f)
        return;

    const int used = std::min(numChannels, maxChannels);
    const bool settled = gain.settleForBlock();
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = settled ? gain.getCurrent() : gain.step();
        for (int c = 0; c < used; ++c)
        {
            auto& state = lowpassState[static_cast<std::size_t>(c)];
            const float x = channels[c][i];
            state = static_cast<float>(x * lowpass.take + state * lowpass.keep);
            // A non-finite sample must not keep the low-pass ringing NaN for ever.
            if (std::fabs(state) < silenceThreshold || !std::isfinite(state))
                state = 0.0f;
            channels[c][i] = state * g + x;
        }
    }
}
} // namespace vorlan
