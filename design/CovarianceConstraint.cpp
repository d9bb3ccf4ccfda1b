/*
 * Computes, per frequency, the 2x2 ear mix that makes a rendered covariance equal a target one
 * while staying nearest a wanted rendering. mixing factors both covariances with hermitianRoot,
 * which is built on the closed-form eigen decomposition of hermitianEigen, then picks the rotation
 * between them with unitaryPolarFactor.
 */
#include "CovarianceConstraint.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
/** A Hermitian matrix's eigenvectors (as the columns of a unitary matrix) and eigenvalues,
    the larger first. */
struct Eigen
{
    EarMatrix vectors;
    std::array<double, 2> values {};
};

Eigen hermitianEigen(const EarMatrix& h) noexcept
{
    const double a = h(0, 0).real(), d = h(1, 1).real();
    const Complex b = h(0, 1);
    const double mean = 0.5 * (a + d);
    // Eigenvalues in closed form: mean plus or minus spread, so values[0] >= values[1].
    const double spread = std::sqrt(0.25 * (a - d) * (a - d) + std::norm(b));
    Eigen e;
    e.values = { mean + spread, mean - spread };
    const double offset = e.values[0] - a;
    const double norm = std::sqrt(std::norm(b) + offset * offset);
    // With b negligible the eigenvector degenerates; a = 1, d = 3, b = 0 yields values {3, 1} and
    // swapped unit columns.
    if (norm <= 1e-300 || std::abs(b) <= 1e-15 * (std::abs(a) + std::abs(d)))
    {
        // Already diagonal: the larger diagonal entry comes first.
        const bool swap = d > a;
        e.values = { std::max(a, d), std::min(a, d) };
        e.vectors(0, 0) = e.vectors(1, 1) = swap ? 0.0 : 1.0;
        e.vectors(0, 1) = e.vectors(1, 0) = swap ? 1.0 : 0.0;
        return e;
    }
    // Column 0, (b, lambda1 - a), solves the first row of (h - lambda1 I) v = 0; column 1 is
    // orthogonal to it, which makes the matrix unitary.
    e.vectors(0, 0) = b / norm;
    e.vectors(1, 0) = offset / norm;
    e.vectors(0, 1) = -offset / norm;
    e.vectors(1, 1) = std::conj(b) / norm;
    return e;
}

EarMatrix diagonal(double first, double second) noexcept
{
    EarMatrix m;
    m(0, 0) = first;
    m(1, 1) = second;
    return m;
}

/** A matrix square root K with K K^H = h, and the inverse of K with the smaller eigenvalue
    floored at `floor` times the larger. */
struct Root
{
    EarMatrix root;
    EarMatrix inverse;
};

Root hermitianRoot(const EarMatrix& h, double floor) noexcept
{
    const Eigen e = hermitianEigen(h);
    const double larger = std::max(e.values[0], 0.0);
    const double smaller = std::max(e.values[1], 0.0);
    // Eigenvalues 1 and 1e-6 with floor 1e-3 give an inverse gain near 31.6 in the weak direction,
    // not 1000.
    const double floored = std::max(smaller, floor * larger);
    Root r;
    // The root keeps the unfloored eigenvalues so root root^H reproduces h; only the inverse is
    // floored.
    r.root = e.vectors * diagonal(std::sqrt(larger), std::sqrt(smaller));
    r.inverse = diagonal(larger > 0.0 ? 1.0 / std::sqrt(larger) : 0.0, floored > 0.0 ? 1.0 / std::sqrt(floored) : 0.0)
              * adjoint(e.vectors);
    return r;
}

/** The unitary polar factor of z: z (z^H z)^-1/2. */
EarMatrix unitaryPolarFactor(const EarMatrix& z) noexcept
{
    const Eigen e = hermitianEigen(adjoint(z) * z);
    const double larger = std::max(e.values[0], 0.0);
    // A zero z returns the identity; flooring the smaller eigenvalue keeps the inverse root
    // finite.
    if (larger <= 0.0)
        return diagonal(1.0, 1.0);
    const double smaller = std::max(e.values[1], 1e-12 * larger);
    const EarMatrix inverseRoot = e.vectors * diagonal(1.0 / std::sqrt(larger), 1.0 / std::sqrt(smaller)) * adjoint(e.vectors);
    return z * inverseRoot;
}
} // namespace

EarMatrix operator*(const EarMatrix& a, const EarMatrix& b) noexcept
{
    EarMatrix c;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            c(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j);
    return c;
}

EarMatrix adjoint(const EarMatrix& a) noexcept
{
    EarMatrix c;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            c(i, j) = std::conj(a(j, i));
    return c;
}

EarMatrix CovarianceConstraint::mixing(const EarMatrix& rendered, const EarMatrix& target, const EarMatrix& renderedToWanted) noexcept
{
    const Root x = hermitianRoot(rendered, eigenvalueFloor);
    // Only the target's root is used, so it needs no floor.
    const Root y = hermitianRoot(target, 0.0);
    const EarMatrix p = unitaryPolarFactor(adjoint(x.inverse * renderedToWanted * y.root));
    return y.root * p * x.inverse;
}

EarMatrix CovarianceConstraint::mixing(const EarMatrix& rendered, const EarMatrix& target) noexcept
{
    return mixing(rendered, target, rendered);
}
} // namespace vorlan
