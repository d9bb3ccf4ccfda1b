// The least-change mixing: it reaches the target covariance (with the residual where the input
// cannot), and changes nothing a prototype already gets right.

#include "parametric/CovarianceMixing.h"

#include <gtest/gtest.h>

#include <random>

namespace vorlan
{
namespace
{
template <int N>
SmallMatrix<N, N> randomCovariance(std::mt19937& random, int rank, double loading = 0.0)
{
    std::normal_distribution<double> gauss;
    SmallMatrix<N, N> c;
    for (int r = 0; r < rank; ++r)
    {
        std::array<ComplexD, N> v;
        for (auto& x : v)
            x = { gauss(random), gauss(random) };
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                c(i, j) += v[static_cast<std::size_t>(i)] * std::conj(v[static_cast<std::size_t>(j)]);
    }
    for (int i = 0; i < N; ++i)
        c(i, i) += loading;
    return c;
}

InputMixing randomMixing(std::mt19937& random)
{
    std::normal_distribution<double> gauss;
    InputMixing q;
    for (auto& x : q.a)
        x = { gauss(random), gauss(random) };
    return q;
}

double frobenius(const EarCovariance& c)
{
    double s = 0.0;
    for (const auto& x : c.a)
        s += std::norm(x);
    return std::sqrt(s);
}

EarCovariance sum(const EarCovariance& a, const EarCovariance& b)
{
    EarCovariance c;
    for (std::size_t i = 0; i < c.a.size(); ++i)
        c.a[i] = a.a[i] + b.a[i];
    return c;
}

EarCovariance difference(const EarCovariance& a, const EarCovariance& b)
{
    EarCovariance c;
    for (std::size_t i = 0; i < c.a.size(); ++i)
        c.a[i] = a.a[i] - b.a[i];
    return c;
}

double smallerEigenvalue(const EarCovariance& c)
{
    const double a = c(0, 0).real(), b = c(1, 1).real();
    return 0.5 * (a + b) - std::sqrt(0.25 * (a - b) * (a - b) + std::norm(c(0, 1)));
}

struct MixCase
{
    const char* name;
    int inputRank;
    double inputLoading;
    int targetRank;
    double maxResidualShare;  // of the target's size, what the decorrelated part may have to add
};

class CovarianceMixingReach : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(CovarianceMixingReach, ReachesTheTargetTogetherWithItsResidual)
{
    const MixCase c = GetParam();
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial)
    {
        const auto cx = randomCovariance<numMixInputs>(random, c.inputRank, c.inputLoading);
        const auto cy = randomCovariance<numMixOutputs>(random, c.targetRank);
        const auto q = randomMixing(random);
        const MixingSolution s = CovarianceMixing::solve(cx, cy, q);
        const EarCovariance reached = CovarianceMixing::outputCovariance(s.mixing, cx);
        const double size = frobenius(cy);
        EXPECT_LT(frobenius(difference(sum(reached, s.residual), cy)), 1e-9 * size) << c.name << " trial " << trial;
        EXPECT_GE(smallerEigenvalue(s.residual), -1e-9 * size) << c.name << " trial " << trial;
        EXPECT_LE(frobenius(s.residual), c.maxResidualShare * size) << c.name << " trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CovarianceMixingReach,
                         ::testing::Values(
                             // Four independent inputs: the mix alone reaches any target; only the
                             // regularisation's share is left (the loading of 1 % of the trace
                             // against eigenvalues of at least 4 of about 12 on average).
                             MixCase { "full rank, full-rank target", 4, 4.0, 2, 0.05 },
                             MixCase { "full rank, rank-one target", 4, 4.0, 1, 0.05 },
                             // One plane wave for a full-rank target: one dimension must come
                             // from the decorrelated signals, at least the smaller eigenvalue.
                             MixCase { "rank one, full-rank target", 1, 0.0, 2, 1.0 }),
                         [](const auto& param) { return std::string("case") + std::to_string(param.index); });

TEST(CovarianceMixing, RankOneInputLeavesTheTargetsSecondDimensionToTheResidual)
{
    std::mt19937 random(11);
    for (int trial = 0; trial < 100; ++trial)
    {
        const auto cx = randomCovariance<numMixInputs>(random, 1);
        const auto cy = randomCovariance<numMixOutputs>(random, 2);
        const MixingSolution s = CovarianceMixing::solve(cx, cy, randomMixing(random));
        const EarCovariance reached = CovarianceMixing::outputCovariance(s.mixing, cx);
        // What one signal reaches has rank one; the residual must hold the rest.
        EXPECT_LT(std::fabs(smallerEigenvalue(reached)), 1e-9 * frobenius(cy)) << trial;
        // reached <= target with rank one takes at most the larger eigenvalue's share.
        const double residualTrace = s.residual(0, 0).real() + s.residual(1, 1).real();
        EXPECT_GE(residualTrace, smallerEigenvalue(cy) * (1.0 - 1e-9)) << trial;
    }
}

TEST(CovarianceMixing, KeepsAPrototypeThatAlreadyHasTheTarget)
{
    std::mt19937 random(3);
    for (int trial = 0; trial < 100; ++trial)
    {
        const auto cx = randomCovariance<numMixInputs>(random, 4, 4.0);
        const auto q = randomMixing(random);
        const MixingSolution s = CovarianceMixing::solve(cx, CovarianceMixing::outputCovariance(q, cx), q);
        double error = 0.0, size = 0.0;
        for (std::size_t i = 0; i < q.a.size(); ++i)
        {
            error += std::norm(s.mixing.a[i] - q.a[i]);
            size += std::norm(q.a[i]);
        }
        // Only the regularisation moves it, by about its share of the smallest eigenvalue.
        EXPECT_LT(std::sqrt(error / size), 0.05) << trial;
    }
}

TEST(CovarianceMixing, SquareRootSquaresBackAndSilenceStaysSilent)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 100; ++trial)
    {
        const auto c = randomCovariance<numMixOutputs>(random, 1 + trial % 2);
        const EarCovariance r = CovarianceMixing::squareRoot(c);
        EarCovariance square;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k)
                    square(i, j) += r(i, k) * r(k, j);
        EXPECT_LT(frobenius(difference(square, c)), 1e-9 * frobenius(c)) << trial;
    }
    const MixingSolution silent = CovarianceMixing::solve(InputCovariance {}, EarCovariance {}, InputMixing {});
    EXPECT_EQ(frobenius(silent.residual), 0.0);
    for (const auto& x : silent.mixing.a)
        EXPECT_EQ(x, ComplexD {});
}
} // namespace
} // namespace vorlan
