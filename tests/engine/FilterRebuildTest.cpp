/*
 * Tests how HrirSetDecoder turns sets of measured responses into partitioned FilterSpectra and how
 * the engine then plays them. The checks cover the partition count for each response length and
 * its cap, whole built-in tables played, four measurements passed through as channel filters with
 * their per-ear delays, a direction grid decoded as virtual loudspeakers, long responses cut with
 * a fade, and empty sets. Each partition is read back as taps through tapsOfSpectrum.
 */
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
void expectTaps(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& label)
{
    // Sizes are checked first, so the loop never indexes past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-6) << label << " tap " << i;
}

// A one-partition filter that is zero except for value at position.
std::vector<double> impulseAt(int position, double value)
{
    std::vector<double> taps(partitionSize);
    taps[static_cast<std::size_t>(position)] = value;
    return taps;
}
} // namespace

TEST(FilterRebuild, PartitionCountFollowsTheResponseLength)
{
    // The count is the length divided by 512, rounded up, so 513 taps need 2 partitions. It is
    // capped at 100, so 60000 taps give 100 partitions rather than 118.
    const std::vector<std::pair<int, int>> lengthToPartitions { { 256, 1 }, { 512, 1 }, { 513, 2 }, { 51200, 100 }, { 60000, 100 } };
    for (const auto& [length, partitions] : lengthToPartitions)
    {
        const auto filters = HrirSetDecoder::decode(makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 } }, length, [](int, int, int) { return 0.1f; }));
        EXPECT_EQ(filters->partitions(), partitions) << "N = " << length;
        auto engine = makeEngine();
        engine->useFilters(*filters);
        // Choosing filters only queues them; the built-in partition count stays active until the
        // cross-fade.
        EXPECT_TRUE(engine->hasPendingFilters());
        EXPECT_EQ(engine->activePartitions(), builtinTable(0, 44100).length / partitionSize) << "active filters wait for the cross-fade";
    }
}

// Every partition of a built-in table plays, and nothing after it.
TEST(FilterRebuild, BuiltinFiltersPlayTheWholeTable)
{
    for (const int rate : { 48000, 192000 })
    {
        const BuiltinTable table = builtinTable(2, rate);
        // This assertion makes the test cover more than one partition.
        ASSERT_GT(table.length, partitionSize) << rate << " Hz: the tables hold several partitions";
        auto engine = makeEngine();
        engine->useFilters(builtinSpectra(2, rate));
        settleOnSilence(*engine);
        EXPECT_EQ(engine->activePartitions(), table.length / partitionSize);
        for (std::size_t c = 0; c < numAmbiChannels; ++c)
        {
            // The input is long enough to hear the latency, the whole table and one more
            // partition.
            BFormat impulse = silentBFormat(latencySamples + table.length + partitionSize);
            impulse[c][0] = 1.0f;
            const auto out = renderInCalls(*engine, impulse, { partitionSize });
            for (int e = 0; e < numEars; ++e)
            {
                const float* taps = table.filter(e, static_cast<int>(c));
                const auto& ear = out[static_cast<std::size_t>(e)];
                std::vector<double> expected(taps, taps + table.length);
                // The extra partition must be silent, which shows the tail does not run past the
                // table.
                expected.resize(static_cast<std::size_t>(table.length + partitionSize));  // and nothing after the filter
                expectTaps(std::vector<double>(ear.begin() + latencySamples, ear.end()), expected,
                           std::to_string(rate) + " Hz ear " + std::to_string(e) + " channel " + std::to_string(c));
            }
        }
    }
}

TEST(FilterRebuild, FourMeasurementsHoldTheChannelFiltersWithTheirDelays)
{
    const HrirSet set = makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 } }, 16,
                                    [](int m, int e, int i) { return i == 0 ? (m + 1) * 0.1f + e * 0.01f : 0.0f; }, { 2, 9 });
    const auto filters = HrirSetDecoder::decode(set);
    for (int c = 0; c < numAmbiChannels; ++c)
        for (int e = 0; e < numEars; ++e)
            expectTaps(tapsOfSpectrum(filters->spectrum(e, c, 0)), impulseAt(e == 0 ? 2 : 9, (c + 1) * 0.1 + e * 0.01),
                       "channel " + std::to_string(c) + " ear " + std::to_string(e));
}

TEST(FilterRebuild, VirtualLoudspeakersDecodeFrontLeftBackRightAndTop)
{
    // Each direction's response is an impulse at its own tap, so every channel filter shows
    // which directions it took and with what weight.
    const std::vector<std::array<float, 2>> grid { { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 }, { 0, 90 }, { 45, -45 } };
    // Measurement m is an impulse at tap m, so tap m of a channel filter is the weight that
    // channel gives direction m. The sixth direction sits at tap 5, which stays zero in all four
    // expected filters.
    const HrirSet set = makeHrirSet(grid, 8, [](int m, int, int i) { return i == m ? 1.0f : 0.0f; });
    const auto filters = HrirSetDecoder::decode(set);

    const auto taps = [&](int channel) { return tapsOfSpectrum(filters->spectrum(0, channel, 0)); };
    std::vector<double> w(partitionSize), z(partitionSize), x(partitionSize), y(partitionSize);
    w[0] = w[1] = w[2] = w[3] = 0.5;            // (front + left + back + right) / 2
    z = w;
    for (auto& v : z)
        v = -v;
    z[4] = 2.0;                                 // 2 top - W
    x[0] = 1.0;
    x[2] = -1.0;                                // front - back
    y[1] = 1.0;
    y[3] = -1.0;                                // left - right
    expectTaps(taps(0), w, "W");
    expectTaps(taps(1), x, "X");
    expectTaps(taps(2), y, "Y");
    expectTaps(taps(3), z, "Z");
}

// 60000 taps are cut to 100 partitions. The last ten taps of the last partition ramp down
// linearly: tap partitionSize - 1 - k holds 0.5 * k / 10, so the final tap is 0 and the tenth from
// the end is 0.45.
TEST(FilterRebuild, LongResponsesAreCutWithAShortFade)
{
    const HrirSet set = makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 } }, 60000, [](int, int, int) { return 0.5f; });
    const auto filters = HrirSetDecoder::decode(set);
    ASSERT_EQ(filters->partitions(), maxPartitions);
    const auto last = tapsOfSpectrum(filters->spectrum(0, 0, maxPartitions - 1));
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(last[static_cast<std::size_t>(partitionSize - 1 - k)], 0.5 * k / 10.0, 1e-6) << k;
    // The tap just before the ramp keeps its full value.
    EXPECT_NEAR(last[partitionSize - 11], 0.5, 1e-6);
}

// An empty set still decodes to one partition of zeros for every ear and channel.
TEST(FilterRebuild, EmptySetGivesSilentFilters)
{
    const auto filters = HrirSetDecoder::decode(HrirSet {});
    EXPECT_EQ(filters->partitions(), 1);
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
            for (double v : tapsOfSpectrum(filters->spectrum(e, c, 0)))
                ASSERT_EQ(v, 0.0);
}
