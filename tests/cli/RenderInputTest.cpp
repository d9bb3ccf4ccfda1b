// What vorlan-render reads: the containers of the field, the channel convention and why it
// was assumed, and files whose header promises more than they hold.

#include "RenderFixture.h"

namespace vorlan::test
{
namespace
{
using RenderInput = RenderFixture;
} // namespace

TEST_F(RenderInput, EveryContainerGivesTheSameResultAsTheWav)
{
    // The original samples and rate are read once and written into every container below.
    const auto source = AudioFile::read(frontSource());
    ASSERT_GT(source.samples.getNumSamples(), 0);
    const auto expected = renderFloat(frontSource(), {}, "from-wav.wav");
    struct Case
    {
        const char* name;
        int format;
    };
    // Float and double samples hold the 16-bit originals exactly.
    const Case cases[] = {
        { "in.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT },
        { "in.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT },
        { "in.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
        { "in-double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AudioFile::write(work(c.name), source.samples, source.sampleRate, c.format));
        // Each container must give a result identical bit for bit to the WAV render; 24-bit FLAC
        // also holds the 16-bit originals exactly.
        EXPECT_TRUE(sameSamples(renderFloat(work(c.name), {}, juce::String(c.name) + "-out.wav"), expected));
    }
}

TEST_F(RenderInput, TheConventionFollowsTheFileAndStderrSaysWhy)
{
    const auto amb = data("BF_rec3_fuma.amb");
    // The .amb file is copied under a .wav name, so the GUID, not the extension, has to be what
    // marks it as FuMa.
    const auto ambWithWavName = work("choir.wav");
    ASSERT_TRUE(amb.copyFileTo(ambWithWavName));
    const auto plain = AudioFile::read(amb);
    const auto plainWav = work("plain.wav");
    const auto plainAmb = work("plain.amb");
    // Rewritten as plain WAV files, which the cases treat as carrying no AMB GUID; one is given a
    // .amb name.
    ASSERT_TRUE(AudioFile::write(plainWav, plain.samples, plain.sampleRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(AudioFile::write(plainAmb, plain.samples, plain.sampleRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    struct Case
    {
        const char* name;
        juce::File input;
        juce::StringArray extra;
        const char* said;
        bool fuma;
    };
    // The cases rank the evidence: --format over the GUID, the GUID over a .amb name, and ambiX
    // when nothing says FuMa.
    const Case cases[] = {
        { "AMB GUID in a .amb", amb, {}, "input: FuMa (the file's format is the AMB B-format GUID)", true },
        { "AMB GUID in a .wav", ambWithWavName, {}, "input: FuMa (the file's format is the AMB B-format GUID)", true },
        { "plain header, .amb name", plainAmb, {}, "input: FuMa (a .amb file)", true },
        { "nothing says FuMa", plainWav, {}, "input: ambiX (assumed, as nothing in the file says FuMa; use --format fuma", false },
        { "--format wins over the GUID", amb, { "--format", "ambix" }, "input: ambiX (as --format says)", false },
    };
    // The two conventions must render differently, or the comparison for each case could not tell
    // which one was used.
    const auto fuma = renderFloat(plainWav, { "--format", "fuma" }, "fuma.wav");
    const auto ambix = renderFloat(plainWav, { "--format", "ambix" }, "ambix.wav");
    ASSERT_FALSE(sameSamples(fuma, ambix));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto output = work("out.wav");
        juce::StringArray arguments { c.input.getFullPathName(), "--bits", "32f", "-o", output.getFullPathName() };
        arguments.addArray(c.extra);
        const auto result = render(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.stdErr;
        EXPECT_TRUE(result.stdErr.contains(c.said)) << result.stdErr;
        EXPECT_TRUE(sameSamples(AudioFile::read(output).samples, c.fuma ? fuma : ambix));
    }
}

TEST_F(RenderInput, AHeaderClaimingMoreThanTheFileHoldsRendersWhatIsThereWithAWarning)
{
    juce::MemoryBlock whole;
    ASSERT_TRUE(frontSource().loadFileAsData(whole));
    // 44 header bytes, then 8 bytes a frame for four 16-bit channels; 44 + 8 × 10000 = 80044 bytes
    // are kept, while the header still gives the full length.
    constexpr int headerBytes = 44, frameBytes = 8, framesKept = 10000;
    const auto cut = work("cut.wav");
    ASSERT_TRUE(cut.replaceWithData(whole.getData(), headerBytes + frameBytes * framesKept));

    const auto output = work("out.wav");
    const auto result = render({ cut.getFullPathName(), "-o", output.getFullPathName() });
    ASSERT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("warning: '" + cut.getFullPathName() + "' is cut short")) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("rendering the 10000 samples that are there")) << result.stdErr;
    EXPECT_EQ(lengthOf(output), framesKept);
    // 10000 two-channel 24-bit frames take 60000 bytes; one second padded out (48000 × 6 = 288000)
    // would go well past 100000.
    EXPECT_LT(output.getSize(), 100000) << "no silence made up for the missing part";
}
} // namespace vorlan::test
