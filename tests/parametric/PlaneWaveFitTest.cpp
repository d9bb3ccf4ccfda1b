// The two-plane-wave model per band, as the renderer fits it to the smoothed covariances of
// noise fields (W at the FuMa scale): two uncorrelated sources keep their own directions and powers,
// a lone plane wave stays one direction, and an isotropic field stays diffuse.

#include "ParametricFixtures.h"
#include "parametric/PlaneWaveFit.h"

#include <gtest/gtest.h>

namespace vorlan::test
{
namespace
{
constexpr int rate = 48000;
// The fit looks at the last frame: long enough after the start for the slowest smoothing.
constexpr int fieldSamples = rate;
// The lowest bins hold a few dozen snapshots per second: too few for a share within these tolerances.
constexpr double lowestCheckedHz = 100.0;

struct FittedBand
{
    FieldModel model;
    double energy;
    double centreHz;
};

std::vector<FittedBand> fit(const BFormat& field)
{
    static const HrirSet set = sphericalHeadSet(fibonacciDirections(100), rate);
    ParametricCore core(rate, set, 1.0);
    renderAll(core, field, 512);
    std::vector<FittedBand> bands;
    for (int b = 0; b < core.bands().bands(); ++b)
        if (core.bands().centreHz(b) >= lowestCheckedHz)
        {
            bands.push_back({ core.fieldModel(b), core.fieldAnalysis().estimate(b).energy, core.bands().centreHz(b) });
        }
    return bands;
}

Signal scaled(Signal s, double gain)
{
    for (float& x : s)
        x *= static_cast<float>(gain);
    return s;
}

struct PairCase
{
    Direction first, second;
    double secondLevelDb;
};

TEST(PlaneWaveFit, TwoUncorrelatedWavesKeepTheirDirectionsAndPowers)
{
    // Apart by 20 to 120 degrees, in front, to the side, behind, off the horizontal plane.
    const std::vector<PairCase> cases { { { 30, 0 }, { 300, 0 }, 0.0 },
                                        { { 0, 0 }, { 90, 0 }, 0.0 },
                                        { { 45, 20 }, { 340, -10 }, 0.0 },
                                        { { 150, 0 }, { 250, 30 }, -6.0 },
                                        { { 10, 0 }, { 350, 0 }, 0.0 } };
    for (const PairCase& c : cases)
    {
        const double secondPower = std::pow(10.0, c.secondLevelDb / 10.0);
        const std::array<double, 2> expectedShare { 1.0 / (1.0 + secondPower), secondPower / (1.0 + secondPower) };
        const std::array<UnitVector, 2> truth { unitVector(c.first.azimuthDeg, c.first.elevationDeg),
                                                unitVector(c.second.azimuthDeg, c.second.elevationDeg) };
        BFormat field;
        addPlaneWave(field, whiteNoise(fieldSamples, 1), c.first);
        addPlaneWave(field, scaled(whiteNoise(fieldSamples, 2), std::sqrt(secondPower)), c.second);
        std::array<double, 2> meanShare {};
        double meanDiffuse = 0.0;
        const auto bands = fit(field);
        for (const FittedBand& band : bands)
        {
            const std::string where = "sources at " + std::to_string(c.first.azimuthDeg) + "/" + std::to_string(c.first.elevationDeg) + " and "
                                    + std::to_string(c.second.azimuthDeg) + "/" + std::to_string(c.second.elevationDeg) + ", band at "
                                    + std::to_string(band.centreHz) + " Hz";
            ASSERT_EQ(band.model.waves, 2) << where;
            // Which estimate is which source: the nearer to the first.
            const std::size_t first = angleBetweenDeg(band.model.directions[0], truth[0]) <= angleBetweenDeg(band.model.directions[1], truth[0]) ? 0 : 1;
            for (std::size_t n = 0; n < 2; ++n)
            {
                const std::size_t estimate = n == 0 ? first : 1 - first;
                EXPECT_LT(angleBetweenDeg(band.model.directions[estimate], truth[n]), 1.0) << where << ", source " << n;
                const double share = band.model.powers[estimate] / band.energy;
                EXPECT_NEAR(share, expectedShare[n], 0.15) << where << ", source " << n;
                meanShare[n] += share / static_cast<double>(bands.size());
            }
            // The sources' chance correlation over the smoothing is no part of either wave's power,
            // and some of it lands in the isotropic part.
            EXPECT_LT(band.model.diffusePower / band.energy, 0.15) << where;
            meanDiffuse += band.model.diffusePower / band.energy / static_cast<double>(bands.size());
        }
        EXPECT_LT(meanDiffuse, 0.03) << "sources at " << c.first.azimuthDeg << " and " << c.second.azimuthDeg << ", mean over bands";
        for (std::size_t n = 0; n < 2; ++n)
            EXPECT_NEAR(meanShare[n], expectedShare[n], 0.03) << "sources at " << c.first.azimuthDeg << " and " << c.second.azimuthDeg << ", source " << n << ", mean over bands";
    }
}

TEST(PlaneWaveFit, LonePlaneWaveStaysOneDirection)
{
    const std::vector<Direction> directions { { 0, 0 }, { 90, 0 }, { 200, 30 }, { 315, -45 }, { 45, 75 } };
    for (const Direction& d : directions)
    {
        BFormat field;
        addPlaneWave(field, whiteNoise(fieldSamples, 1), d);
        for (const FittedBand& band : fit(field))
        {
            const FieldModel& m = band.model;
            const std::size_t strongest = m.waves == 2 && m.powers[1] > m.powers[0] ? 1 : 0;
            const std::string where = "azimuth " + std::to_string(d.azimuthDeg) + " elevation " + std::to_string(d.elevationDeg) + ", band at " + std::to_string(band.centreHz) + " Hz";
            EXPECT_LT(angleBetweenDeg(m.directions[strongest], unitVector(d.azimuthDeg, d.elevationDeg)), 1.0) << where;
            EXPECT_GT(m.powers[strongest] / band.energy, 0.99) << where;
        }
    }
}

TEST(PlaneWaveFit, IsotropicShareStaysDiffuse)
{
    // An isotropic field of 200 uncorrelated noises, alone and under a plane wave from 60
    // degrees. Averaged over about 20 snapshots the field's covariance is not exactly isotropic,
    // and the waves take the part of it that looks directional: the diffuse share lies that much
    // below the truth where the field is diffuse.
    const BFormat diffuse = isotropicField(200, fieldSamples, 100);
    const Signal source = whiteNoise(fieldSamples, 2);
    for (const double directShare : { 0.0, 0.5, 0.8 })
    {
        BFormat field = diffuse;
        for (auto& channel : field)
            channel = scaled(channel, std::sqrt(1.0 - directShare));
        addPlaneWave(field, scaled(source, std::sqrt(directShare)), { 60, 0 });
        const auto bands = fit(field);
        double meanDiffuse = 0.0;
        for (const FittedBand& band : bands)
            meanDiffuse += band.model.diffusePower / band.energy / static_cast<double>(bands.size());
        EXPECT_NEAR(meanDiffuse, 1.0 - directShare, 0.15) << "direct share " << directShare;
    }
}
} // namespace
} // namespace vorlan::test
