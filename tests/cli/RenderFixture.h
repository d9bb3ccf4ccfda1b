/*
 * Gives each test a fresh folder, made in SetUp and deleted whole in TearDown, so every file a
 * test makes through work() lies under it and listing() shows exactly what a run left there.
 * render runs the renderer as a separate process in that folder, and can feed a file to its
 * standard input. renderFloat adds 32-bit float, quiet and an output in the work folder, expects
 * exit 0 and reads the samples back. sameSamples compares with memcmp, so two renders count as the
 * same only when they are identical bit for bit.
 */
#pragma once

#include "AudioFile.h"
#include "RenderProcess.h"

#include <gtest/gtest.h>

#include <sndfile.h>

namespace vorlan::test
{
/** A fresh folder per test, the real recordings, and the renderer as a process. */
class RenderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own unique folder, so tests can reuse names such as out.wav without
        // seeing each other's files.
        workDir = RenderProcess::createUniqueFolder("vorlan-render-test");
        ASSERT_TRUE(workDir.isDirectory());
    }
    void TearDown() override { workDir.deleteRecursively(); }

    static juce::File data(const char* name) { return juce::File(VORLAN_TEST_DATA_DIR).getChildFile(name); }
    static juce::File frontSource() { return data("3oa_example_foa_ambix.wav"); }
    juce::File work(const juce::String& name) const { return workDir.getChildFile(name); }

    // An empty input file leaves standard input unset; a named one is fed to the renderer, as the
    // "-" cases need.
    RenderProcess::Result render(const juce::StringArray& arguments, const juce::File& input = {}) const
    {
        return RenderProcess::run(arguments, workDir, input);
    }

    /** Renders `input` to a 32-bit float WAV with extra arguments and returns the samples. */
    juce::AudioBuffer<float> renderFloat(const juce::File& input, const juce::StringArray& extra, const juce::String& name)
    {
        // Extra arguments come after the defaults, so a test can add options without repeating the
        // output path.
        juce::StringArray arguments { input.getFullPathName(), "--bits", "32f", "-q", "-o", work(name).getFullPathName() };
        arguments.addArray(extra);
        const auto result = render(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.stdErr;
        return AudioFile::read(work(name)).samples;
    }

    /** Names in the work folder, hidden ones included, sorted: what a run leaves behind. */
    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(workDir, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        // Sorted, so two listings compare equal whatever order the directory returns its entries
        // in.
        names.sort(false);
        return names;
    }

    // A mismatch in channel or sample count is false before any bytes are compared.
    static bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * static_cast<std::size_t>(a.getNumSamples())) != 0)
                return false;
        return true;
    }

    static int lengthOf(const juce::File& file) { return AudioFile::read(file).samples.getNumSamples(); }

    juce::File workDir;
};
} // namespace vorlan::test
