/*
 * Tests a meter that maps a block's peak magnitude onto a 0 to 1 level over a 70 dB range. The
 * level jumps up at once to a louder peak and otherwise falls by a tenth per block.
 */
#include "pipeline/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace vorlan;

TEST(LevelMeter, MapsPeaksToLevelsRisesAtOnceAndFallsSlowly)
{
    struct Case
    {
        float peak;
        float level;
    };
    // 0 dB is 60/70 of the scale; +10 dB and above full; -60 dB and below empty.
    const Case cases[] = { { 1.0f, 0.857143f }, { 10.0f, 1.0f }, { 100.0f, 1.0f }, { 0.001f, 0.0f }, { 0.0f, 0.0f }, { -1.0f, 0.857143f } };
    for (const auto& c : cases)
    {
        LevelMeter meter;
        std::vector<float> block(480);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.5f * c.peak * static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) / 48.0));
        // The sine only reaches half of c.peak, so this single sample is the block's peak.
        block[100] = c.peak;
        meter.process(block.data(), 480);
        EXPECT_NEAR(meter.level(), c.level, 1e-5) << "peak " << c.peak;
    }

    LevelMeter meter;
    const std::vector<float> loud(64, 1.0f), silence(64, 0.0f);
    meter.process(loud.data(), 64);
    const float start = meter.level();
    meter.process(silence.data(), 64);
    EXPECT_NEAR(meter.level(), start * 0.9f, 1e-6) << "falls by a tenth per block";
}

TEST(LevelMeter, NonFiniteSamplesAreNotShown)
{
    LevelMeter meter;
    std::vector<float> block(64, 0.001f);
    // One NaN among quiet samples at -60 dB, which read as 0, must not raise the level.
    block[3] = std::numeric_limits<float>::quiet_NaN();
    meter.process(block.data(), 64);
    EXPECT_EQ(meter.level(), 0.0f);
}
