#pragma once

#include <array>
#include <vector>

namespace vorlan
{
using UnitVector = std::array<double, 3>;  // x front, y left, z up

/** The unit vector of a direction given as azimuth (degrees counter-clockwise from the front)
    and elevation (degrees upward). */
UnitVector unitVector(double azimuthDeg, double elevationDeg) noexcept;

/** Quadrature weights of a measurement grid: the solid angle each measured direction stands
    for, so that sums over the grid approximate integrals over the part of the sphere it covers.

    Each direction owns the points of the sphere nearer to it than to any other (its spherical
    Voronoi cell), estimated by counting the points of a dense, even Fibonacci lattice. A cell is
    cut at the direction's mean distance to its four nearest neighbours: a point farther from
    every measurement than the measurements are from each other lies in a gap the set did not
    measure, and stays uncovered. In a regular grid the whole cell lies within that distance
    (its corners are half a diagonal away), so full grids lose nothing; but the ring at the
    edge of a hole (a set measured only down to -40 deg) stands for less than one grid spacing
    beyond itself, not for the whole missing cap. Coincident directions
    (repeated measurements) share their cell. Allocates; never on the audio thread. */
class QuadratureWeights
{
public:
    explicit QuadratureWeights(const std::vector<UnitVector>& directions);

    /** Steradians per direction; zero sum when nothing is covered. */
    const std::vector<double>& weights() const noexcept { return solidAngles; }

    /** The part of the sphere the grid covers, 0..1. */
    double coveredFraction() const noexcept { return covered; }

    /** Directions that are not repeats of an earlier one. */
    int distinctDirections() const noexcept { return distinct; }

private:
    std::vector<double> solidAngles;
    double covered = 0.0;
    int distinct = 0;
};
} // namespace vorlan
