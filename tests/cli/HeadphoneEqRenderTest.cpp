// vorlan-render --headphone-eq: the EQ is heard, a bad file stops the render with its line,
// and a saved state carries the EQ into the next render.

#include "RenderFixture.h"

namespace vorlan::test
{
namespace
{
class HeadphoneEqRender : public RenderFixture
{
protected:
    /** A mono WAV impulse response: `gain` at tap 0. */
    juce::File gainResponse(float gain)
    {
        // The other 15 taps are zero, so the response neither delays nor colours the sound.
        juce::AudioBuffer<float> taps(1, 16);
        taps.clear();
        taps.setSample(0, 0, gain);
        const auto file = work("gain.wav");
        EXPECT_TRUE(AudioFile::write(file, taps, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        return file;
    }
};
} // namespace

TEST_F(HeadphoneEqRender, AWavEqIsHeardAndAParametricOneChangesTheSound)
{
    const auto plain = renderFloat(frontSource(), {}, "plain.wav");
    const auto halved = renderFloat(frontSource(), { "--headphone-eq", gainResponse(0.5f).getFullPathName() }, "halved.wav");
    ASSERT_EQ(halved.getNumSamples(), plain.getNumSamples());
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < plain.getNumSamples(); ++i)
            worst = std::max(worst, std::fabs(halved.getSample(c, i) - 0.5f * plain.getSample(c, i)));
    EXPECT_LT(worst, 1e-6f) << "half the level, not a sample late";

    const auto eq = data("headphone-eq/every-type.txt").getFullPathName();
    // A -7.5 dB preamp is about 0.42 in amplitude. The 0.7 limit, about -3.1 dB, leaves room for
    // the file's boosts.
    const auto equalised = renderFloat(frontSource(), { "--headphone-eq", eq }, "eq.wav");
    EXPECT_GT(equalised.getRMSLevel(0, 0, equalised.getNumSamples()), 0.0f);
    EXPECT_LT(equalised.getRMSLevel(0, 0, equalised.getNumSamples()), 0.7f * plain.getRMSLevel(0, 0, plain.getNumSamples()))
        << "its -7.5 dB preamp is heard";
}

TEST_F(HeadphoneEqRender, TheTailKeepsTheEqsRinging)
{
    juce::AudioBuffer<float> taps(1, 3000);
    taps.clear();
    // Two taps 2999 samples apart make a 3000-tap response.
    taps.setSample(0, 0, 0.5f);
    taps.setSample(0, 2999, 0.5f);  // an echo at the response's far end
    const auto echo = work("echo.wav");
    ASSERT_TRUE(AudioFile::write(echo, taps, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const auto plain = renderFloat(frontSource(), { "--tail" }, "plain.wav");
    const auto withEcho = renderFloat(frontSource(), { "--tail", "--headphone-eq", echo.getFullPathName() }, "echo.wav");
    EXPECT_EQ(withEcho.getNumSamples(), plain.getNumSamples() + 3000) << "the tail grows by the response's length";
    const int end = withEcho.getNumSamples();
    // The last 3000 samples hold only the echo of the input's end, so they must not be silent.
    EXPECT_GT(withEcho.getMagnitude(0, end - 3000, 3000), 0.0f) << "the echo of the last samples is kept";
}

TEST_F(HeadphoneEqRender, ABadEqFileStopsTheRenderNamingItsLine)
{
    const auto bad = work("bad.txt");
    ASSERT_TRUE(bad.replaceWithText("Preamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain 2 dB Q 0\n"));
    const auto result = render({ frontSource().getFullPathName(), "-o", work("out.wav").getFullPathName(), "--headphone-eq",
                                 bad.getFullPathName() });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.stdErr.contains("line 2: Q must be above 0")) << result.stdErr;
    EXPECT_FALSE(work("out.wav").exists());

    const auto tooHigh = work("high.txt");
    ASSERT_TRUE(tooHigh.replaceWithText("Filter 1: ON HS Fc 23000 Hz Gain 2 dB\n"));
    // This input runs at 44.1 kHz, so half its rate is 22050 Hz.
    const auto at44 = render({ data("HOA3_rec2_foa_ambix.wav").getFullPathName(), "-o", work("out44.wav").getFullPathName(),
                               "--headphone-eq", tooHigh.getFullPathName() });
    EXPECT_EQ(at44.exitCode, 1) << "23 kHz lies above Nyquist at the input's 44.1 kHz";
    EXPECT_TRUE(at44.stdErr.contains("line 1: Fc lies at or above half the sample rate")) << at44.stdErr;
    // The same file is then rendered with the front source, whose run must succeed for
    // renderFloat.
    renderFloat(frontSource(), { "--headphone-eq", tooHigh.getFullPathName() }, "out48.wav");
}

TEST_F(HeadphoneEqRender, ASavedStateCarriesTheEq)
{
    const auto eq = data("headphone-eq/clipping.txt").getFullPathName();
    const auto state = work("session.state");
    // The EQ is given directly and saved into the state. A render from that state alone must match
    // sample for sample.
    const auto direct = renderFloat(frontSource(), { "--headphone-eq", eq, "--save-state", state.getFullPathName() }, "direct.wav");
    const auto fromState = renderFloat(frontSource(), { "--state", state.getFullPathName() }, "state.wav");
    EXPECT_TRUE(sameSamples(direct, fromState));

    const auto result = render({ frontSource().getFullPathName(), "-o", work("x.wav").getFullPathName(), "--state",
                                 state.getFullPathName() });
    // The warning is also printed when the EQ comes only from the saved state.
    EXPECT_TRUE(result.stdErr.contains("a full-scale sine there would clip")) << result.stdErr;
}
} // namespace vorlan::test
