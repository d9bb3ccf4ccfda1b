#pragma once

#include <array>
#include <complex>

namespace vorlan
{
using Complex = std::complex<double>;

/** A 2x2 complex matrix, row-major: rows and columns are the ears (left, right). */
struct EarMatrix
{
    std::array<Complex, 4> m {};

    Complex& operator()(int row, int column) noexcept { return m[static_cast<std::size_t>(2 * row + column)]; }
    Complex operator()(int row, int column) const noexcept { return m[static_cast<std::size_t>(2 * row + column)]; }
};

/** The diffuse-field covariance constraint for one frequency: the 2x2 mixing of the two ears'
    decoding filters that makes the ear covariance of the rendered diffuse field equal a
    target (the measured head's) while keeping the rendering as near as possible to what is
    wanted of it.

    With Kx Kx^H = rendered and Ky Ky^H = target, every mix M = Ky P Kx^-1 with P unitary
    gives M rendered M^H = target. Given the covariance between the rendered responses r and
    the wanted ones w, X = E[r w^H], the P that brings M r nearest to w (least squares)
    maximises Re tr(P Kx^-1 X Ky): it is the unitary polar factor of (Kx^-1 X Ky)^H, i.e.
    V U^H from the singular value decomposition Kx^-1 X Ky = U S V^H. With the rendering
    itself as the wanted signal (X = rendered) this is the least-change mix of the
    covariance-domain framework. No decorrelators are needed: a decoder of four channels has
    room for any 2x2 covariance. Where the rendered field is almost one signal (both ears
    alike, as at the lowest frequencies) its smaller eigenvalue is floored relative to the
    larger, so the mix cannot blow up the numerical noise in the direction that carries no
    energy. */
class CovarianceConstraint
{
public:
    /** The mix M for a rendered and a target covariance (both Hermitian, non-negative) and the
        rendered-to-wanted covariance X (rows: rendered ears, columns: wanted ears). */
    static EarMatrix mixing(const EarMatrix& rendered, const EarMatrix& target, const EarMatrix& renderedToWanted) noexcept;

    /** The least-change mix: the one that keeps the rendering nearest to itself. */
    static EarMatrix mixing(const EarMatrix& rendered, const EarMatrix& target) noexcept;

    /** The floor of the rendered covariance's smaller eigenvalue, relative to its larger. */
    static constexpr double eigenvalueFloor = 1e-3;
};

EarMatrix operator*(const EarMatrix& a, const EarMatrix& b) noexcept;

/** The conjugate transpose. */
EarMatrix adjoint(const EarMatrix& a) noexcept;
} // namespace vorlan
