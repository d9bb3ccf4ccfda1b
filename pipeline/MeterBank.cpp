/*
 * Routes input channels, then output channels, onto one array of six LevelMeters by meter index.
 */
#include "MeterBank.h"

#include <algorithm>

namespace vorlan
{
void MeterBank::measureInputs(const float* const* channels, int numInputs, int numSamples) noexcept
{
    for (int k = 0; k < std::min(numInputs, numMeters); ++k)
        meters[static_cast<std::size_t>(k)].process(channels[k], numSamples);
}

void MeterBank::measureOutputs(const float* const* channels, int numInputs, int numSamples) noexcept
{
    // Outputs start at meter numInputs: with four inputs, meters 4 and 5 take output channels 0
    // and 1.
    for (int k = std::max(numInputs, 0); k < numMeters; ++k)
        meters[static_cast<std::size_t>(k)].process(channels[k - numInputs], numSamples);
}

float MeterBank::level(int meter) const noexcept
{
    return meter >= 0 && meter < numMeters ? meters[static_cast<std::size_t>(meter)].level() : 0.0f;
}
} // namespace vorlan
