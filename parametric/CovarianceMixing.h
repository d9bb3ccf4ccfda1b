#pragma once

#include <array>
#include <complex>

namespace vorlan
{
using ComplexD = std::complex<double>;

/** A small dense complex matrix, row-major. */
template <int Rows, int Columns>
struct SmallMatrix
{
    std::array<ComplexD, static_cast<std::size_t>(Rows * Columns)> a {};

    ComplexD& operator()(int row, int column) noexcept { return a[static_cast<std::size_t>(row * Columns + column)]; }
    ComplexD operator()(int row, int column) const noexcept { return a[static_cast<std::size_t>(row * Columns + column)]; }
};

constexpr int numMixInputs = 4;  // W, X, Y, Z
constexpr int numMixOutputs = 2; // left, right
using InputCovariance = SmallMatrix<numMixInputs, numMixInputs>;
using EarCovariance = SmallMatrix<numMixOutputs, numMixOutputs>;
using InputMixing = SmallMatrix<numMixOutputs, numMixInputs>;

/** What the mixing of one band reaches and what it leaves to decorrelated signals. */
struct MixingSolution
{
    InputMixing mixing;      // ears from the four inputs
    EarCovariance residual;  // target minus what the mixing reaches, made positive semi-definite
    EarCovariance prototype; // the prototype's output covariance, Q Cx Q^H
};

/** The least-change mixing of the covariance-domain framework: of all mixes M of the inputs x
    whose output covariance M Cx M^H equals the target Cy, the one whose output is nearest (in
    the mean square) to a prototype's, G Q x, with G a per-ear gain that gives the prototype the
    target's ear levels.

    With Kx Kx^H = Cx and Ky Ky^H = Cy, every M = Ky P Kx^-1 with P P^H = I reaches Cy; the
    nearest to G Q x takes P = V U^H from the singular value decomposition
    Kx^H Q^H G Ky = U S V^H. Kx is the Cholesky factor of Cx loaded on its diagonal by
    inputLoading of its mean channel power: an input direction that carries (almost) no energy,
    as three of four do for a single plane wave, is then amplified by at most about 1/sqrt of
    that, instead of turning estimation noise into loud output. What the loading keeps the mix
    from reaching is returned as the residual, for decorrelated signals to fill; with a
    full-rank input it is (close to) zero. */
class CovarianceMixing
{
public:
    static MixingSolution solve(const InputCovariance& input, const EarCovariance& target, const InputMixing& prototype) noexcept;

    /** The Hermitian square root of a positive semi-definite 2x2 matrix (project others with
        positivePart first). */
    static EarCovariance squareRoot(const EarCovariance& c) noexcept;

    /** The nearest positive semi-definite matrix: negative eigenvalues set to zero. */
    static EarCovariance positivePart(const EarCovariance& c) noexcept;

    /** M C M^H. */
    static EarCovariance outputCovariance(const InputMixing& mixing, const InputCovariance& input) noexcept;

    /** -20 dB of the inputs' mean power: loud enough to tame a direction no sound comes from,
        small enough to leave the loudest component of a full-rank field within 1 % of its
        level. */
    static constexpr double inputLoading = 0.01;
    /** The prototype's ear gains stay within 12 dB: beyond, the prototype says little about
        the target and the decorrelated residual is the better source. */
    static constexpr double maxPrototypeGain = 4.0;
};
} // namespace vorlan
