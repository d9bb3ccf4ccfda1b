/*
 * Feeds ScopeCapture blocks and checks what it keeps: the first samples of the first two channels,
 * up to its capacity, each divided by the peak of every channel passed in plus 0.05, with a
 * non-finite peak reported as zero.
 */
#include "pipeline/ScopeCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

using namespace vorlan;

TEST(ScopeCapture, KeepsTheBlockStartScaledByItsPeak)
{
    std::mt19937 generator(42);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> left(1024), right(1024), extra(1024, 0.0f);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = value(generator);
        right[i] = value(generator);
    }
    extra[900] = 0.7f;  // the peak counts every channel, captured or not
    const float* channels[] = { left.data(), right.data(), extra.data() };

    ScopeCapture scope;
    scope.process(channels, 3, 1024);
    ASSERT_EQ(scope.length(), ScopeCapture::capacity);
    // The peak 0.7 lies in the third channel, so each kept sample is divided by 0.7 + 0.05 = 0.75.
    EXPECT_EQ(scope.magnitude(), 0.7f);
    for (int k = 0; k < ScopeCapture::capacity; ++k)
    {
        ASSERT_FLOAT_EQ(scope.sample(0, k), left[static_cast<std::size_t>(k)] / 0.75f) << k;
        ASSERT_FLOAT_EQ(scope.sample(1, k), right[static_cast<std::size_t>(k)] / 0.75f) << k;
    }
    EXPECT_EQ(scope.sample(2, 0), 0.0f) << "only two ears";
    EXPECT_EQ(scope.sample(0, ScopeCapture::capacity), 0.0f);

    scope.process(channels, 2, 100);
    EXPECT_EQ(scope.length(), 100) << "a short block shows only its own samples";
}

TEST(ScopeCapture, ANonFinitePeakShowsAsSilence)
{
    std::vector<float> left(64, 0.25f), right(64, 0.0f);
    right[5] = std::numeric_limits<float>::infinity();
    const float* channels[] = { left.data(), right.data() };
    ScopeCapture scope;
    scope.process(channels, 2, 64);
    EXPECT_EQ(scope.magnitude(), 0.0f);
    // With the infinite peak read as 0 the divisor is just 0.05, so 0.25 shows as 5.
    EXPECT_FLOAT_EQ(scope.sample(0, 0), 0.25f / 0.05f);
}
