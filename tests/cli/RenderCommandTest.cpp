// vorlan-render end to end: real recordings in, binaural files out, and its errors.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File dataDir(VORLAN_TEST_DATA_DIR);

struct Run
{
    int exitCode;
    juce::String output;
};

Run runProgram(const juce::String& program, const juce::StringArray& arguments)
{
    juce::StringArray command { program };
    command.addArray(arguments);
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    return { static_cast<int>(process.getExitCode()), text };
}

Run runRender(const juce::StringArray& arguments)
{
    return runProgram(VORLAN_RENDER_PATH, arguments);
}

class RenderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workDir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile("vorlan-render-test", "", false);
        ASSERT_TRUE(workDir.createDirectory());
        formats.registerBasicFormats();
    }
    void TearDown() override { workDir.deleteRecursively(); }

    juce::AudioBuffer<float> readAll(const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    juce::int64 lengthOf(const juce::File& file)
    {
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
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "--yaw", "90", "-o", turned.getFullPathName() }).exitCode, 0);
    EXPECT_NEAR(earBalanceDb(readAll(front)), 0.0, 1.0);
    // The measured heads themselves give this programme from the right -4.9 dB (KU 100) to
    // -6.9 dB (KEMAR, not diffuse-field equalised); -3 dB is clearly on the right.
    EXPECT_LT(earBalanceDb(readAll(turned)), -3.0) << "head turned left: the source is on the right";
}

TEST_F(RenderCommand, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = dataDir.getChildFile("HOA3_rec2_foa_ambix.wav");
    const auto a = workDir.getChildFile("a.wav");
    const auto b = workDir.getChildFile("b.wav");
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "--pitch", "30", "-o", a.getFullPathName() }).exitCode, 0);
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
    const auto run = runRender({ "--demo", "-o", output.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains(output.getFullPathName()));
    const auto stereo = readAll(output);
    EXPECT_EQ(stereo.getNumChannels(), 2);
    EXPECT_EQ(stereo.getNumSamples(), 12 * 48000);
    EXPECT_GT(stereo.getMagnitude(0, stereo.getNumSamples()), 0.05f);
}

TEST_F(RenderCommand, BadInputsFailWithOneLineAndLeaveNothingBehind)
{
    const auto copy = workDir.getChildFile("input.wav");
    ASSERT_TRUE(dataDir.getChildFile("3oa_example_foa_ambix.wav").copyFileTo(copy));
    const auto output = workDir.getChildFile("out.wav").getFullPathName();
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases {
        { { workDir.getChildFile("missing.wav").getFullPathName(), "-o", output }, 1, "no such file" },
        { { dataDir.getChildFile("3oa_example_ch0-ch7.wav").getFullPathName(), "-o", output }, 1, "has 8 channels" },
        { { dataDir.getChildFile("README.md").getFullPathName(), "-o", output }, 1, "not a WAV" },
        { { "--colour", "red" }, 2, "unknown option '--colour'" },
        { { "--demo", "--yaw", "181", "-o", output }, 2, "--yaw takes a number from -180 to 180" },
        { { "--demo", "--bass", "12", "-o", output }, 2, "--bass takes one of off|3|6|9" },
        { { "--demo", "--block", "0", "-o", output }, 2, "--block" },
        { { "--demo", "--gain", "loud", "-o", output }, 2, "--gain takes a number" },
        { { copy.getFullPathName(), "-o", copy.getFullPathName() }, 2, "would overwrite the input" },
    };
    const auto before = copy.loadFileAsString();
    for (const auto& c : cases)
    {
        const auto run = runRender(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.joinIntoString(" ");
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line: " << run.output;
    }
    EXPECT_EQ(copy.loadFileAsString(), before);
    EXPECT_EQ(workDir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "no output or temporary file";
}

TEST_F(RenderCommand, ADamagedSofaFileIsRefusedAndAMissingReaderIsSaidSo)
{
    const auto output = workDir.getChildFile("demo.wav");
    const juce::String good = dataDir.getChildFile("MIT_KEMAR_normal_pinna.sofa").getFullPathName();
    const juce::String damaged = juce::File(VORLAN_DAMAGED_SOFA_DIR).getChildFile("hdf5-segfault-reading-attribute.sofa").getFullPathName();

    const auto loaded = runRender({ "--demo", "--sofa", good, "-o", output.getFullPathName() });
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_TRUE(loaded.output.contains("SOFA loaded: " + good)) << loaded.output;

    // The file crashes netCDF/HDF5: the renderer survives it and says what the window says.
    const auto refused = runRender({ "--demo", "--sofa", damaged, "-o", output.getFullPathName() });
    EXPECT_EQ(refused.exitCode, 0) << refused.output;
    EXPECT_TRUE(refused.output.contains("Could not load " + damaged + "; Using default HRTF instead")) << refused.output;
    EXPECT_TRUE(output.existsAsFile());

    // A renderer installed without its reader program names what is missing, and where.
    const auto alone = workDir.getChildFile("vorlan-render");
    ASSERT_TRUE(juce::File(VORLAN_RENDER_PATH).copyFileTo(alone));
    ASSERT_TRUE(alone.setExecutePermission(true));
    const auto missing = runProgram(alone.getFullPathName(), { "--demo", "--sofa", good, "-o", workDir.getChildFile("x.wav").getFullPathName() });
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_TRUE(missing.output.contains("the reader program vorlan-sofa-reader is missing or cannot run")) << missing.output;
    EXPECT_TRUE(missing.output.contains(workDir.getChildFile("vorlan-sofa-reader").getFullPathName())) << missing.output;
    EXPECT_FALSE(workDir.getChildFile("x.wav").exists());
}
