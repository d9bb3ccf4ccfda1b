// vorlan-render end to end: real recordings in, binaural files out.

#include "RenderProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The folder's path is given by a macro at compile time.
const juce::File dataDir(VORLAN_TEST_DATA_DIR);

struct Run
{
    int exitCode;
    juce::String output;
};

Run runRender(const juce::StringArray& arguments)
{
    juce::StringArray command { VORLAN_RENDER_PATH };
    command.addArray(arguments);
    juce::ChildProcess process;
    // Failing to start gives exit code -1 and a message, so the tests fail with that text.
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // Standard output and standard error are read together until they close. The wait then allows
    // up to 2 minutes for the exit code.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    return { static_cast<int>(process.getExitCode()), text };
}

class RenderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workDir = vorlan::test::RenderProcess::createUniqueFolder("vorlan-render-command");
        ASSERT_TRUE(workDir.isDirectory());
        // Without registered formats, createReaderFor would recognise no file.
        formats.registerBasicFormats();
    }
    void TearDown() override { workDir.deleteRecursively(); }

    juce::AudioBuffer<float> readAll(const juce::File& file)
    {
        // An unreadable file gives an empty buffer. Every channel is read into float samples.
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    juce::int64 lengthOf(const juce::File& file)
    {
        // Opening from a stream lets every registered format try the content, whereas opening from
        // a File selects by extension, which a ".amb" name may not match. A failure gives -1.
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file.createInputStream()));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    static double earBalanceDb(const juce::AudioBuffer<float>& stereo)
    {
        double left = 0.0, right = 0.0;
        for (int i = 0; i < stereo.getNumSamples(); ++i)
        {
            left += std::pow(stereo.getSample(0, i), 2.0);
            right += std::pow(stereo.getSample(1, i), 2.0);
        }
        // This is the ratio of summed energies in decibels: 0 means centred and below 0 means the
        // right ear is louder. Left energy half of the right gives about -3.01 dB.
        return 10.0 * std::log10(left / right);
    }

    static bool allFinite(const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite(buffer.getSample(c, i)))
                    return false;
        return true;
    }

    juce::File workDir;
    juce::AudioFormatManager formats;
};
} // namespace

TEST_F(RenderCommand, RendersAFumaAmbFileToStereoOfTheSameLength)
{
    const auto input = dataDir.getChildFile("BF_rec3_fuma.amb");
    const auto output = workDir.getChildFile("choir.wav");
    // The FuMa .amb file must come out as two channels of the input's length, with no NaN or
    // infinity and a peak above 0.05.
    const auto run = runRender({ input.getFullPathName(), "--float", "-o", output.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto stereo = readAll(output);
    EXPECT_EQ(stereo.getNumChannels(), 2);
    EXPECT_EQ(stereo.getNumSamples(), lengthOf(input));
    EXPECT_TRUE(allFinite(stereo));
    EXPECT_GT(stereo.getMagnitude(0, stereo.getNumSamples()), 0.05f);
}

TEST_F(RenderCommand, AFrontSourceIsCentredAndMovesRightWhenTheHeadTurnsLeft)
{
    const auto input = dataDir.getChildFile("3oa_example_foa_ambix.wav");
    const auto front = workDir.getChildFile("front.wav");
    const auto turned = workDir.getChildFile("turned.wav");
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "-o", front.getFullPathName() }).exitCode, 0);
    // In the second render, "--yaw 90" is expected to turn the head to the left.
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "--yaw", "90", "-o", turned.getFullPathName() }).exitCode, 0);
    // A front source rendered with no turn must balance the ears within 1 dB.
    EXPECT_NEAR(earBalanceDb(readAll(front)), 0.0, 1.0);
    // Clearly on the right, not a figure of level fidelity: the recording's room sound reaches
    // both ears at the measured head's level and coherence, and how faithful the level
    // differences of single directions are is measured against the measured heads elsewhere
    // (the built-in tables' physics tests and the fidelity tool).
    EXPECT_LT(earBalanceDb(readAll(turned)), -3.0) << "head turned left: the source is on the right";
}

TEST_F(RenderCommand, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = dataDir.getChildFile("HOA3_rec2_foa_ambix.wav");
    const auto a = workDir.getChildFile("a.wav");
    const auto b = workDir.getChildFile("b.wav");
    // A pitch of 30 degrees keeps the rotation from being trivial.
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "--pitch", "30", "-o", a.getFullPathName() }).exitCode, 0);
    // "--block 100" changes only the processing block size.
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "--pitch", "30", "--block", "100", "-o", b.getFullPathName() }).exitCode, 0);
    const auto first = readAll(a);
    const auto second = readAll(b);
    ASSERT_EQ(first.getNumSamples(), second.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_EQ(first.getSample(c, i), second.getSample(c, i)) << "channel " << c << " sample " << i;
}

TEST_F(RenderCommand, DemoSceneNeedsNoInput)
{
    const auto output = workDir.getChildFile("demo.wav");
    // --demo renders with no input file and prints the output path, which the next checks rely on.
    const auto run = runRender({ "--demo", "-o", output.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains(output.getFullPathName()));
    const auto stereo = readAll(output);
    EXPECT_EQ(stereo.getNumChannels(), 2);
    // The demo is 12 s at 48 kHz, which is 576000 samples.
    EXPECT_EQ(stereo.getNumSamples(), 12 * 48000);
    EXPECT_GT(stereo.getMagnitude(0, stereo.getNumSamples()), 0.05f);
}
