/*
 * Keeps, for every band, a one-pole time-smoothed 4x4 covariance of the W, X, Y, Z spectra and
 * turns any such covariance into energy, diffuseness and direction. The constructor derives each
 * band's smoothing factor, update folds one frame's summed outer products into the smoothed
 * matrices, and estimateOf reads only the diagonal and the W column. reset clears the matrices but
 * keeps the factors.
 */
#include "FieldAnalysis.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double tiny = 1e-30;
const double sqrt2 = std::sqrt(2.0);
} // namespace

FieldAnalysis::FieldAnalysis(const BandLayout& layout)
    : bands(layout), keep(static_cast<std::size_t>(layout.bands())), smoothed(static_cast<std::size_t>(layout.bands()))
{
    // binHz times frameSamples is the sample rate, so this is the hop's duration; keep = exp(-hop
    // / tau), e.g. a 10 ms hop with tau 0.1 s keeps about 0.905 of the past.
    const double hopSeconds = layout.hopSamples() / (layout.binHz() * layout.frameSamples());
    for (int b = 0; b < layout.bands(); ++b)
        keep[static_cast<std::size_t>(b)] = std::exp(-hopSeconds / layout.smoothingSeconds(b));
}

void FieldAnalysis::reset() noexcept
{
    std::fill(smoothed.begin(), smoothed.end(), InputCovariance {});
}

void FieldAnalysis::update(const std::complex<float>* const* spectra) noexcept
{
    for (int b = 0; b < bands.bands(); ++b)
    {
        // Upper triangle of the band's summed outer products, in single precision per bin.
        std::array<std::complex<float>, numMixInputs * numMixInputs> sum {};
        // Bins are summed, not averaged, so wider bands hold larger values.
        for (int k = bands.firstBin(b); k < bands.endBin(b); ++k)
            for (int i = 0; i < numMixInputs; ++i)
            {
                const std::complex<float> xi = spectra[i][k];
                for (int j = i; j < numMixInputs; ++j)
                    sum[static_cast<std::size_t>(i * numMixInputs + j)] += xi * std::conj(spectra[j][k]);
            }
        auto& c = smoothed[static_cast<std::size_t>(b)];
        // past + now = 1, so a steady input settles at its band sum.
        const double past = keep[static_cast<std::size_t>(b)], now = 1.0 - past;
        for (int i = 0; i < numMixInputs; ++i)
            for (int j = i; j < numMixInputs; ++j)
            {
                c(i, j) = past * c(i, j) + now * ComplexD(sum[static_cast<std::size_t>(i * numMixInputs + j)]);
                // Mirroring the conjugate keeps every smoothed matrix Hermitian, though only the
                // upper triangle is summed.
                c(j, i) = std::conj(c(i, j));
            }
    }
}

TileEstimate FieldAnalysis::estimateOf(const InputCovariance& c) noexcept
{
    TileEstimate estimate;
    const double pressurePower = 2.0 * c(0, 0).real();
    estimate.energy = 0.5 * (pressurePower + c(1, 1).real() + c(2, 2).real() + c(3, 3).real());
    // I = Re(p* v) with p = sqrt(2) W: the covariance entry c(v, W) = E[v W*].
    const UnitVector intensity { sqrt2 * c(1, 0).real(), sqrt2 * c(2, 0).real(), sqrt2 * c(3, 0).real() };
    const double size = std::sqrt(intensity[0] * intensity[0] + intensity[1] * intensity[1] + intensity[2] * intensity[2]);
    // Silence keeps the defaults: diffuseness 1, direction front.
    if (estimate.energy <= tiny)
        return estimate;
    // The clamp holds diffuseness within [0, 1].
    estimate.diffuseness = std::clamp(1.0 - size / estimate.energy, 0.0, 1.0);
    if (size > tiny)
        estimate.direction = { intensity[0] / size, intensity[1] / size, intensity[2] / size };
    return estimate;
}
} // namespace vorlan
