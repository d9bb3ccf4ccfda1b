#include "pipeline/OutputGain.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(OutputGain, FadesToExactlyTheLevelSetInDecibels)
{
    const double cases[] = { 10.0, 0.0, -6.0, -90.0, -100.0 };
    for (const double db : cases)
    {
        const float target = db > -100.0 ? std::pow(10.0f, static_cast<float>(db) * 0.05f) : 0.0f;
        OutputGain gain;
        gain.setGainDb(db);
        const float first = levelAfter(gain, 1);
        if (db != 0.0)
        {
            EXPECT_NE(first, target) << "a change fades in, " << db << " dB";
        }
        // Float rounding must not stall the fade short of its target: it would then smooth
        // every sample of every block for ever.
        EXPECT_EQ(levelAfter(gain, 48000), target) << db << " dB";
    }
}

TEST(OutputGain, FadesForTheSameTimeAtEveryRate)
{
    for (const double rateHz : { 44100.0, 96000.0, 192000.0 })
    {
        OutputGain gain;
        gain.prepare(rateHz);
        gain.setGainDb(-100.0);
        // The gain falls from 1 toward 0 with a 4.5 ms time constant.
        EXPECT_NEAR(levelAfter(gain, static_cast<int>(rateHz / 100.0)), std::exp(-10.0 / 4.5238), 2e-3) << rateHz << " Hz";
    }
}

TEST(OutputGain, ScalesEveryChannel)
{
    OutputGain gain;
    gain.setGainDb(-6.0);
    const float settled = levelAfter(gain, 48000);
    EXPECT_NEAR(settled, 0.501187f, 1e-6) << "-6 dB";
    std::vector<float> left(64, 0.5f), right(64, -1.0f);
    float* channels[] = { left.data(), right.data() };
    gain.process(channels, 2, 64);
    EXPECT_EQ(left[0], 0.5f * settled);
    EXPECT_EQ(right[63], -settled);
}
