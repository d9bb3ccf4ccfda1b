#pragma once

#include "BandLayout.h"
#include "CovarianceMixing.h"
#include "design/QuadratureWeights.h"
#include "engine/HrirSet.h"

#include <vector>

namespace vorlan
{
/** The ear covariances the parametric renderer aims at, per band, from a measured set at its
    full resolution.

    Direct part: the HRTF pair of a direction, interpolated from the measured directions with
    the magnitudes and the interaural time kept apart: each ear's band magnitude and the
    direction's interaural delay in the band are averaged over the three nearest measured
    directions with inverse-square angular distance weights, and the cross term is
    |hL| |hR| exp(-i w itd) at the band's centre. The delay is the head's interaural phase delay
    in bands up to MeasuredSpectra::timeCueLowPassHz, where the ear follows the phase and a
    real head's phase is not one delay's (behind and below the ears it runs tens of
    microseconds from its mean), and above that the delay of the low-passed cross-correlation
    (MeasuredSpectra's), where the ear follows the envelopes. Interpolating
    the complex responses instead would cancel where the neighbours' phases differ and pull
    the level down between measurements. The nearest directions of each point of a regular
    grid (gridStepDeg) are found once here, so the audio thread only rounds the direction to
    the grid.

    Diffuse part: the set's diffuse-field covariance, sum over directions of w h h^H with the
    quadrature weights of the measured grid, per band.

    Level: both are diffuse-field equalised to the linear design's level, per band, as the
    design equalises the set: the gain that brings the diffuse field's mean ear power to
    diffuseFieldPower, held above min(DecoderDesign::equalisationHoldHz, 80 % of Nyquist), and
    at most DecoderDesign::maxBoostDb above the 1 kHz gain. Below the lowest band still within
    DecoderDesign::extensionDropDb of the 1 kHz band, where the measuring loudspeaker fell, each
    direction keeps that band's ear powers (the low-frequency extension of the linear design). So an isotropic field plays at the
    linear mode's level in both modes, and a plane wave plays the equalised measured HRTF.
    Allocates at construction only; everything else is allocation-free. */
class HrtfTargets
{
public:
    HrtfTargets(const HrirSet& set, const BandLayout& layout, double diffuseFieldPower);

    /** Whether the set had directions to render from. */
    bool usable() const noexcept { return numDirections > 0; }

    /** The ear covariance of a unit-energy plane wave from `direction` in a band. */
    EarCovariance direct(int band, const UnitVector& direction) const noexcept;

    /** The ear covariance of a unit-energy isotropic field in a band. */
    const EarCovariance& diffuse(int band) const noexcept { return diffuseCovariances[static_cast<std::size_t>(band)]; }

    static constexpr double gridStepDeg = 2.0;
    static constexpr int neighbours = 3;

private:
    struct Neighbours
    {
        std::array<int, neighbours> index {};
        std::array<float, neighbours> weight {};
    };

    void measure(const HrirSet& set, const BandLayout& layout, double diffuseFieldPower);
    void buildGrid(const std::vector<UnitVector>& directions);
    const Neighbours& neighboursOf(const UnitVector& direction) const noexcept;

    int numDirections = 0;
    int numBands = 0;
    std::vector<float> magnitudes;          // [direction][band][ear], equalised
    std::vector<float> interauralSeconds;   // [direction][band], left ear's delay minus right's
    std::vector<double> radiansPerSecond;   // [band], at its centre
    std::vector<EarCovariance> diffuseCovariances;  // [band], equalised
    int gridRows = 0;
    int gridColumns = 0;
    std::vector<Neighbours> grid;           // [row: elevation from -90][column: azimuth from 0]
};
} // namespace vorlan
