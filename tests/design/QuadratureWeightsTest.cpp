#include "DesignFixtures.h"

#include "design/QuadratureWeights.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
std::vector<UnitVector> vectorsOf(const std::vector<Direction>& directions)
{
    std::vector<UnitVector> out;
    for (const Direction& d : directions)
        out.push_back(unitVector(d.azimuthDeg, d.elevationDeg));
    return out;
}

/** Rings every 10 deg of elevation from lowestDeg to 80, about 5 deg apart along each ring, and
    the pole. */
std::vector<Direction> ringGrid(int lowestDeg)
{
    std::vector<Direction> out;
    for (int el = lowestDeg; el <= 80; el += 10)
    {
        const int count = static_cast<int>(std::lround(72.0 * std::cos(el * pi / 180.0)));
        for (int i = 0; i < count; ++i)
            out.push_back({ 360.0 * i / count, static_cast<double>(el) });
    }
    out.push_back({ 0.0, 90.0 });
    return out;
}

double ringWeight(const std::vector<Direction>& grid, const std::vector<double>& weights, double elevation)
{
    double sum = 0.0;
    for (std::size_t m = 0; m < grid.size(); ++m)
        if (grid[m].elevationDeg == elevation)
            sum += weights[m];
    return sum;
}

/** The solid angle of the band of elevations [low, high] degrees. */
double bandArea(double low, double high)
{
    return 2.0 * pi * (std::sin(high * pi / 180.0) - std::sin(low * pi / 180.0));
}
} // namespace

TEST(QuadratureWeights, EvenFullGridGetsEqualWeightsSummingToTheSphere)
{
    const auto directions = fibonacciDirections(800);
    const QuadratureWeights q(vectorsOf(directions));
    const double sum = std::accumulate(q.weights().begin(), q.weights().end(), 0.0);
    EXPECT_NEAR(sum, 4.0 * pi, 0.01 * 4.0 * pi);
    EXPECT_GT(q.coveredFraction(), 0.995);
    // Cells of an even grid are nearly equal; counting lattice points adds a few percent.
    const double equal = 4.0 * pi / 800;
    double squares = 0.0;
    for (double w : q.weights())
    {
        EXPECT_NEAR(w, equal, 0.25 * equal);
        squares += (w - equal) * (w - equal);
    }
    EXPECT_LT(std::sqrt(squares / 800) / equal, 0.08);
}

TEST(QuadratureWeights, RingGridCellsFollowTheirBands)
{
    const auto grid = ringGrid(-80);
    const QuadratureWeights q(vectorsOf(grid));
    for (int el = -70; el <= 70; el += 10)
        EXPECT_NEAR(ringWeight(grid, q.weights(), el) / bandArea(el - 5, el + 5), 1.0, 0.05) << "ring " << el;
}

TEST(QuadratureWeights, EdgeOfAHoleStandsForItsOwnBandNotTheMissingCap)
{
    // Nothing below -40 deg, as in sets measured from a floor stand.
    const auto grid = ringGrid(-40);
    const QuadratureWeights q(vectorsOf(grid));
    const double edge = ringWeight(grid, q.weights(), -40.0);
    const double ownBand = bandArea(-45.0, -35.0);
    const double missingCap = bandArea(-90.0, -45.0);
    EXPECT_GT(edge, 0.9 * ownBand);
    EXPECT_LT(edge, 1.6 * ownBand) << "the missing cap is " << missingCap / ownBand << " times the ring's band";
    // The neighbouring ring is unaffected.
    EXPECT_NEAR(ringWeight(grid, q.weights(), -30.0) / bandArea(-35.0, -25.0), 1.0, 0.05);
    // Covered: the sphere down to about -45 deg, give or take the edge ring's overhang.
    const double coveredDown45 = bandArea(-45.0, 90.0) / (4.0 * pi);
    EXPECT_GT(q.coveredFraction(), 0.98 * coveredDown45);
    EXPECT_LT(q.coveredFraction(), 1.05 * coveredDown45);
}

TEST(QuadratureWeights, RepeatedDirectionsShareTheirCell)
{
    auto directions = fibonacciDirections(200);
    const QuadratureWeights single(vectorsOf(directions));
    directions.push_back(directions[17]);
    const QuadratureWeights twice(vectorsOf(directions));
    EXPECT_EQ(twice.distinctDirections(), 200);
    EXPECT_NEAR(twice.weights()[17], 0.5 * single.weights()[17], 1e-12);
    EXPECT_NEAR(twice.weights()[200], 0.5 * single.weights()[17], 1e-12);
}
