/*
 * Checks ZeroLatencyConvolver against a plain double-precision convolution, and against a fresh
 * instance after reset. The convolver filters two ears in place, the left with the first `taps`
 * values of the response array and the right with the next `taps`, and must add no delay whatever
 * size the host's blocks are. The output buffers therefore start as copies of the input, and each
 * host block is a window into them.
 */
#include "pipeline/ZeroLatencyConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace vorlan;

namespace
{
std::vector<float> randomSignal(std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(length);
    for (auto& s : signal)
        s = uniform(generator);
    return signal;
}

/** y[n] = sum over k of h[k] x[n - k], in double. */
std::vector<double> directConvolution(const std::vector<float>& x, const float* h, int taps)
{
    std::vector<double> y(x.size(), 0.0);
    // Terms with k > n would reach before the signal's start, so they count as zero input, which
    // is the history a fresh convolver starts from.
    for (std::size_t n = 0; n < x.size(); ++n)
        for (int k = 0; k < taps && static_cast<std::size_t>(k) <= n; ++k)
            y[n] += static_cast<double>(h[k]) * x[n - static_cast<std::size_t>(k)];
    return y;
}
} // namespace

TEST(ZeroLatencyConvolver, MatchesADirectConvolutionWithNoDelayAtAnyBlockSize)
{
    struct Case
    {
        int taps;
        int hostBlock;
    };
    // Responses shorter than, equal to and longer than a partition; host blocks of one sample,
    // odd sizes that straddle partitions, and more than a partition at once.
    const Case cases[] = { { 1, 64 }, { 100, 1 }, { 512, 512 }, { 513, 17 }, { 2000, 300 }, { 4096, 1000 }, { 1536, 8192 } };
    for (const auto& c : cases)
    {
        const auto responses = randomSignal(static_cast<std::size_t>(2 * c.taps), 1);
        for (std::size_t k = 0; k < responses.size(); ++k)
            const_cast<float&>(responses[k]) *= std::exp(-0.002f * static_cast<float>(k % static_cast<std::size_t>(c.taps)));
        ZeroLatencyConvolver convolver(responses.data(), c.taps);

        const std::size_t length = 12000;
        const auto left = randomSignal(length, 2);
        const auto right = randomSignal(length, 3);
        auto outLeft = left;
        auto outRight = right;
        // The last block takes what is left: blocks of 1000 make twelve full ones, blocks of 8192
        // give one full block and then 3808 samples, and blocks of 17 end with 15.
        for (std::size_t start = 0; start < length; start += static_cast<std::size_t>(c.hostBlock))
        {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(c.hostBlock), length - start));
            float* ears[] = { outLeft.data() + start, outRight.data() + start };
            convolver.process(ears, n);
        }
        const auto expectedLeft = directConvolution(left, responses.data(), c.taps);
        const auto expectedRight = directConvolution(right, responses.data() + c.taps, c.taps);
        double worst = 0.0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < length; ++i)
        {
            const double error = std::max(std::fabs(outLeft[i] - expectedLeft[i]), std::fabs(outRight[i] - expectedRight[i]));
            if (error > worst)
            {
                worst = error;
                worstAt = i;
            }
        }
        // The bound is absolute, taken on the worse of the two ears, and leaves room for
        // single-precision rounding against the double reference.
        EXPECT_LT(worst, 2e-4) << c.taps << " taps, blocks of " << c.hostBlock << ", worst at sample " << worstAt;
    }
}

TEST(ZeroLatencyConvolver, ResetEqualsAFreshConvolver)
{
    const auto responses = randomSignal(2 * 1200, 4);
    ZeroLatencyConvolver used(responses.data(), 1200);
    ZeroLatencyConvolver fresh(responses.data(), 1200);
    auto noise = randomSignal(3000, 5);
    auto other = noise;
    float* ears[] = { noise.data(), other.data() };
    // Processing 777 samples of noise first leaves history in the convolver; the outputs below are
    // compared exactly, so reset must clear every bit of it.
    used.process(ears, 777);
    used.reset();

    auto a = randomSignal(2000, 6);
    auto b = a;
    auto c = a;
    auto d = a;
    float* usedEars[] = { a.data(), b.data() };
    float* freshEars[] = { c.data(), d.data() };
    used.process(usedEars, 2000);
    fresh.process(freshEars, 2000);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}
