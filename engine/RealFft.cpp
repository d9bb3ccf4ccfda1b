/*
 * Wraps a forward and an inverse kiss_fftr plan of fftSize points. Both directions convert between
 * kiss's interleaved bins and split re/im arrays through one shared scratch array, so one RealFft
 * cannot serve two threads at once.
 */
#include "RealFft.h"

#include <new>

namespace vorlan
{
void RealFft::PlanFree::operator()(kiss_fftr_cfg plan) const noexcept
{
    kiss_fftr_free(plan);
}

RealFft::RealFft()
    : forwardPlan(kiss_fftr_alloc(fftSize, 0, nullptr, nullptr)),
      inversePlan(kiss_fftr_alloc(fftSize, 1, nullptr, nullptr))
{
    // Throwing here means any RealFft that finishes construction holds both plans.
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
}

void RealFft::forward(const float* timeSamples, SpectrumView spectrum) noexcept
{
    kiss_fftr(forwardPlan.get(), timeSamples, interleaved.data());
    for (int k = 0; k < numBins; ++k)
    {
        spectrum.re[k] = interleaved[static_cast<std::size_t>(k)].r;
        spectrum.im[k] = interleaved[static_cast<std::size_t>(k)].i;
    }
}

void RealFft::inverse(ConstSpectrumView spectrum, float* timeSamples) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        interleaved[static_cast<std::size_t>(k)].r = spectrum.re[k];
        interleaved[static_cast<std::size_t>(k)].i = spectrum.im[k];
    }
    kiss_fftri(inversePlan.get(), interleaved.data(), timeSamples);
}
} // namespace vorlan
