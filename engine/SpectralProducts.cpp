#include "SpectralProducts.h"

#include <cstring>

namespace vorlan
{
namespace
{
// Restrict on parameters is what GCC trusts: on locals copied from the views it still assumed
// aliasing and kept the loop scalar.
[[gnu::always_inline]] inline void multiplyAddBothEars(float* __restrict lr, float* __restrict li,
                                                       float* __restrict rr, float* __restrict ri,
                                                       const float* __restrict xr, const float* __restrict xi,
                                                       const float* __restrict hlr, const float* __restrict hli,
                                                       const float* __restrict hrr, const float* __restrict hri) noexcept
{
    // The padding bins are zero in every spectrum, so running over them keeps them zero.
    for (int k = 0; k < paddedBins; ++k)
    {
        lr[k] += xr[k] * hlr[k] - xi[k] * hli[k];
        li[k] += xr[k] * hli[k] + hlr[k] * xi[k];
        rr[k] += xr[k] * hrr[k] - xi[k] * hri[k];
        ri[k] += xr[k] * hri[k] + hrr[k] * xi[k];
    }
}

[[gnu::always_inline]] inline void multiplyAdd(float* __restrict ar, float* __restrict ai, const float* __restrict xr,
                                               const float* __restrict xi, const float* __restrict hr,
                                               const float* __restrict hi) noexcept
{
    for (int k = 0; k < paddedBins; ++k)
    {
        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
        ai[k] += xr[k] * hi[k] + hr[k] * xi[k];
    }
}
} // namespace

void spectrumClear(SpectrumView acc) noexcept
{
    std::memset(acc.re, 0, sizeof(float) * paddedBins);
    std::memset(acc.im, 0, sizeof(float) * paddedBins);
}

// Built twice and picked at load time: the AVX2/FMA version doubles the vector width on
// machines that have it, the default one runs everywhere. The clone is chosen by ISA level;
// "arch=haswell" would be chosen only on Haswell itself, never on later processors.
// Sanitizer builds take the default alone: the loader runs the clone picker before the
// sanitizer's runtime is ready.
#if defined(__x86_64__) && !defined(VORLAN_SANITIZED_BUILD)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void spectrumMultiplyAddBothEars(SpectrumView accLeft, SpectrumView accRight, ConstSpectrumView input,
                                 ConstSpectrumView filterLeft, ConstSpectrumView filterRight) noexcept
{
    multiplyAddBothEars(accLeft.re, accLeft.im, accRight.re, accRight.im, input.re, input.im,
                        filterLeft.re, filterLeft.im, filterRight.re, filterRight.im);
}

void spectrumMultiplyAdd(SpectrumView acc, ConstSpectrumView input, ConstSpectrumView filter) noexcept
{
    multiplyAdd(acc.re, acc.im, input.re, input.im, filter.re, filter.im);
}
} // namespace vorlan
