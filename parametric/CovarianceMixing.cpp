/*
 * Solves for a 2x4 mixing matrix that turns inputs of covariance cx into two ear signals whose
 * covariance comes as close as it can to a target cy, while staying near a prototype mix q. solve
 * clips the target to its positive part, loads the input diagonal and factors it by Cholesky (Kx),
 * and takes the target's square root (Ky). It then forms A = Kx^H Q^H G Ky, where G rescales the
 * prototype toward the target's ear levels, and takes the unitary P nearest to A from its singular
 * vectors. The mix is Ky P Kx^-1; what it cannot reach is returned as a positive semi-definite
 * residual.
 */
#include "CovarianceMixing.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
// tiny keeps square roots and divisions off zero. singularRatio compares eigenvalues of A^H A, the
// squared singular values, against the largest one.
constexpr double tiny = 1e-30;
constexpr double singularRatio = 1e-12;

/** The lower Cholesky factor of a positive definite Hermitian matrix. */
InputCovariance choleskyLower(const InputCovariance& c) noexcept
{
    InputCovariance l;
    for (int j = 0; j < numMixInputs; ++j)
    {
        // Only the diagonal's real part and the lower triangle of c are read. The pivot is floored
        // at tiny, so a semi-definite input still gives a finite factor.
        double diagonal = c(j, j).real();
        for (int k = 0; k < j; ++k)
            diagonal -= std::norm(l(j, k));
        const double ljj = std::sqrt(std::max(diagonal, tiny));
        l(j, j) = ljj;
        for (int i = j + 1; i < numMixInputs; ++i)
        {
            ComplexD sum = c(i, j);
            for (int k = 0; k < j; ++k)
                sum -= l(i, k) * std::conj(l(j, k));
            l(i, j) = sum / ljj;
        }
    }
    return l;
}

/** Eigenvalues (descending) and unit eigenvectors of a 2x2 Hermitian matrix. */
struct EarEigen
{
    std::array<double, 2> values {};
    std::array<std::array<ComplexD, 2>, 2> vectors {};  // [which][component]
};

EarEigen eigenOf(const EarCovariance& c) noexcept
{
    const double a = c(0, 0).real(), b = c(1, 1).real();
    // Averaging c(0,1) with conj(c(1,0)) uses the Hermitian part even when the two off-diagonal
    // entries disagree slightly.
    const ComplexD off = 0.5 * (c(0, 1) + std::conj(c(1, 0)));
    const double mean = 0.5 * (a + b), half = 0.5 * (a - b);
    const double radius = std::sqrt(half * half + std::norm(off));
    EarEigen e;
    // For example, a = 3, b = 1 and off = 1 give mean 2, half 1 and radius sqrt(2), so the values
    // are 3.414 and 0.586.
    e.values = { mean + radius, mean - radius };
    if (std::abs(off) <= tiny * std::max(1.0, std::fabs(mean)) + tiny)
    {
        // Already diagonal: the larger diagonal entry's axis first.
        const bool firstLarger = a >= b;
        e.vectors[0] = { ComplexD(firstLarger ? 1.0 : 0.0), ComplexD(firstLarger ? 0.0 : 1.0) };
        e.vectors[1] = { ComplexD(firstLarger ? 0.0 : 1.0), ComplexD(firstLarger ? 1.0 : 0.0) };
        return e;
    }
    for (std::size_t k = 0; k < 2; ++k)
    {
        // (c - lambda I) v = 0 with v = (off, lambda - a).
        ComplexD v0 = off, v1 = e.values[k] - a;
        const double norm = std::sqrt(std::norm(v0) + std::norm(v1));
        e.vectors[k] = { v0 / norm, v1 / norm };
    }
    return e;
}

EarCovariance hermitianPart(const EarCovariance& c) noexcept
{
    EarCovariance h;
    h(0, 0) = c(0, 0).real();
    h(1, 1) = c(1, 1).real();
    h(0, 1) = 0.5 * (c(0, 1) + std::conj(c(1, 0)));
    h(1, 0) = std::conj(h(0, 1));
    return h;
}

EarCovariance prototypeCovariance(const InputMixing& q, const InputCovariance& cx) noexcept
{
    return CovarianceMixing::outputCovariance(q, cx);
}
} // namespace

EarCovariance CovarianceMixing::outputCovariance(const InputMixing& m, const InputCovariance& c) noexcept
{
    SmallMatrix<numMixOutputs, numMixInputs> mc;
    for (int i = 0; i < numMixOutputs; ++i)
        for (int j = 0; j < numMixInputs; ++j)
            for (int k = 0; k < numMixInputs; ++k)
                mc(i, j) += m(i, k) * c(k, j);
    EarCovariance out;
    for (int i = 0; i < numMixOutputs; ++i)
        for (int j = 0; j < numMixOutputs; ++j)
            for (int k = 0; k < numMixInputs; ++k)
                out(i, j) += mc(i, k) * std::conj(m(j, k));
    return out;
}

EarCovariance CovarianceMixing::squareRoot(const EarCovariance& c) noexcept
{
    // For a positive semi-definite 2x2 A: sqrt(A) = (A + sqrt(det A) I) / sqrt(tr A + 2 sqrt(det A)).
    const EarCovariance p = hermitianPart(c);
    // det is floored at 0 against rounding. For diag(4, 9): s = 6 and the denominator is sqrt(13 +
    // 12) = 5, so the root is diag(10/5, 15/5) = diag(2, 3).
    const double det = std::max(0.0, p(0, 0).real() * p(1, 1).real() - std::norm(p(0, 1)));
    const double s = std::sqrt(det);
    const double denominator = std::sqrt(std::max(0.0, p(0, 0).real() + p(1, 1).real() + 2.0 * s));
    EarCovariance root;
    // A zero trace and determinant mean a zero matrix, whose root is the default-constructed one.
    if (denominator <= tiny)
        return root;
    root(0, 0) = (p(0, 0).real() + s) / denominator;
    root(1, 1) = (p(1, 1).real() + s) / denominator;
    root(0, 1) = p(0, 1) / denominator;
    root(1, 0) = std::conj(root(0, 1));
    return root;
}

EarCovariance CovarianceMixing::positivePart(const EarCovariance& c) noexcept
{
    const EarCovariance h = hermitianPart(c);
    const EarEigen e = eigenOf(h);
    EarCovariance p;
    for (std::size_t k = 0; k < 2; ++k)
    {
        // Negative eigenvalues, which no mix can produce, are dropped.
        const double value = std::max(0.0, e.values[k]);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                p(i, j) += value * e.vectors[k][static_cast<std::size_t>(i)] * std::conj(e.vectors[k][static_cast<std::size_t>(j)]);
    }
    return p;
}

MixingSolution CovarianceMixing::solve(const InputCovariance& cx, const EarCovariance& cyIn, const InputMixing& q) noexcept
{
    MixingSolution solution;
    const EarCovariance cy = positivePart(cyIn);
    double trace = 0.0;
    for (int i = 0; i < numMixInputs; ++i)
        trace += cx(i, i).real();
    // With silent inputs no mix reaches anything, so the whole target becomes the residual and the
    // mixing is left as constructed.
    if (trace <= tiny)
    {
        solution.residual = cy;
        return solution;
    }

    InputCovariance loaded = cx;
    // Adds inputLoading times the mean input power to each diagonal entry. This keeps Kx well
    // conditioned when inputs are correlated or silent.
    for (int i = 0; i < numMixInputs; ++i)
        loaded(i, i) += inputLoading * trace / numMixInputs;
    const InputCovariance kx = choleskyLower(loaded);
    const EarCovariance ky = squareRoot(cy);

    // The prototype's ear gains toward the target's levels.
    const EarCovariance cq = prototypeCovariance(q, cx);
    solution.prototype = cq;
    std::array<double, numMixOutputs> gain {};
    for (int e = 0; e < numMixOutputs; ++e)
    {
        const double have = cq(e, e).real(), want = cy(e, e).real();
        // The gain is sqrt(want / have), capped at maxPrototypeGain. For example, have 0.25 and
        // want 1 give 2 if the cap allows. An ear the prototype leaves silent gets the cap.
        gain[static_cast<std::size_t>(e)] = have > tiny ? std::min(maxPrototypeGain, std::sqrt(want / have)) : maxPrototypeGain;
    }

    // A = Kx^H Q^H G Ky (4 x 2).
    SmallMatrix<numMixInputs, numMixOutputs> t, a;
    for (int i = 0; i < numMixInputs; ++i)
        for (int j = 0; j < numMixOutputs; ++j)
            for (int e = 0; e < numMixOutputs; ++e)
                t(i, j) += std::conj(q(e, i)) * gain[static_cast<std::size_t>(e)] * ky(e, j);
    // k starts at i because Kx is lower triangular, so kx(k, i) is zero for k < i.
    for (int i = 0; i < numMixInputs; ++i)
        for (int j = 0; j < numMixOutputs; ++j)
            for (int k = i; k < numMixInputs; ++k)
                a(i, j) += std::conj(kx(k, i)) * t(k, j);

    // A = U S V^H through the eigenvectors of A^H A; P = V U^H.
    EarCovariance aha;
    for (int i = 0; i < numMixOutputs; ++i)
        for (int j = 0; j < numMixOutputs; ++j)
            for (int k = 0; k < numMixInputs; ++k)
                aha(i, j) += std::conj(a(k, i)) * a(k, j);
    // The eigenvectors of A^H A are the right singular vectors V, its eigenvalues are sigma
    // squared, and each column of U is A v / sigma.
    const EarEigen e = eigenOf(aha);
    std::array<std::array<ComplexD, numMixInputs>, numMixOutputs> u {};  // [column][row]
    for (std::size_t s = 0; s < 2; ++s)
    {
        const double sigma = std::sqrt(std::max(0.0, e.values[s]));
        if (sigma > tiny && e.values[s] > singularRatio * e.values[0])
        {
            for (int r = 0; r < numMixInputs; ++r)
            {
                ComplexD sum;
                for (int j = 0; j < numMixOutputs; ++j)
                    sum += a(r, j) * e.vectors[s][static_cast<std::size_t>(j)];
                u[s][static_cast<std::size_t>(r)] = sum / sigma;
            }
            continue;
        }
        // No direction asks for this column: any unit vector orthogonal to the others will do.
        for (int candidate = 0; candidate < numMixInputs; ++candidate)
        {
            std::array<ComplexD, numMixInputs> v {};
            v[static_cast<std::size_t>(candidate)] = 1.0;
            for (std::size_t prev = 0; prev < s; ++prev)
            {
                ComplexD dot;
                for (std::size_t r = 0; r < numMixInputs; ++r)
                    dot += std::conj(u[prev][r]) * v[r];
                for (std::size_t r = 0; r < numMixInputs; ++r)
                    v[r] -= dot * u[prev][r];
            }
            double norm = 0.0;
            for (const ComplexD& x : v)
                norm += std::norm(x);
            if (norm > 0.5)
            {
                for (std::size_t r = 0; r < numMixInputs; ++r)
                    u[s][r] = v[r] / std::sqrt(norm);
                break;
            }
        }
    }
    // P = V U^H, the 2x4 matrix with orthonormal rows nearest to A^H.
    InputMixing p;
    for (int i = 0; i < numMixOutputs; ++i)
        for (int j = 0; j < numMixInputs; ++j)
            for (std::size_t s = 0; s < 2; ++s)
                p(i, j) += e.vectors[s][static_cast<std::size_t>(i)] * std::conj(u[s][static_cast<std::size_t>(j)]);

    // B = P Kx^-1, row by row from B Kx = P (Kx lower triangular).
    InputMixing b;
    // In B Kx = P, column j needs only b(i, k) for k >= j, so columns are solved from the last one
    // back.
    for (int i = 0; i < numMixOutputs; ++i)
        for (int j = numMixInputs - 1; j >= 0; --j)
        {
            ComplexD sum = p(i, j);
            for (int k = j + 1; k < numMixInputs; ++k)
                sum -= b(i, k) * kx(k, j);
            // Kx's diagonal is at least sqrt(tiny), so this never divides by zero.
            b(i, j) = sum / kx(j, j).real();  // a Cholesky factor's diagonal is real
        }
    for (int i = 0; i < numMixOutputs; ++i)
        for (int j = 0; j < numMixInputs; ++j)
            for (int k = 0; k < numMixOutputs; ++k)
                solution.mixing(i, j) += ky(i, k) * b(k, j);

    // reached uses the unloaded cx, so the effect of loading and of any capped gain shows in the
    // residual. The positive part keeps only what still has to be added, for example by
    // decorrelated signals.
    const EarCovariance reached = outputCovariance(solution.mixing, cx);
    EarCovariance difference;
    for (std::size_t k = 0; k < difference.a.size(); ++k)
        difference.a[k] = cy.a[k] - reached.a[k];
    solution.residual = positivePart(difference);
    return solution;
}
} // namespace vorlan
