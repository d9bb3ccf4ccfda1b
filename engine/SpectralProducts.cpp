#include "SpectralProducts.h"

#include <cstring>

namespace vorlan
{
void spectrumClear(SpectrumView acc) noexcept
{
    std::memset(acc.re, 0, sizeof(float) * paddedBins);
    std::memset(acc.im, 0, sizeof(float) * paddedBins);
}

// Built twice and picked at load time: the AVX2/FMA version doubles the vector width on
// machines that have it, the default one runs everywhere.
__attribute__((target_clones("arch=haswell", "default")))
void spectrumMultiplyAddBothEars(SpectrumView accLeft, SpectrumView accRight, ConstSpectrumView input,
                                 ConstSpectrumView filterLeft, ConstSpectrumView filterRight) noexcept
{
    float* __restrict lr = accLeft.re;
    float* __restrict li = accLeft.im;
    float* __restrict rr = accRight.re;
    float* __restrict ri = accRight.im;
    const float* __restrict xr = input.re;
    const float* __restrict xi = input.im;
    const float* __restrict hlr = filterLeft.re;
    const float* __restrict hli = filterLeft.im;
    const float* __restrict hrr = filterRight.re;
    const float* __restrict hri = filterRight.im;

    // The padding bins are zero in every spectrum, so running over them keeps them zero.
    for (int k = 0; k < paddedBins; ++k)
    {
        lr[k] += xr[k] * hlr[k] - xi[k] * hli[k];
        li[k] += xr[k] * hli[k] + hlr[k] * xi[k];
        rr[k] += xr[k] * hrr[k] - xi[k] * hri[k];
        ri[k] += xr[k] * hri[k] + hrr[k] * xi[k];
    }
}
} // namespace vorlan
