#include "QuadratureWeights.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double degreesToRadians = pi / 180.0;
// Lattice points per measured direction: enough that a cell's count is a few percent exact.
constexpr int latticePointsPerDirection = 32;
constexpr int minLatticePoints = 20000;
constexpr int maxLatticePoints = 100000;
// Neighbours whose mean distance bounds a cell: the four sides of a grid's cell.
constexpr int cellNeighbours = 4;
// Directions closer than this (radians, about 0.006 deg) are one direction measured twice.
constexpr double coincidentAngle = 1e-4;

double dot(const UnitVector& a, const UnitVector& b) noexcept
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double angleOfDot(double cosine) noexcept
{
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

std::vector<UnitVector> fibonacciLattice(int count)
{
    std::vector<UnitVector> points(static_cast<std::size_t>(count));
    const double goldenAngle = pi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i)
    {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        const double phi = goldenAngle * (i + 0.5);
        points[static_cast<std::size_t>(i)] = { r * std::cos(phi), r * std::sin(phi), z };
    }
    return points;
}

double elevationOf(const UnitVector& v) noexcept
{
    return std::asin(std::clamp(v[2], -1.0, 1.0));
}
} // namespace

UnitVector unitVector(double azimuthDeg, double elevationDeg) noexcept
{
    const double az = azimuthDeg * degreesToRadians, el = elevationDeg * degreesToRadians;
    return { std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el) };
}

QuadratureWeights::QuadratureWeights(const std::vector<UnitVector>& directions)
    : solidAngles(directions.size(), 0.0)
{
    const std::size_t count = directions.size();
    if (count == 0)
        return;

    // Each direction's representative: the first direction it coincides with.
    const double coincidentDot = std::cos(coincidentAngle);
    std::vector<std::size_t> owner(count);
    std::vector<std::size_t> unique;
    for (std::size_t i = 0; i < count; ++i)
    {
        owner[i] = i;
        for (std::size_t u : unique)
            if (dot(directions[i], directions[u]) > coincidentDot)
            {
                owner[i] = u;
                break;
            }
        if (owner[i] == i)
            unique.push_back(i);
    }
    distinct = static_cast<int>(unique.size());

    // Cell radius: the mean distance to the nearest few distinct directions. On a grid whose
    // spacing differs along and across its rings (5 deg along, 10 deg across), the nearest
    // neighbour alone would cut the corners off the cells.
    std::vector<std::array<double, cellNeighbours>> nearestDots(count);
    for (auto& dots : nearestDots)
        dots.fill(-1.0);
    auto keep = [](std::array<double, cellNeighbours>& dots, double d) {
        if (d <= dots.back())
            return;
        std::size_t i = dots.size() - 1;
        for (; i > 0 && dots[i - 1] < d; --i)
            dots[i] = dots[i - 1];
        dots[i] = d;
    };
    for (std::size_t a = 0; a < unique.size(); ++a)
        for (std::size_t b = a + 1; b < unique.size(); ++b)
        {
            const double d = dot(directions[unique[a]], directions[unique[b]]);
            keep(nearestDots[unique[a]], d);
            keep(nearestDots[unique[b]], d);
        }
    std::vector<double> radius(count, 0.0);
    for (std::size_t u : unique)
    {
        for (double d : nearestDots[u])
            radius[u] += angleOfDot(d);
        radius[u] /= cellNeighbours;
    }
    const double searchRadius = *std::max_element(radius.begin(), radius.end());

    // Sorted by elevation, so a lattice point only looks at directions within the largest
    // cell radius of its own elevation.
    std::vector<std::size_t> byElevation = unique;
    std::vector<double> elevations(count);
    for (std::size_t u : unique)
        elevations[u] = elevationOf(directions[u]);
    std::sort(byElevation.begin(), byElevation.end(), [&](std::size_t a, std::size_t b) { return elevations[a] < elevations[b]; });
    std::vector<double> sortedElevations(byElevation.size());
    std::vector<UnitVector> sortedDirections(byElevation.size());
    for (std::size_t i = 0; i < byElevation.size(); ++i)
    {
        sortedElevations[i] = elevations[byElevation[i]];
        sortedDirections[i] = directions[byElevation[i]];
    }

    const int latticeCount = std::clamp(latticePointsPerDirection * distinct, minLatticePoints, maxLatticePoints);
    std::vector<int> cellCounts(count, 0);
    int coveredPoints = 0;
    for (const UnitVector& point : fibonacciLattice(latticeCount))
    {
        const double elevation = elevationOf(point);
        const auto first = static_cast<std::size_t>(std::lower_bound(sortedElevations.begin(), sortedElevations.end(), elevation - searchRadius) - sortedElevations.begin());
        const auto last = static_cast<std::size_t>(std::upper_bound(sortedElevations.begin() + static_cast<std::ptrdiff_t>(first), sortedElevations.end(), elevation + searchRadius) - sortedElevations.begin());
        double bestDot = -2.0;
        std::size_t nearest = last;
        for (std::size_t i = first; i < last; ++i)
        {
            const double d = dot(point, sortedDirections[i]);
            if (d > bestDot)
            {
                bestDot = d;
                nearest = i;
            }
        }
        const std::size_t best = nearest < last ? byElevation[nearest] : count;
        if (best < count && angleOfDot(bestDot) <= radius[best])
        {
            ++cellCounts[best];
            ++coveredPoints;
        }
    }

    const double pointSolidAngle = 4.0 * pi / latticeCount;
    std::vector<int> sharing(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        ++sharing[owner[i]];
    for (std::size_t i = 0; i < count; ++i)
        solidAngles[i] = cellCounts[owner[i]] * pointSolidAngle / sharing[owner[i]];
    covered = static_cast<double>(coveredPoints) / latticeCount;
}
} // namespace vorlan
