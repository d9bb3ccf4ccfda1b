#include "BassBoost.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// One-pole low-pass, about 77 Hz at 48 kHz.
constexpr double lowpassTake = 0.01;
constexpr double lowpassKeep = 0.99;
constexpr float silenceThreshold = 1e-6f;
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
            state = static_cast<float>(x * lowpassTake + state * lowpassKeep);
            // A non-finite sample must not keep the low-pass ringing NaN for ever.
            if (std::fabs(state) < silenceThreshold || !std::isfinite(state))
                state = 0.0f;
            channels[c][i] = state * g + x;
        }
    }
}
} // namespace vorlan
