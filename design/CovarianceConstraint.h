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
    target (the measured head's) while changing the signals as little as possible.

    With Kx Kx^H = rendered and Ky Ky^H = target, every mix M = Ky P Kx^-1 with P unitary
    gives M rendered M^H = target; the P that keeps M x closest to x (least squares, over the
    diffuse field) is the unitary polar factor of Ky^H Kx, i.e. V U^H from the singular value
    decomposition Kx^H Ky = U S V^H. This is the optimal mixing of the covariance-domain
    framework, here without decorrelators: a decoder of four channels has room for any 2x2
    covariance. Where the rendered field is almost one signal (both ears alike, as at the
    lowest frequencies) its smaller eigenvalue is floored relative to the larger, so the
    mix cannot blow up the numerical noise in the direction that carries no energy. */
class CovarianceConstraint
{
public:
    /** The mix M for a rendered and a target covariance (both Hermitian, non-negative). */
    static EarMatrix mixing(const EarMatrix& rendered, const EarMatrix& target) noexcept;

    /** The floor of the rendered covariance's smaller eigenvalue, relative to its larger. */
    static constexpr double eigenvalueFloor = 1e-3;
};

EarMatrix operator*(const EarMatrix& a, const EarMatrix& b) noexcept;

/** The conjugate transpose. */
EarMatrix adjoint(const EarMatrix& a) noexcept;
} // namespace vorlan
