#include "pipeline/RenderingCrossfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vorlan;

namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockSize = 256;
constexpr float parametricGain = 0.5f;  // tells the two renderings apart in the output
constexpr int linearWarmUp = 1536;      // the linear renderer's latency and filters
constexpr float restingGarbage = 7.0f;  // what a resting linear renderer leaves in its block

/** The sound both renderers render, each late by its own latency. */
float source(long long t)
{
    if (t < 0)
        return 0.0f;
    const auto x = static_cast<double>(t);
    return static_cast<float>(0.5 * std::sin(0.039 * x) + 0.3 * std::sin(0.143 * x));  // starts without a step
}

/** The largest step between neighbouring samples of the sound itself. */
float sourceStep()
{
    float step = 0.0f;
    for (long long t = 1; t < 200000; ++t)
        step = std::max(step, std::fabs(source(t) - source(t - 1)));
    return step;
}

struct Run
{
    std::vector<float> left;
    std::vector<int> targetLatency;           // per block
    std::vector<bool> rendersParametric;      // per block
    std::vector<bool> rendersLinear;          // per block
    std::vector<bool> settled;                // per block, after it
    std::vector<long long> parametricStarts;  // samples at which the renderer started afresh
};

/** Blocks of a linear renderer (latency 512) and a parametric one (its own latency), each silent
    after a (re)start until its output is whole, as a renderer just reset is, parametric chosen
    from `toParametricAt` until `toLinearAt`. */
Run run(int parametricLatency, long long toParametricAt, long long toLinearAt, long long length)
{
    RenderingCrossfade crossfade;
    crossfade.prepare(rateHz);
    crossfade.reset();
    Run result;
    long long parametricStart = -1;
    long long linearStart = -linearWarmUp;  // playing long before the run
    bool linearRested = false;
    std::vector<float> left(blockSize), right(blockSize), parametricLeft(blockSize), parametricRight(blockSize);
    for (long long start = 0; start < length; start += blockSize)
    {
        crossfade.setTarget(start >= toParametricAt && start < toLinearAt, parametricLatency, linearWarmUp);
        const bool parametric = crossfade.rendersParametric();
        const bool linearRenders = crossfade.rendersLinear();
        if (linearRenders && linearRested)
            linearStart = start;
        linearRested = !linearRenders;
        if (parametric && parametricStart < 0)
            result.parametricStarts.push_back(parametricStart = start);
        if (!parametric)
            parametricStart = -1;
        for (int i = 0; i < blockSize; ++i)
        {
            const long long t = start + i;
            const bool linearWhole = linearRenders && t - linearStart >= linearWarmUp;
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                linearRenders ? (linearWhole ? source(t - latencySamples) : 0.0f) : restingGarbage;
            const bool heard = parametric && t - parametricStart >= parametricLatency;
            parametricLeft[static_cast<std::size_t>(i)] = parametricRight[static_cast<std::size_t>(i)] =
                heard ? parametricGain * source(t - parametricLatency) : 0.0f;
        }
        float* linear[] = { left.data(), right.data() };
        const float* rendered[] = { parametricLeft.data(), parametricRight.data() };
        crossfade.process(linear, parametric ? rendered : nullptr, blockSize);
        result.left.insert(result.left.end(), left.begin(), left.end());
        result.targetLatency.push_back(crossfade.targetLatencySamples());
        result.rendersParametric.push_back(parametric);
        result.rendersLinear.push_back(linearRenders);
        result.settled.push_back(crossfade.isSettled());
    }
    return result;
}
} // namespace

// Parametric renderers slower, as slow and faster than the linear one, and the slowest allowed.
class RenderingCrossfadeLatencies : public testing::TestWithParam<int>
{
};

TEST_P(RenderingCrossfadeLatencies, EachModePlaysAtItsLatencyAndTheWayBetweenHasNoStep)
{
    const int parametricLatency = GetParam();
    const int parametricOutputLatency = std::max(parametricLatency, latencySamples);
    constexpr long long toParametricAt = 24576, toLinearAt = 49152, length = 73728;
    const auto result = run(parametricLatency, toParametricAt, toLinearAt, length);

    const auto block = [](long long t) { return static_cast<std::size_t>(t / blockSize); };
    const auto expectPlays = [&](long long from, long long to, float gain, int latency, const char* what) {
        for (long long t = from; t < to; ++t)
            ASSERT_NEAR(result.left[static_cast<std::size_t>(t)], gain * source(t - latency), 1e-6f) << what << ", sample " << t;
    };
    // Every fade and the renderer's settling are over well within a quarter of a second.
    const long long settle = 12288;
    expectPlays(0, toParametricAt, 1.0f, latencySamples, "linear before the switch");
    expectPlays(toParametricAt + settle, toLinearAt, parametricGain, parametricOutputLatency, "parametric");
    expectPlays(toLinearAt + settle, length, 1.0f, latencySamples, "linear after the switch back");
    // The parametric renderer's first output, silent for its latency, is never heard: meanwhile
    // the output is the linear one, at its own delay, the aligned one, or between the two.
    for (long long t = toParametricAt; t < toParametricAt + parametricLatency; ++t)
    {
        const float own = source(t - latencySamples), aligned = source(t - parametricOutputLatency);
        const float out = result.left[static_cast<std::size_t>(t)];
        ASSERT_GE(out, std::min(own, aligned) - 1e-6f) << "while the parametric renderer fills, sample " << t;
        ASSERT_LE(out, std::max(own, aligned) + 1e-6f) << "while the parametric renderer fills, sample " << t;
    }

    EXPECT_EQ(result.targetLatency[block(toParametricAt) - 1], latencySamples);
    EXPECT_EQ(result.targetLatency[block(toParametricAt)], parametricOutputLatency);
    EXPECT_EQ(result.targetLatency[block(toLinearAt)], latencySamples);
    EXPECT_TRUE(result.settled[block(toParametricAt) - 1]);
    EXPECT_FALSE(result.settled[block(toParametricAt)]);
    EXPECT_TRUE(result.settled[block(toParametricAt + settle)]);
    EXPECT_TRUE(result.settled[block(toLinearAt + settle)]);
    EXPECT_FALSE(result.rendersParametric[block(toParametricAt) - 1]);
    EXPECT_TRUE(result.rendersParametric[block(toLinearAt) - 1]);
    EXPECT_FALSE(result.rendersParametric.back()) << "the parametric renderer stops once it is faded out";
    EXPECT_FALSE(result.rendersLinear[block(toLinearAt) - 1]) << "the linear renderer rests while unheard";
    EXPECT_TRUE(result.rendersLinear[block(toLinearAt)]) << "and restarts as soon as it is wanted";
    EXPECT_EQ(result.parametricStarts.size(), 1u);

    // No step between neighbouring samples beyond the sound's own, which a cut (between the
    // renderings, or between two delays of one) would far exceed.
    const float ownStep = sourceStep();
    for (std::size_t t = 1; t < result.left.size(); ++t)
        ASSERT_LE(std::fabs(result.left[t] - result.left[t - 1]), 1.05f * ownStep) << "sample " << t;
}

INSTANTIATE_TEST_SUITE_P(ParametricLatencies, RenderingCrossfadeLatencies, testing::Values(900, 512, 300, maxLatencySamples));

TEST(RenderingCrossfade, BlendsTheTwoRenderingsAlignedInTime)
{
    // At equal latencies nothing needs shifting: the whole way is the blend, and at every sample
    // the output is the one sound at one delay, weighed between the two renderings' gains.
    const auto result = run(latencySamples, 24576, 1 << 30, 49152);
    float previousRatio = 1.0f;
    int blended = 0;
    for (long long t = 24576; t < 49152; ++t)
    {
        const float reference = source(t - latencySamples);
        if (std::fabs(reference) < 0.2f)
            continue;
        const float ratio = result.left[static_cast<std::size_t>(t)] / reference;
        ASSERT_GE(ratio, parametricGain - 1e-4f) << "sample " << t;
        ASSERT_LE(ratio, previousRatio + 1e-4f) << "sample " << t << ": the blend goes one way";
        blended += ratio < 1.0f - 1e-3f && ratio > parametricGain + 1e-3f ? 1 : 0;
        previousRatio = ratio;
    }
    EXPECT_GT(blended, 100) << "a fade, not a cut";
}

TEST(RenderingCrossfade, ResetEndsAFadeWhereItWasHeading)
{
    RenderingCrossfade crossfade;
    crossfade.prepare(rateHz);
    crossfade.setTarget(true, 700, linearWarmUp);
    std::vector<float> left(blockSize, 1.0f), right(blockSize, 1.0f), parametric(blockSize, 2.0f);
    float* linear[] = { left.data(), right.data() };
    const float* rendered[] = { parametric.data(), parametric.data() };
    crossfade.process(linear, rendered, blockSize);
    ASSERT_FALSE(crossfade.isSettled());
    crossfade.reset();
    EXPECT_TRUE(crossfade.isSettled());
    std::fill(left.begin(), left.end(), 1.0f);
    crossfade.process(linear, rendered, blockSize);
    EXPECT_EQ(left.back(), 2.0f) << "the parametric rendering plays at once after a reset";
}
