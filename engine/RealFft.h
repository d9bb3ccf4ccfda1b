#pragma once

#include "SpectrumTable.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <array>
#include <memory>

namespace vorlan
{
/** The engine's fftSize-point real FFT pair on split spectra. Unscaled in both directions,
    so a forward and an inverse transform multiply by fftSize. */
class RealFft
{
public:
    RealFft();

    /** fftSize samples in, numBins complex bins out. Wait-free, allocation-free. */
    void forward(const float* timeSamples, SpectrumView spectrum) noexcept;

    /** numBins complex bins in, fftSize samples out. Wait-free, allocation-free. */
    void inverse(ConstSpectrumView spectrum, float* timeSamples) noexcept;

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

private:
    struct PlanFree
    {
        void operator()(kiss_fftr_cfg plan) const noexcept;
    };

    std::unique_ptr<kiss_fftr_state, PlanFree> forwardPlan;
    std::unique_ptr<kiss_fftr_state, PlanFree> inversePlan;
    std::array<kiss_fft_cpx, numBins> interleaved {};
};
} // namespace vorlan
