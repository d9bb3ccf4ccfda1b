/*
 * Builds small HRIR sets whose contents name themselves and checks what `fetchNearest` writes into
 * two ear buffers. `makeHrirSet` makes each set from an azimuth/elevation grid, a response length,
 * a per-sample generator and, where given, a pair of delays. The `Ears` buffers start at -1 so
 * that any sample `fetchNearest` leaves untouched stands out. The tests cover which measurement is
 * picked, how delays and an over-long response are placed, and that a cleared set writes silence.
 */
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// Two ear buffers of `HrirSet::earBufferSize` samples, filled with -1 so that a cleared sample (0)
// differs from one never written, plus the two-pointer array `fetchNearest` expects.
struct Ears
{
    std::vector<float> left = std::vector<float>(HrirSet::earBufferSize, -1.0f);
    std::vector<float> right = std::vector<float>(HrirSet::earBufferSize, -1.0f);
    float* pointers[2] = { left.data(), right.data() };
};

// Each measurement's response is a single tap whose value names the measurement.
float measurementMarker(int measurement, int ear, int i)
{
    // Measurement 0 gives +1 on the left ear and -1 on the right, measurement 1 gives +2 and -2,
    // and so on; a marker of 2 therefore means grid entry 1.
    return i == 0 ? static_cast<float>(measurement + 1) * (ear == 0 ? 1.0f : -1.0f) : 0.0f;
}
} // namespace

TEST(HrirSetFetchNearest, PicksTheNearestBySummedDistanceWithoutWrapAround)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<float, 2>> grid;
        int azimuth, elevation;
        float expectedMarker;
    };
    // Summed distances: the tie is 10 against 10; "359 is far from 0" is 359 against 20; the
    // elevation case is 30 against 20. In the last case both entries are 2000 or more away, so the
    // first entry (marker 1) stays chosen.
    const std::vector<Case> cases {
        { "exact match", { { 0, 0 }, { 90, 0 }, { 180, 0 } }, 90, 0, 2 },
        { "tie goes to the later measurement", { { 80, 0 }, { 100, 0 } }, 90, 0, 2 },
        { "359 is far from 0", { { 359, 0 }, { 20, 0 } }, 0, 0, 2 },
        { "elevation counts as much as azimuth", { { 0, 30 }, { 20, 0 } }, 0, 0, 2 },
        { "nothing within 1000 keeps the first", { { 0, 2000 }, { 0, 3000 } }, 0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        const HrirSet set = makeHrirSet(c.grid, 4, measurementMarker);
        Ears ears;
        set.fetchNearest(ears.pointers, c.azimuth, c.elevation, 1.0f);
        EXPECT_EQ(ears.left[0], c.expectedMarker) << c.name;
        EXPECT_EQ(ears.right[0], -c.expectedMarker) << c.name;
        // Sample 1 was -1 before the call, so 0 shows the whole buffer was cleared and not just
        // the tap written.
        EXPECT_EQ(ears.left[1], 0.0f) << c.name << ": buffer not cleared";
    }
}

TEST(HrirSetFetchNearest, AppliesDelaysAndFadesResponsesCutAtTheEnd)
{
    // The 8 samples are 1 through 8, delayed by 3 on the left and 5 on the right. Right sample 12
    // is 5 + 7, the last tap, which is 8.
    const HrirSet delayed = makeHrirSet({ { 0, 0 } }, 8, [](int, int, int i) { return 1.0f + i; }, { 3, 5 });
    Ears ears;
    delayed.fetchNearest(ears.pointers, 0, 0, 1.0f);
    EXPECT_EQ(ears.left[2], 0.0f);
    EXPECT_EQ(ears.left[3], 1.0f);
    EXPECT_EQ(ears.right[4], 0.0f);
    EXPECT_EQ(ears.right[5], 1.0f);
    EXPECT_EQ(ears.right[12], 8.0f);

    const HrirSet tooLong = makeHrirSet({ { 0, 0 } }, 60000, [](int, int, int) { return 1.0f; });
    tooLong.fetchNearest(ears.pointers, 0, 0, 1.0f);
    for (int k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ(ears.left[static_cast<std::size_t>(HrirSet::earBufferSize - 1 - k)], k / 10.0f) << k;
    EXPECT_EQ(ears.left[HrirSet::earBufferSize - 11], 1.0f);

    // The delays are -7 for the left ear and 51200 for the right.
    const HrirSet negative = makeHrirSet({ { 0, 0 } }, 4, [](int, int, int) { return 1.0f; }, { -7, 51200 });
    negative.fetchNearest(ears.pointers, 0, 0, 1.0f);
    EXPECT_EQ(ears.left[0], 1.0f) << "a negative delay reads as 0";
    for (float v : ears.right)
        ASSERT_EQ(v, 0.0f) << "a delay past the buffer leaves it silent";
}

TEST(HrirSetFetchNearest, EmptySetGivesSilence)
{
    HrirSet set = makeHrirSet({ { 0, 0 } }, 4, measurementMarker);
    // `clear` must reset `loaded`, `measurementCount` and `ir` together; the fetch below then
    // overwrites every -1 with 0.
    set.clear();
    EXPECT_FALSE(set.loaded);
    EXPECT_EQ(set.measurementCount, 0);
    EXPECT_TRUE(set.ir.empty());
    Ears ears;
    set.fetchNearest(ears.pointers, 0, 0, 1.0f);
    for (float v : ears.left)
        ASSERT_EQ(v, 0.0f);
}
