#include "PlaneWaveFit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlan
{
namespace
{
constexpr int size = numMixInputs;
using Vector4 = std::array<double, size>;
using Symmetric4 = std::array<Vector4, size>;
constexpr double tiny = 1e-30;
constexpr double shiftShare = 1e-6;  // of W's trace
constexpr double pivotFloor = 1e-12;  // relative to the system's largest entry
const double sqrt2 = std::sqrt(2.0);
const double sqrt3 = std::sqrt(3.0);
/** b^T K b = 0 for b = [1, sqrt(3) u] exactly when |u| = 1. */
constexpr Vector4 steeringSignature { -3.0, 1.0, 1.0, 1.0 };

/** Re(C) in the pressure-velocity scaling, whitened by the isotropic field's shape. */
Symmetric4 whitened(const InputCovariance& c) noexcept
{
    const Vector4 scale { sqrt2, sqrt3, sqrt3, sqrt3 };
    Symmetric4 w {};
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j)
            w[i][j] = scale[i] * scale[j] * 0.5 * (c(static_cast<int>(i), static_cast<int>(j)).real() + c(static_cast<int>(j), static_cast<int>(i)).real());
    return w;
}

Vector4 steering(const UnitVector& u) noexcept
{
    return { 1.0, sqrt3 * u[0], sqrt3 * u[1], sqrt3 * u[2] };
}

double dot(const Vector4& a, const Vector4& b) noexcept
{
    double sum = 0.0;
    for (std::size_t i = 0; i < size; ++i)
        sum += a[i] * b[i];
    return sum;
}

/** b^T W b. */
double along(const Vector4& b, const Symmetric4& w) noexcept
{
    double sum = 0.0;
    for (std::size_t i = 0; i < size; ++i)
        for (std::size_t j = 0; j < size; ++j)
            sum += b[i] * w[i][j] * b[j];
    return sum;
}

/** Moves an orthonormal pair one step of orthogonal iteration on (W + shift I): toward the
    span of W's two leading eigenvectors. The shift, small against W, keeps the pair independent
    where W has rank one, and changes no eigenvector. */
void iterate(const Symmetric4& w, double shift, std::array<Vector4, 2>& pair) noexcept
{
    for (std::size_t n = 0; n < 2; ++n)
    {
        Vector4 z {};
        for (std::size_t i = 0; i < size; ++i)
        {
            for (std::size_t j = 0; j < size; ++j)
                z[i] += w[i][j] * pair[n][j];
            z[i] += shift * pair[n][i];
        }
        if (n == 1)
        {
            const double along0 = dot(z, pair[0]);
            for (std::size_t i = 0; i < size; ++i)
                z[i] -= along0 * pair[0][i];
        }
        const double length = std::sqrt(dot(z, z));
        if (length <= tiny)
            return;
        for (std::size_t i = 0; i < size; ++i)
            pair[n][i] = z[i] / length;
    }
}

/** The two unit directions whose steering vectors lie in the span of e1 and e2, where the
    quadratic form of K on the span is indefinite; false where it is not. */
bool directionsInSpan(const Vector4& e1, const Vector4& e2, std::array<UnitVector, 2>& directions) noexcept
{
    double q11 = 0.0, q12 = 0.0, q22 = 0.0;
    for (std::size_t i = 0; i < size; ++i)
    {
        q11 += steeringSignature[i] * e1[i] * e1[i];
        q12 += steeringSignature[i] * e1[i] * e2[i];
        q22 += steeringSignature[i] * e2[i] * e2[i];
    }
    const double mean = 0.5 * (q11 + q22), radius = std::sqrt(0.25 * (q11 - q22) * (q11 - q22) + q12 * q12);
    const double positive = mean + radius, negative = mean - radius;
    if (!(positive > 0.0 && negative < 0.0))
        return false;
    // In the form's own axes r1 (positive) and r2 (negative), its null lines are
    // sqrt(-negative) r1 +- sqrt(positive) r2.
    const double angle = 0.5 * std::atan2(2.0 * q12, q11 - q22);
    const double r1[2] { std::cos(angle), std::sin(angle) }, r2[2] { -std::sin(angle), std::cos(angle) };
    for (std::size_t n = 0; n < 2; ++n)
    {
        const double sign = n == 0 ? 1.0 : -1.0;
        const double c1 = std::sqrt(-negative) * r1[0] + sign * std::sqrt(positive) * r2[0];
        const double c2 = std::sqrt(-negative) * r1[1] + sign * std::sqrt(positive) * r2[1];
        Vector4 b;
        for (std::size_t i = 0; i < size; ++i)
            b[i] = c1 * e1[i] + c2 * e2[i];
        const UnitVector u { b[1], b[2], b[3] };
        const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        if (length <= tiny)
            return false;
        // Divided by its length rather than sqrt(3) b[0]: equal on the null line, and the sign of
        // b[0] says which way the wave travels.
        const double towards = std::copysign(1.0 / length, b[0]);
        directions[n] = { u[0] * towards, u[1] * towards, u[2] * towards };
    }
    return true;
}

/** Least squares of W on a subset of the parts b1 b1^T, b2 b2^T and I, the normal equations
    solved by elimination with partial pivoting. */
struct PartFit
{
    std::array<double, 3> gram[3] {};  // Frobenius inner products of the parts
    std::array<double, 3> projection {};  // <part, W>
    double norm = 0.0;                 // <W, W>

    /** The residual <W - fit, W - fit> of the given powers. */
    double residual(const std::array<double, 3>& x) const noexcept
    {
        double r = norm;
        for (std::size_t i = 0; i < 3; ++i)
        {
            r -= 2.0 * x[i] * projection[i];
            for (std::size_t j = 0; j < 3; ++j)
                r += x[i] * gram[i][j] * x[j];
        }
        return r;
    }

    /** The least-squares powers of the parts in `mask` (others zero); false where one comes
        out negative or the parts are not independent. */
    bool solve(unsigned mask, std::array<double, 3>& x) const noexcept
    {
        std::array<std::size_t, 3> used {};
        std::size_t n = 0;
        for (std::size_t i = 0; i < 3; ++i)
            if ((mask >> i) & 1u)
                used[n++] = i;
        double m[3][4] {};
        double largest = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            for (std::size_t j = 0; j < n; ++j)
            {
                m[i][j] = gram[used[i]][used[j]];
                largest = std::max(largest, std::fabs(m[i][j]));
            }
            m[i][3] = projection[used[i]];
        }
        for (std::size_t col = 0; col < n; ++col)
        {
            std::size_t pivot = col;
            for (std::size_t row = col + 1; row < n; ++row)
                if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                    pivot = row;
            if (std::fabs(m[pivot][col]) <= pivotFloor * largest)
                return false;
            std::swap(m[col], m[pivot]);
            for (std::size_t row = 0; row < n; ++row)
                if (row != col)
                {
                    const double f = m[row][col] / m[col][col];
                    for (std::size_t k = col; k < 4; ++k)
                        m[row][k] -= f * m[col][k];
                }
        }
        x = {};
        for (std::size_t i = 0; i < n; ++i)
        {
            x[used[i]] = m[i][3] / m[i][i];
            if (x[used[i]] < 0.0)
                return false;
        }
        return true;
    }
};
} // namespace

FieldModel PlaneWaveFit::oneWave(const TileEstimate& estimate) noexcept
{
    FieldModel model;
    model.waves = 1;
    model.directions[0] = estimate.direction;
    model.powers[0] = estimate.energy * (1.0 - estimate.diffuseness);
    model.diffusePower = estimate.energy * estimate.diffuseness;
    return model;
}

PlaneWaveFit::PlaneWaveFit(int bands) : pairs(static_cast<std::size_t>(bands))
{
    reset();
}

void PlaneWaveFit::reset() noexcept
{
    // Any start not orthogonal to the leading pair: every steering vector has a pressure part.
    for (auto& pair : pairs)
        pair = { Vector4 { 1.0, 0.0, 0.0, 0.0 }, Vector4 { 0.0, 0.6, 0.48, 0.64 } };
}

FieldModel PlaneWaveFit::update(int band, const InputCovariance& covariance) noexcept
{
    const FieldModel single = oneWave(FieldAnalysis::estimateOf(covariance));
    const Symmetric4 w = whitened(covariance);
    double trace = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < size; ++i)
    {
        trace += w[i][i];
        for (std::size_t j = 0; j < size; ++j)
            norm += w[i][j] * w[i][j];
    }
    if (trace <= tiny)
        return single;

    auto& pair = pairs[static_cast<std::size_t>(band)];
    for (int i = 0; i < iterationsPerFrame; ++i)
        iterate(w, shiftShare * trace, pair);
    std::array<UnitVector, 2> directions;
    if (!directionsInSpan(pair[0], pair[1], directions))
        return single;

    // Parts: the two waves' b b^T and the isotropic I, with |b|^2 = 4 and <b b^T, I> = |b|^2.
    const std::array<Vector4, 2> b { steering(directions[0]), steering(directions[1]) };
    PartFit fit;
    fit.norm = norm;
    const double cross = dot(b[0], b[1]);
    fit.gram[0] = { 16.0, cross * cross, 4.0 };
    fit.gram[1] = { cross * cross, 16.0, 4.0 };
    fit.gram[2] = { 4.0, 4.0, 4.0 };
    fit.projection = { along(b[0], w), along(b[1], w), trace };

    // Where the unconstrained fit has no negative power it is the best of all; otherwise the
    // best lies on a face of the constraints, one of the smaller subsets.
    constexpr unsigned allParts = 7u;
    std::array<double, 3> best {};
    const bool unconstrained = fit.solve(allParts, best);
    bool found = unconstrained;
    double bestResidual = found ? fit.residual(best) : 0.0;
    for (unsigned mask = 1; mask < allParts && !unconstrained; ++mask)
    {
        std::array<double, 3> x;
        if (!fit.solve(mask, x))
            continue;
        const double r = fit.residual(x);
        if (!found || r < bestResidual)
        {
            bestResidual = r;
            best = x;
            found = true;
        }
    }

    // The one-direction model's residual, with its own direction's part.
    const Vector4 bs = steering(single.directions[0]);
    const double ps = single.powers[0], pd = single.diffusePower;
    const double singleResidual = norm - 2.0 * (ps * along(bs, w) + pd * trace) + 16.0 * ps * ps + 8.0 * ps * pd + 4.0 * pd * pd;
    if (!found || bestResidual >= singleResidual)
        return single;

    FieldModel model;
    model.waves = 2;
    model.directions = directions;
    model.powers = { best[0], best[1] };
    model.diffusePower = best[2];
    return model;
}
} // namespace vorlan
