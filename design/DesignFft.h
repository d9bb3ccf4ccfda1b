#pragma once

#include <kiss_fftr.h>

#include <complex>
#include <memory>
#include <vector>

namespace vorlan
{
/** A real FFT of any even size for the decoder design: size real samples to size / 2 + 1
    complex bins and back. Unscaled both ways, so a round trip multiplies by size. Allocates
    at construction and in nothing else; one instance per thread. */
class DesignFft
{
public:
    explicit DesignFft(int size);

    int size() const noexcept { return length; }
    int bins() const noexcept { return length / 2 + 1; }

    /** The smallest power of two not below `samples`: a size that holds them and transforms fast. */
    static int powerOfTwoAtLeast(int samples) noexcept;

    void forward(const float* timeSamples, std::complex<float>* spectrum) noexcept;
    void inverse(const std::complex<float>* spectrum, float* timeSamples) noexcept;

    DesignFft(const DesignFft&) = delete;
    DesignFft& operator=(const DesignFft&) = delete;

private:
    struct PlanFree
    {
        void operator()(kiss_fftr_cfg plan) const noexcept;
    };

    int length;
    std::unique_ptr<kiss_fftr_state, PlanFree> forwardPlan;
    std::unique_ptr<kiss_fftr_state, PlanFree> inversePlan;
    std::vector<kiss_fft_cpx> interleaved;
};
} // namespace vorlan
