/*
 * Tests a stage that holds one replaceable HeadphoneFilter and cross-fades over 20 ms when a
 * filter is published or cleared, or when the stage is switched on or off. Scale multiplies by a
 * constant, so on a constant input of 1 each fade appears as a straight ramp between two gains.
 * Scale also counts its live instances, which shows when the stage frees a filter. Filters the
 * audio path no longer needs are freed only by collectGarbage, outside process.
 */
#include "pipeline/BiquadCascade.h"
#include "pipeline/HeadphoneEqStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorlan;

namespace
{
constexpr double rateHz = 48000.0;
constexpr int fadeSamples = 960;  // 20 ms at 48 kHz

/** A filter that only scales, counting its instances so that a test sees when one is freed. */
class Scale final : public HeadphoneFilter
{
public:
    explicit Scale(float g) : gain(g) { ++alive; }
    ~Scale() override { --alive; }
    void process(float* const* ears, int numSamples) noexcept override
    {
        for (int ear = 0; ear < numEars; ++ear)
            for (int i = 0; i < numSamples; ++i)
                ears[ear][i] *= gain;
    }
    void reset() noexcept override {}

    // Each constructor adds one and each destructor subtracts one. Because the count is shared by
    // all tests, a test that checks it first sets it to 0.
    static inline int alive = 0;

private:
    float gain;
};

/** Runs `numSamples` of a constant 1 through the stage in host blocks; the left ear's output. */
std::vector<float> run(HeadphoneEqStage& stage, int numSamples, int hostBlock = 256)
{
    std::vector<float> left(static_cast<std::size_t>(numSamples), 1.0f), right = left;
    for (int start = 0; start < numSamples; start += hostBlock)
    {
        float* ears[] = { left.data() + start, right.data() + start };
        stage.process(ears, std::min(hostBlock, numSamples - start));
    }
    return left;
}

// The largest absolute difference between neighbouring samples. A straight fade from a to b over
// 960 samples steps by |a-b|/960, so any jump shows as a larger value.
float largestStep(const std::vector<float>& samples)
{
    float step = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i)
        step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    return step;
}
} // namespace

TEST(HeadphoneEqStage, PassesTheSoundUnchangedUntilGivenAFilter)
{
    HeadphoneEqStage stage;
    stage.prepare(rateHz);
    const auto out = run(stage, 2048);
    EXPECT_EQ(out, std::vector<float>(2048, 1.0f));
}

TEST(HeadphoneEqStage, EveryChangeCrossFadesOverTwentyMilliseconds)
{
    HeadphoneEqStage stage;
    stage.prepare(rateHz);
    stage.publish(std::make_unique<Scale>(0.5f));
    const auto loaded = run(stage, 2048);
    EXPECT_FLOAT_EQ(loaded[0], 1.0f);
    // A straight fade from 1 to 0.5 reaches 0.75 at sample 480 and 0.5 at sample 960.
    EXPECT_NEAR(loaded[fadeSamples / 2], 0.75f, 1e-3f) << "half way through the fade";
    EXPECT_FLOAT_EQ(loaded[fadeSamples], 0.5f);
    EXPECT_FLOAT_EQ(loaded.back(), 0.5f);
    EXPECT_LT(largestStep(loaded), 0.5f / fadeSamples * 1.01f) << "a straight ramp, no jump";

    stage.setEnabled(false);
    // Blocks of 100 do not divide 960, so the fade has to end inside a block and carry across
    // block boundaries.
    const auto off = run(stage, 2048, 100);
    EXPECT_FLOAT_EQ(off[fadeSamples], 1.0f);
    EXPECT_LT(largestStep(off), 0.5f / fadeSamples * 1.01f);

    stage.setEnabled(true);
    stage.publish(std::make_unique<Scale>(0.25f));
    const auto back = run(stage, 2048);
    EXPECT_FLOAT_EQ(back[fadeSamples], 0.25f) << "switched on again, with the newest filter";
    EXPECT_LT(largestStep(back), 0.75f / fadeSamples * 1.01f);

    // Publishing nullptr removes the filter, so the output fades from 0.25 back to the unfiltered
    // 1.
    stage.publish(nullptr);
    const auto cleared = run(stage, 2048);
    EXPECT_FLOAT_EQ(cleared.back(), 1.0f);
    EXPECT_LT(largestStep(cleared), 0.75f / fadeSamples * 1.01f);
}

TEST(HeadphoneEqStage, AFilterOfferedDuringAFadeWaitsForItsEndAndOldOnesAreFreedOffTheAudioThread)
{
    Scale::alive = 0;
    {
        HeadphoneEqStage stage;
        stage.prepare(rateHz);
        stage.publish(std::make_unique<Scale>(0.5f));
        run(stage, 256);  // a fade has begun
        stage.publish(std::make_unique<Scale>(2.0f));
        stage.publish(std::make_unique<Scale>(0.25f));
        // Three Scales were made. The 2.0 one was replaced before the stage took it and is already
        // gone. The 0.5 one, which is playing, and the 0.25 offer both remain.
        EXPECT_EQ(Scale::alive, 2) << "the offer replaced before it was taken is freed at once";
        const auto out = run(stage, 4096);
        // The first fade already ran for 256 samples in the earlier call, so in this output it
        // ends 256 samples sooner.
        EXPECT_FLOAT_EQ(out[fadeSamples - 256], 0.5f) << "the first fade ends on its filter";
        EXPECT_FLOAT_EQ(out.back(), 0.25f) << "then the newest offer plays";
        EXPECT_EQ(Scale::alive, 2) << "the audio thread frees nothing";
        stage.collectGarbage();
        EXPECT_EQ(Scale::alive, 1) << "only the filter playing is left";

        stage.setEnabled(false);
        run(stage, 2048);
        stage.collectGarbage();
        EXPECT_EQ(Scale::alive, 1) << "a filter switched off is kept for switching on";
    }
    EXPECT_EQ(Scale::alive, 0);
}

TEST(HeadphoneEqStage, ResetEndsAFadeAtOnce)
{
    HeadphoneEqStage stage;
    stage.prepare(rateHz);
    ParametricEq halfGain;
    halfGain.preampDb = -6.0206;
    // A cascade with no bands and a -6.0206 dB preamp scales by 0.5. After reset, the very first
    // sample must already be 0.5, with no fade.
    stage.publish(std::make_unique<BiquadCascade>(halfGain, rateHz));
    run(stage, 64);
    stage.reset();
    const auto out = run(stage, 64);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
}
