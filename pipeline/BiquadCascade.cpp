/*
 * Filters both ears in place through a preamp gain and then every designed section in turn. Each
 * ear keeps its own state per section, and reset zeroes those states.
 */
#include "BiquadCascade.h"

#include <cmath>

namespace vorlan
{
// The preamp in decibels becomes a linear gain: -6 dB gives 10^-0.3, about 0.501.
BiquadCascade::BiquadCascade(const ParametricEq& eq, double sampleRateHz) : gain(std::pow(10.0, eq.preampDb / 20.0))
{
    for (const auto& band : eq.bands)
        sections.push_back(designBiquad(band, sampleRateHz));
    // One state per section for each ear, so the ears never share memory.
    for (auto& earStates : states)
        earStates.resize(sections.size());
}

void BiquadCascade::process(float* const* ears, int numSamples) noexcept
{
    const std::size_t numSections = sections.size();
    for (std::size_t ear = 0; ear < numEars; ++ear)
    {
        float* samples = ears[ear];
        SectionState* state = states[ear].data();
        for (int i = 0; i < numSamples; ++i)
        {
            double x = samples[i] * gain;
            for (std::size_t k = 0; k < numSections; ++k)
            {
                const auto& c = sections[k];
                auto& s = state[k];
                // s1 carries the previous sample's work, so y needs only the current input.
                const double y = c.b0 * x + s.s1;
                // s1 is updated before s2, since it reads the old s2.
                s.s1 = c.b1 * x - c.a1 * y + s.s2;
                s.s2 = c.b2 * x - c.a2 * y;
                // Each section's output is the next section's input.
                x = y;
            }
            samples[i] = static_cast<float>(x);
        }
    }
}

void BiquadCascade::reset() noexcept
{
    for (auto& earStates : states)
        for (auto& s : earStates)
            s = {};
}
} // namespace vorlan
