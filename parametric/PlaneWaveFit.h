#pragma once

#include "CovarianceMixing.h"
#include "FieldAnalysis.h"
#include "design/QuadratureWeights.h"

#include <array>
#include <vector>

namespace vorlan
{
/** A band's field as at most two plane waves and an isotropic diffuse part. */
struct FieldModel
{
    int waves = 0;                                 // how many of the directions and powers hold
    std::array<UnitVector, 2> directions {};       // x front, y left, z up
    std::array<double, 2> powers {};               // each wave's |s|^2, on the band's summed-power scale
    double diffusePower = 0.0;                     // the isotropic part's pressure power, same scale
};

/** Fits two uncorrelated plane waves and an isotropic field to a band's input covariance, so
    that two sources sounding at once in one band each keep their own direction, where the
    intensity of the one-direction model points between them and leaves the rest diffuse.

    In the pressure-velocity scaling (p = sqrt(2) W, as FieldAnalysis), a plane wave from u has
    the steering vector a(u) = [1, u] and an isotropic field the covariance pd D with
    D = diag(1, 1/3, 1/3, 1/3), so Re(C) = p1 a1 a1^T + p2 a2 a2^T + pd D. Whitened by D, the
    steering vectors become b = [1, sqrt(3) u] and the diffuse part pd I: the two leading
    eigenvectors E of the whitened covariance span b1 and b2, whatever pd is. Each band tracks
    that span by orthogonal iteration, a few steps per frame from the last frame's pair: the
    covariance is smoothed over several frames, so the pair stays converged at a fraction of the
    cost of a full eigendecomposition (its accuracy improves by the ratio of the third to the
    second eigenvalue per step, at once where the field is two waves alone, and where it is
    near one, the waves are as uncertain as the span). A vector E c of
    that span is a steering vector where b^T K b = 0, K = diag(-3, 1, 1, 1) (|u| = 1): a 2x2
    quadratic form in c, whose two null lines give the two directions in closed form. The
    powers follow by least squares on the whitened covariance, none negative (every subset
    of the three parts tried).

    Two directions close together leave the waves' powers ill-determined, but then one of them
    alone with the isotropic part fits as well and is among the subsets tried. The one-direction
    model (FieldAnalysis's intensity and diffuseness) is kept where the quadratic has no real
    null line (the field is not two plane waves in isotropic sound: its leading pair of
    eigenvectors holds no direction) or where it leaves the smaller residual. Wait-free,
    allocation-free. */
class PlaneWaveFit
{
public:
    explicit PlaneWaveFit(int bands);

    void reset() noexcept;

    /** The model of a band's smoothed covariance (W at the FuMa scale), once per frame: moves
        the band's tracked pair of leading eigenvectors on by iterationsPerFrame steps. */
    FieldModel update(int band, const InputCovariance& covariance) noexcept;

    /** The one-direction model of an intensity estimate. */
    static FieldModel oneWave(const TileEstimate& estimate) noexcept;

    static constexpr int iterationsPerFrame = 1;

private:
    std::vector<std::array<std::array<double, numMixInputs>, 2>> pairs;  // [band]: orthonormal, whitened coordinates
};
} // namespace vorlan
