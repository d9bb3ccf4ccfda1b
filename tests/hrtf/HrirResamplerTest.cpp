/*
 * Resamples a small fixture to six rates and checks what must survive: a length scaled up to a
 * whole tap, delays and impulse peaks scaled by the rate ratio, the low-frequency gain, and the
 * directions. It also checks the simple cases. A set already at the target rate comes back
 * unchanged. An empty set comes back empty. A set with no rate gets no result. Finally, a batch of
 * 300 responses must give, for each response, exactly the taps that response gets when resampled
 * on its own.
 */
#include "hrtf/HrirResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace vorlan;

namespace
{
/** Two measurements of 64 taps at 44.1 kHz, each ear a single impulse. */
HrirSet impulseSet()
{
    // The taps lie in rows r = 2 * measurement + ear, each row irLength long. Every row has its
    // own impulse tap and delay, so a swap of ears or measurements in the output moves a peak or a
    // delay and fails the checks.
    HrirSet set;
    set.loaded = true;
    set.irLength = 64;
    set.sampleRate = 44100;
    set.measurementCount = 2;
    set.azimuth = { 90.0f, 270.0f };
    set.elevation = { 0.0f, 10.0f };
    set.radius = { 1.2f, 1.2f };
    set.delays = { 3, 5, 0, 7 };
    set.ir.assign(2 * 2 * 64, 0.0f);
    // The rows are left 0, right 0, left 1 and right 1. Each row holds 0.8 at one tap, so each
    // row's taps sum to 0.8.
    const int impulseTaps[4] = { 20, 30, 30, 20 };
    for (int r = 0; r < 4; ++r)
        set.ir[static_cast<std::size_t>(r * 64 + impulseTaps[r])] = 0.8f;
    return set;
}

// Returns the index of the tap with the largest magnitude. max_element with a fabs comparison
// keeps the first of equal maxima.
int peakTap(const float* response, int length)
{
    return static_cast<int>(std::max_element(response, response + length,
                                              [](float a, float b) { return std::fabs(a) < std::fabs(b); })
                            - response);
}
} // namespace

TEST(HrirResampler, KeepsTimesInSecondsAndGainAtEveryRate)
{
    const HrirSet source = impulseSet();
    for (const int rate : { 22050, 32000, 48000, 88200, 96000, 192000 })
    {
        const auto set = resampleHrirSet(source, rate);
        ASSERT_TRUE(set.has_value()) << rate;
        // At 48000 Hz the ratio is about 1.0884. The length becomes ceil(69.66) = 70, delay 7
        // becomes lround(7.62) = 8, and the impulse at tap 20 is expected near 21.77. At 22050 Hz
        // the ratio is 0.5, so delays 3 and 5 become lround(1.5) = 2 and lround(2.5) = 3.
        const double ratio = rate / 44100.0;
        EXPECT_EQ(set->sampleRate, rate);
        EXPECT_EQ(set->irLength, static_cast<int>(std::ceil(64 * ratio))) << rate;
        EXPECT_EQ(set->measurementCount, 2);
        EXPECT_EQ(set->azimuth, source.azimuth);
        EXPECT_EQ(set->elevation, source.elevation);
        // Four rows (2 measurements × 2 ears) of the new length. This is asserted so that the row
        // pointers below stay inside the vector.
        ASSERT_EQ(set->ir.size(), static_cast<std::size_t>(4 * set->irLength));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(set->delays[i], std::lround(source.delays[i] * ratio)) << rate << " delay " << i;

        const int impulseTaps[4] = { 20, 30, 30, 20 };
        for (int r = 0; r < 4; ++r)
        {
            const float* response = set->ir.data() + r * set->irLength;
            // A band-limited impulse may peak on either tap next to the fractional position, so
            // one tap of slack is allowed.
            EXPECT_NEAR(peakTap(response, set->irLength), impulseTaps[r] * ratio, 1.0) << rate << " response " << r;
            // The gain at low frequencies: the sum of the taps, 0.8 before resampling. At half the
            // rate the band-limited impulse rings past the start of the response, which costs 1 %.
            EXPECT_NEAR(std::accumulate(response, response + set->irLength, 0.0), 0.8, 0.015) << rate << " response " << r;
        }
    }
}

TEST(HrirResampler, SetAtItsOwnRateOrEmptyIsCopiedUnchanged)
{
    const HrirSet source = impulseSet();
    const auto same = resampleHrirSet(source, 44100);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->ir, source.ir);
    EXPECT_EQ(same->delays, source.delays);

    const auto empty = resampleHrirSet(HrirSet {}, 48000);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->loaded);
    EXPECT_TRUE(empty->ir.empty());

    HrirSet noRate = source;
    noRate.sampleRate = 0;
    // A loaded set whose sampleRate is 0 gives no ratio to scale by, and the call returns nullopt
    // rather than a set.
    EXPECT_FALSE(resampleHrirSet(noRate, 48000).has_value());
}

// A large set goes through the resampler in groups of responses; every response comes out as
// it does when resampled on its own, whichever group it fell into.
TEST(HrirResampler, EveryResponseOfALargeSetComesOutAsOnItsOwn)
{
    // 300 responses of 96 taps. The picked rows 63/64 and 255/256 sit on both sides of multiples
    // of 64, so a group boundary of that size would fall between them.
    constexpr int count = 300;
    constexpr int length = 96;
    std::vector<float> responses(static_cast<std::size_t>(count * length));
    for (std::size_t i = 0; i < responses.size(); ++i)
        responses[i] = static_cast<float>(0.5 * std::sin(0.37 * static_cast<double>(i)) * std::exp(-0.03 * static_cast<double>(i % length)));
    const auto together = resampleImpulseResponses(responses.data(), count, length, 48000, 44100);
    // The expected size of each output row. The batch must be exactly count rows of it.
    const int outLength = resampledLength(length, 48000, 44100);
    ASSERT_EQ(together.size(), static_cast<std::size_t>(count * outLength));
    for (const int r : { 0, 63, 64, 150, 255, 256, count - 1 })
    {
        const auto alone = resampleImpulseResponses(responses.data() + r * length, 1, length, 48000, 44100);
        ASSERT_EQ(alone.size(), static_cast<std::size_t>(outLength));
        for (int i = 0; i < outLength; ++i)
            ASSERT_EQ(together[static_cast<std::size_t>(r * outLength + i)], alone[static_cast<std::size_t>(i)])
                << "response " << r << " tap " << i;
    }
}
