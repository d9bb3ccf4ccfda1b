#pragma once

#include "BandLayout.h"
#include "CovarianceMixing.h"
#include "design/QuadratureWeights.h"

#include <complex>
#include <vector>

namespace vorlan
{
/** What one band of the field holds: its energy, how diffuse it is and where its directional
    part comes from. */
struct TileEstimate
{
    double energy = 0.0;       // pressure power, on the band's summed-power scale
    double diffuseness = 1.0;  // 0 a single plane wave, 1 no net flow of energy
    UnitVector direction { 1.0, 0.0, 0.0 };  // x front, y left, z up; front when nothing flows
};

/** Per band of the short-time transform, the time-smoothed 4x4 covariance of W, X, Y, Z, and
    from it the direction of arrival and the diffuseness.

    With W at the FuMa scale (a plane wave s from d gives W = s / sqrt(2), (X, Y, Z) = s d), the
    pressure is p = sqrt(2) W and the velocity is (X, Y, Z). The active intensity
    I = Re(p* (X, Y, Z)) points toward the source with |I| = |s|^2, and the energy
    E = (|p|^2 + |X|^2 + |Y|^2 + |Z|^2) / 2 equals |s|^2 for a plane wave and the pressure
    power for an isotropic field, whose velocity carries as much power as its pressure. Both
    come from the smoothed covariance, so the diffuseness 1 - |<I>| / <E> and the direction
    <I> / |<I>| are averaged in time (BandLayout::smoothingSeconds) and over the band's bins.
    Allocates at construction only. */
class FieldAnalysis
{
public:
    explicit FieldAnalysis(const BandLayout& layout);

    void reset() noexcept;

    /** Adds one frame's spectra (W, X, Y, Z, BandLayout::bins() each). */
    void update(const std::complex<float>* const* spectra) noexcept;

    const InputCovariance& covariance(int band) const noexcept { return smoothed[static_cast<std::size_t>(band)]; }
    TileEstimate estimate(int band) const noexcept { return estimateOf(covariance(band)); }

    static TileEstimate estimateOf(const InputCovariance& covariance) noexcept;

private:
    const BandLayout& bands;
    std::vector<double> keep;              // per band, the one-pole's share of the past per frame
    std::vector<InputCovariance> smoothed; // per band
};
} // namespace vorlan
