// The analysis per band: a plane wave is not diffuse and comes from where it was encoded (W at
// the FuMa scale), an isotropic field is diffuse, and a mixture lies between by its energies.

#include "ParametricFixtures.h"

#include <gtest/gtest.h>

namespace vorlan::test
{
namespace
{
constexpr int rate = 48000;
// The analysis looks at the last frame: long enough after the start for the slowest smoothing.
constexpr int fieldSamples = rate;

struct Tiles
{
    std::vector<TileEstimate> estimates;
    std::vector<double> centreHz;
};

Tiles analyse(const BFormat& field, const HrirSet& set)
{
    ParametricCore core(rate, set, 1.0);
    renderAll(core, field, 512);
    Tiles t;
    for (int b = 0; b < core.bands().bands(); ++b)
    {
        t.estimates.push_back(core.fieldAnalysis().estimate(b));
        t.centreHz.push_back(core.bands().centreHz(b));
    }
    return t;
}

const HrirSet& headSet()
{
    static const HrirSet set = sphericalHeadSet(fibonacciDirections(100), rate);
    return set;
}

TEST(FieldAnalysis, PlaneWaveIsDirectAndPointsToItsSourceInEveryBand)
{
    const std::vector<Direction> directions { { 0, 0 }, { 90, 0 }, { 200, 30 }, { 315, -45 }, { 45, 75 }, { 135, -10 } };
    for (const Direction& d : directions)
    {
        BFormat field;
        addPlaneWave(field, whiteNoise(fieldSamples, 1), d);
        const Tiles t = analyse(field, headSet());
        const UnitVector expected = unitVector(d.azimuthDeg, d.elevationDeg);
        for (std::size_t b = 0; b < t.estimates.size(); ++b)
        {
            EXPECT_LT(t.estimates[b].diffuseness, 0.01) << "azimuth " << d.azimuthDeg << " elevation " << d.elevationDeg << " band at " << t.centreHz[b] << " Hz";
            EXPECT_LT(angleBetweenDeg(t.estimates[b].direction, expected), 1.0) << "azimuth " << d.azimuthDeg << " elevation " << d.elevationDeg << " band at " << t.centreHz[b] << " Hz";
        }
    }
}

struct MixtureCase
{
    double directShare;  // of the pressure power
    double expectedDiffuseness;
    double tolerance;
};

TEST(FieldAnalysis, DiffusenessFollowsTheShareOfTheIsotropicField)
{
    // An isotropic field of 200 uncorrelated noises, alone and under a plane wave. Averaged
    // over about 20 snapshots (BandLayout::snapshotsPerEstimate) the intensity of an isotropic
    // field does not vanish but keeps about 1/sqrt(20) of the energy in random directions, so
    // the estimate lies that much below the truth where the field is diffuse.
    const std::vector<MixtureCase> cases { { 0.0, 1.0, 0.2 }, { 0.5, 0.5, 0.2 }, { 0.8, 0.2, 0.15 } };
    const BFormat diffuse = isotropicField(200, fieldSamples, 100);
    const Signal source = whiteNoise(fieldSamples, 2);
    for (const MixtureCase& c : cases)
    {
        BFormat field = diffuse;
        for (auto& channel : field)
            for (float& x : channel)
                x *= static_cast<float>(std::sqrt(1.0 - c.directShare));
        Signal scaled = source;
        for (float& x : scaled)
            x *= static_cast<float>(std::sqrt(c.directShare));
        addPlaneWave(field, scaled, { 60, 0 });
        const Tiles t = analyse(field, headSet());
        double sum = 0.0;
        int counted = 0;
        for (std::size_t b = 0; b < t.estimates.size(); ++b)
        {
            if (t.centreHz[b] < 100.0)
                continue;  // the lowest bins hold a few dozen snapshots per second
            EXPECT_NEAR(t.estimates[b].diffuseness, c.expectedDiffuseness, 2.0 * c.tolerance)
                << "direct share " << c.directShare << " band at " << t.centreHz[b] << " Hz";
            sum += t.estimates[b].diffuseness;
            ++counted;
        }
        EXPECT_NEAR(sum / counted, c.expectedDiffuseness, c.tolerance / 2.0) << "direct share " << c.directShare << ", mean over bands";
    }
}
} // namespace
} // namespace vorlan::test
