/*
 * Wraps two kiss_fftr plans of one size and converts between std::complex and kiss's own bin type
 * through one reused buffer, so forward and inverse allocate nothing after construction.
 */
#include "DesignFft.h"

#include <new>

namespace vorlan
{
void DesignFft::PlanFree::operator()(kiss_fftr_cfg plan) const noexcept
{
    kiss_fftr_free(plan);
}

DesignFft::DesignFft(int size)
    : length(size),
      forwardPlan(kiss_fftr_alloc(size, 0, nullptr, nullptr)),
      inversePlan(kiss_fftr_alloc(size, 1, nullptr, nullptr)),
      interleaved(static_cast<std::size_t>(size / 2 + 1))
{
    // kiss_fftr_alloc returns null when it cannot make a plan, so no object exists without both
    // plans.
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
}

int DesignFft::powerOfTwoAtLeast(int samples) noexcept
{
    // Doubling from 1: 1000 samples give 1024, and 0 or a negative count gives 1.
    int size = 1;
    while (size < samples)
        size *= 2;
    return size;
}

void DesignFft::forward(const float* timeSamples, std::complex<float>* spectrum) noexcept
{
    // interleaved holds size / 2 + 1 bins, so spectrum must hold as many.
    kiss_fftr(forwardPlan.get(), timeSamples, interleaved.data());
    for (std::size_t k = 0; k < interleaved.size(); ++k)
        spectrum[k] = { interleaved[k].r, interleaved[k].i };
}

void DesignFft::inverse(const std::complex<float>* spectrum, float* timeSamples) noexcept
{
    for (std::size_t k = 0; k < interleaved.size(); ++k)
        interleaved[k] = { spectrum[k].real(), spectrum[k].imag() };
    kiss_fftri(inversePlan.get(), interleaved.data(), timeSamples);
}
} // namespace vorlan
