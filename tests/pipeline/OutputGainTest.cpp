#include "pipeline/OutputGain.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vorlan;

namespace
{
/** The last sample of a block of ones after `numSamples` samples of processing. */
float levelAfter(OutputGain& gain, int numSamples)
{
    std::vector<float> ones(static_cast<std::size_t>(numSamples), 1.0f);
    float* channels[] = { ones.data() };
    gain.process(channels, 1, numSamples);
    return ones.back();
}
} // namespace

TEST(OutputGain, FadesToTheLevelSetInDecibels)
{
    struct Case
    {
        double db;
        float settled;
    };
    // A fade toward a gain above 1 comes to rest just short of it: float rounding absorbs the last steps.
    const Case cases[] = { { 10.0, 3.16225f }, { 0.0, 1.0f }, { -6.0, 0.501187f }, { -90.0, 3.16228e-5f }, { -100.0, 0.0f } };
    for (const auto& c : cases)
    {
        OutputGain gain;
        gain.setGainDb(c.db);
        const float first = levelAfter(gain, 1);
        if (c.db != 0.0)
        {
            EXPECT_NE(first, c.settled) << "a change fades in, " << c.db << " dB";
        }
        EXPECT_NEAR(levelAfter(gain, 48000), c.settled, 2e-5) << c.db << " dB";
    }
}

TEST(OutputGain, ScalesEveryChannel)
{
    OutputGain gain;
    gain.setGainDb(-6.0);
    const float settled = levelAfter(gain, 48000);
    EXPECT_NEAR(settled, 0.501187f, 1e-5) << "-6 dB, give or take the fade's last rounding";
    std::vector<float> left(64, 0.5f), right(64, -1.0f);
    float* channels[] = { left.data(), right.data() };
    gain.process(channels, 2, 64);
    EXPECT_EQ(left[0], 0.5f * settled);
    EXPECT_EQ(right[63], -settled);
}
