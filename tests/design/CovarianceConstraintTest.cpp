#include "design/CovarianceConstraint.h"

#include <gtest/gtest.h>

#include <random>

using namespace vorlan;

namespace
{
EarMatrix hermitian(double left, double right, Complex cross)
{
    EarMatrix m;
    m(0, 0) = left;
    m(1, 1) = right;
    m(0, 1) = cross;
    m(1, 0) = std::conj(cross);
    return m;
}

void expectNear(const EarMatrix& a, const EarMatrix& b, double tolerance, const std::string& label)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_LT(std::abs(a(i, j) - b(i, j)), tolerance) << label << " (" << i << ", " << j << ")";
}
} // namespace

TEST(CovarianceConstraint, MixedCovarianceEqualsTheTarget)
{
    std::mt19937 random(19);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        // Random non-negative Hermitian matrices, as B C B^H of random decoders.
        auto randomCovariance = [&] {
            EarMatrix b;
            for (Complex& v : b.m)
                v = { u(random), u(random) };
            return b * adjoint(b);
        };
        const EarMatrix rendered = randomCovariance(), target = randomCovariance();
        // Exact where the rendering is not nearly one signal (its eigenvalues apart by less than the floor).
        const double trace = rendered(0, 0).real() + rendered(1, 1).real();
        const double det = (rendered(0, 0) * rendered(1, 1) - rendered(0, 1) * rendered(1, 0)).real();
        const double smaller = 0.5 * trace - std::sqrt(std::max(0.0, 0.25 * trace * trace - det));
        if (smaller < CovarianceConstraint::eigenvalueFloor * (trace - smaller))
            continue;
        const EarMatrix mix = CovarianceConstraint::mixing(rendered, target);
        expectNear(mix * rendered * adjoint(mix), target, 1e-9, "trial " + std::to_string(trial));
        ++checked;
    }
    EXPECT_GT(checked, 150);
}

namespace
{
/** A 2x3 matrix: two ears from three uncorrelated unit-power channels. */
using Decoding = std::array<std::array<Complex, 3>, 2>;

EarMatrix covariance(const Decoding& a, const Decoding& b)
{
    EarMatrix c;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                c(i, j) += a[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] * std::conj(b[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
    return c;
}

/** || M a - w ||^2 over the channels. */
double distance(const EarMatrix& mix, const Decoding& a, const Decoding& w)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            sum += std::norm(mix(static_cast<int>(i), 0) * a[0][k] + mix(static_cast<int>(i), 1) * a[1][k] - w[i][k]);
    return sum;
}
} // namespace

TEST(CovarianceConstraint, MixTowardsAWantedRenderingIsTheNearestThatMeetsTheTarget)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto randomDecoding = [&] {
        Decoding d;
        for (auto& row : d)
            for (Complex& v : row)
                v = { u(random), u(random) };
        return d;
    };
    for (int trial = 0; trial < 50; ++trial)
    {
        const Decoding rendered = randomDecoding(), wanted = randomDecoding(), head = randomDecoding();
        const EarMatrix renderedCovariance = covariance(rendered, rendered), target = covariance(head, head);
        const EarMatrix towards = CovarianceConstraint::mixing(renderedCovariance, target, covariance(rendered, wanted));
        expectNear(towards * renderedCovariance * adjoint(towards), target, 1e-9, "trial " + std::to_string(trial));
        // Any other mix that meets the target (here the least-change one) is farther from the wanted rendering.
        const EarMatrix leastChange = CovarianceConstraint::mixing(renderedCovariance, target);
        EXPECT_LE(distance(towards, rendered, wanted), distance(leastChange, rendered, wanted) + 1e-9) << "trial " << trial;
        EXPECT_LE(distance(leastChange, rendered, rendered), distance(towards, rendered, rendered) + 1e-9) << "trial " << trial;
    }
}

TEST(CovarianceConstraint, MatchingCovarianceLeavesTheSignalsAlone)
{
    const EarMatrix c = hermitian(1.0, 0.8, { 0.3, -0.2 });
    EarMatrix identity;
    identity(0, 0) = identity(1, 1) = 1.0;
    expectNear(CovarianceConstraint::mixing(c, c), identity, 1e-9, "same covariance");
    // Lowering the coherence of two equally loud ears mixes each ear with a little of the other,
    // symmetrically, and keeps each ear mostly itself.
    const EarMatrix mix = CovarianceConstraint::mixing(hermitian(1.0, 1.0, 0.9), hermitian(1.0, 1.0, 0.1));
    EXPECT_GT(mix(0, 0).real(), std::abs(mix(0, 1)));
    EXPECT_NEAR(std::abs(mix(0, 0) - mix(1, 1)), 0.0, 1e-9);
    EXPECT_LT(mix(0, 1).real(), 0.0);
}

TEST(CovarianceConstraint, NearlySingularRenderingStaysBounded)
{
    // Both ears almost the same signal, as at the lowest frequencies.
    const EarMatrix rendered = hermitian(1.0, 1.0, 1.0 - 1e-12);
    const EarMatrix mix = CovarianceConstraint::mixing(rendered, hermitian(1.0, 1.0, 0.5));
    for (const Complex& v : mix.m)
        EXPECT_LT(std::abs(v), 1.0 / std::sqrt(CovarianceConstraint::eigenvalueFloor) + 1.0);
}
