/*
 * Runs the command-line renderer to check two things about the rendering mode. First, linear and
 * parametric rendering both compensate their latency, so a click comes out where it went in.
 * Second, the chosen mode is written into a saved state, restored from it, overridden by
 * --rendering, and reported in the --json summary. Results come back as RenderProcess::Result,
 * with the exit code, stderr and stdout checked directly.
 */
#include "RenderFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

using namespace vorlan::test;

namespace
{
using RenderingModeRender = RenderFixture;

// One second at 48 kHz, with the click a quarter second in (sample 12000), far from both ends.
constexpr int rateHz = 48000;
constexpr int length = rateHz;
constexpr int clickAt = 12000;
// The two renderings' responses to one click differ in shape, not in place: both start where the
// measured head's response starts, within a millisecond; a latency left uncompensated is off by
// hundreds of samples.
constexpr int peakTolerance = rateHz / 1000;

/** The rendering the --json summary names. */
juce::String renderingIn(const RenderProcess::Result& run)
{
    // Parses stdout as JSON and reads settings.rendering.
    return juce::JSON::parse(run.outText())["settings"]["rendering"].toString();
}

/** Where both ears together are loudest. */
int peakIndex(const juce::AudioBuffer<float>& stereo)
{
    // Starting below zero makes even a silent buffer pick index 0, and the strict comparison keeps
    // the earliest of equal peaks.
    int best = 0;
    float bestValue = -1.0f;
    for (int i = 0; i < stereo.getNumSamples(); ++i)
    {
        // Adds both ears' magnitudes, so a click loud in one ear only still counts.
        const float value = std::fabs(stereo.getSample(0, i)) + std::fabs(stereo.getSample(1, i));
        if (value > bestValue)
            bestValue = value, best = i;
    }
    return best;
}
} // namespace

TEST_F(RenderingModeRender, AClickComesOutAtTheSamePlaceInBothModes)
{
    // A click from the front, ambiX: W = X = s.
    juce::AudioBuffer<float> click(4, length);
    // A new AudioBuffer's contents are not zeroed, so it is cleared before the click is set.
    click.clear();
    click.setSample(0, clickAt, 0.5f);
    // Channel 0 is W and channel 3 is X in ambiX channel order, so a click on both comes from the
    // front.
    click.setSample(3, clickAt, 0.5f);
    const auto input = work("click.wav");
    // 32-bit float keeps the 0.5 samples exact.
    ASSERT_TRUE(AudioFile::write(input, click, rateHz, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const auto linear = renderFloat(input, { "--rendering", "linear" }, "linear.wav");
    // Run directly rather than through renderFloat so its stderr can be checked for the linear
    // fallback message.
    const auto parametricRun = render({ input.getFullPathName(), "--bits", "32f", "--rendering", "parametric", "-o",
                                        work("parametric.wav").getFullPathName() });
    ASSERT_EQ(parametricRun.exitCode, 0) << parametricRun.stdErr;
    EXPECT_FALSE(parametricRun.stdErr.contains("rendering linearly")) << parametricRun.stdErr;
    const auto parametric = AudioFile::read(work("parametric.wav")).samples;

    ASSERT_EQ(linear.getNumSamples(), length);
    ASSERT_EQ(parametric.getNumSamples(), length);
    const int linearPeak = peakIndex(linear);
    const int parametricPeak = peakIndex(parametric);
    // Overcompensating would move the peak before the click; leaving the latency in would move it
    // far past the 256-sample window.
    EXPECT_GE(linearPeak, clickAt) << "the latency is compensated, not overdone";
    EXPECT_LT(linearPeak, clickAt + 256) << "the latency is compensated";
    // The tolerance is 48000 / 1000 = 48 samples, one millisecond.
    EXPECT_NEAR(parametricPeak, linearPeak, peakTolerance) << "the parametric latency is compensated as well";
    // The parametric output must reach at least a tenth of the linear output's magnitude, so a
    // near-silent render fails even if its peak lands right.
    EXPECT_GT(parametric.getMagnitude(0, length), 0.1f * linear.getMagnitude(0, length)) << "the parametric rendering plays";
}

TEST_F(RenderingModeRender, TheChoiceTravelsInTheStateAndTheSummary)
{
    const auto state = work("parametric.state");
    auto run = render({ frontSource().getFullPathName(), "--rendering", "parametric", "--json", "--save-state",
                        state.getFullPathName(), "-o", work("a.wav").getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.stdErr;
    EXPECT_EQ(renderingIn(run), "parametric") << run.outText();
    juce::MemoryBlock saved;
    ASSERT_TRUE(state.loadFileAsData(saved));
    // The saved state is JUCE's binary XML form, with the mode in a Rendering child element.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName("Rendering"), nullptr);
    EXPECT_EQ(xml->getChildByName("Rendering")->getAllSubText(), "parametric");

    // No --rendering here, so the mode can only come from the state.
    run = render({ frontSource().getFullPathName(), "--state", state.getFullPathName(), "--json", "-o", work("b.wav").getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.stdErr;
    EXPECT_EQ(renderingIn(run), "parametric") << "restored from the state: " << run.outText();

    run = render({ frontSource().getFullPathName(), "--state", state.getFullPathName(), "--rendering", "linear", "--json",
                   "-o", work("c.wav").getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.stdErr;
    EXPECT_EQ(renderingIn(run), "linear") << "the option overrides the state: " << run.outText();

    // No output file is given; the unknown mode alone must end the run with exit code 2.
    run = render({ frontSource().getFullPathName(), "--rendering", "cubic" });
    EXPECT_EQ(run.exitCode, 2) << "an unknown rendering is a wrong command line";
}
