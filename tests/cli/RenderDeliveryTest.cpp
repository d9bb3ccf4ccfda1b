// What vorlan-render delivers: sample formats and dither, FLAC, the filters' tail, clipping
// counts, the --json summary, and the manners of a command-line tool.

#include "RenderFixture.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "support/SofaFixture.h"

#include <cmath>

namespace vorlan::test
{
namespace
{
using RenderDelivery = RenderFixture;

// Parses the renderer's standard output as JSON; text that does not parse gives a var that is no
// object, which the summary test checks before it reads any field.
juce::var parseJson(const RenderProcess::Result& result)
{
    return juce::JSON::parse(result.outText());
}
} // namespace

// Each case pairs extra arguments and an output name with the libsndfile format the file must
// have: 24-bit PCM by default, 16-bit with --bits 16, float with --bits=32f or --float, and FLAC
// chosen by the extension whatever its case, as UPPER.FLAC shows.
TEST_F(RenderDelivery, BitsAndExtensionChooseTheFormat)
{
    struct Case
    {
        const char* name;
        juce::StringArray extra;
        int format;
    };
    const Case cases[] = {
        { "default.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "sixteen.wav", { "--bits", "16" }, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "float.wav", { "--bits=32f" }, SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "float-alias.wav", { "--float" }, SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "lossless.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "UPPER.FLAC", { "--bits", "16" }, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
    };
    // The float render is the reference that every quantised result is held to.
    const auto reference = renderFloat(frontSource(), {}, "reference.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::StringArray arguments { frontSource().getFullPathName(), "-o", work(c.name).getFullPathName() };
        arguments.addArray(c.extra);
        const auto result = render(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.stdErr;
        // The result is read back from the file, so the check covers what was written, not what
        // the renderer reported.
        const auto written = AudioFile::read(work(c.name));
        EXPECT_EQ(written.format, c.format);
        ASSERT_EQ(written.samples.getNumSamples(), reference.getNumSamples());
        // One LSB of the written format: 1/32768 for 16-bit, 1/8388608 (2^23) for 24-bit; float
        // falls in the 24-bit branch. The bound of 1.5 LSB allows 0.5 for rounding plus up to 1
        // for dither.
        const double lsb = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 1.0 / 32768 : 1.0 / 8388608;
        // Checks every 97th sample of the first channel only, which keeps the loop short while
        // still spreading across the whole file.
        for (int i = 0; i < reference.getNumSamples(); i += 97)
            ASSERT_NEAR(written.samples.getSample(0, i), reference.getSample(0, i), 1.5 * lsb) << "sample " << i;
    }
}

TEST_F(RenderDelivery, SixteenBitsCarryTriangularDither)
{
    // The float render stands for the exact signal, so the 16-bit file's difference from it is the
    // rounding error plus dither.
    const auto reference = renderFloat(frontSource(), {}, "reference.wav");
    ASSERT_EQ(render({ frontSource().getFullPathName(), "--bits", "16", "-o", work("16.wav").getFullPathName() }).exitCode, 0);
    const auto sixteen = AudioFile::read(work("16.wav")).samples;
    ASSERT_EQ(sixteen.getNumSamples(), reference.getNumSamples());
    // Plain rounding leaves an error of variance 1/12 LSB²; TPDF dither of ±1 LSB adds 1/6.
    double sum = 0.0, squares = 0.0;
    const int n = reference.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        // Scaling by 32768 puts the error in 16-bit LSB units: a difference of 1/32768 becomes
        // 1.0.
        const double error = (sixteen.getSample(0, i) - reference.getSample(0, i)) * 32768.0;
        sum += error;
        squares += error * error;
    }
    const double mean = sum / n;
    // A mean near zero shows the dither adds no offset.
    EXPECT_NEAR(mean, 0.0, 0.02);
    // Variance is the mean square less the squared mean; 1/12 + 1/6 = 0.25 LSB², so plain rounding
    // alone, about 0.083, would fail this check.
    EXPECT_NEAR(squares / n - mean * mean, 0.25, 0.03);
}

TEST_F(RenderDelivery, TheTailOptionKeepsWhatTheFiltersRingAfterTheInput)
{
    const int inputLength = lengthOf(frontSource());
    const auto cut = renderFloat(frontSource(), {}, "cut.wav");
    const auto withTail = renderFloat(frontSource(), { "--tail" }, "tail.wav");
    // Without --tail the output is cut to exactly the input's length.
    EXPECT_EQ(cut.getNumSamples(), inputLength);
    // Built-in preset 0 at 48 kHz gives the number of taps that --tail is expected to append.
    const int builtinTaps = builtinHrtfTable(0, 48000).length;
    ASSERT_EQ(withTail.getNumSamples(), inputLength + builtinTaps) << "the built-in filters' length at 48 kHz";
    // Every 101st sample of the first part must be equal: --tail only adds samples after the input
    // and changes none before it.
    for (int i = 0; i < inputLength; i += 101)
        ASSERT_EQ(withTail.getSample(0, i), cut.getSample(0, i));
    // Measures only the appended taps, so a tail padded with zeros would fail.
    EXPECT_GT(withTail.getMagnitude(0, inputLength, builtinTaps), 1e-4f) << "the tail holds sound";

    const auto sofa = data("LISTEN_1002_IRC_1002_C_HRIR.sofa").getFullPathName();
    EXPECT_EQ(renderFloat(frontSource(), { "--tail", "--sofa", sofa }, "sofa-tail.wav").getNumSamples(), inputLength + 1024)
        << "a set's designed filters are 21 ms long, 1024 taps at 48 kHz";
}

TEST_F(RenderDelivery, ClippingIsCountedAndTheJsonSummaryTellsTheRender)
{
    const auto output = work("loud.wav");
    // A gain of +10 dB drives the source past full scale, while yaw 450 and the preset given by
    // name test the values the JSON echoes back.
    const auto result = render({ frontSource().getFullPathName(), "--gain", "10", "--yaw=450", "--preset", "Youtube-360",
                                 "--json", "-o", output.getFullPathName() });
    ASSERT_EQ(result.exitCode, 0) << result.stdErr;
    const auto written = AudioFile::read(output).samples;
    juce::int64 atFullScale = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < written.getNumSamples(); ++i)
            atFullScale += std::abs(written.getSample(c, i)) >= 8388607.0f / 8388608.0f ? 1 : 0;
    ASSERT_GT(atFullScale, 0);

    const auto json = parseJson(result);
    ASSERT_TRUE(json.isObject()) << result.outText();
    // The JSON count must equal the count found in the file, and stderr must give the same number.
    EXPECT_EQ(static_cast<juce::int64>(json["clippedSamples"]), atFullScale);
    EXPECT_TRUE(result.stdErr.contains(juce::String(atFullScale) + " samples exceed full scale and were clipped")) << result.stdErr;
    EXPECT_EQ(json["output"].toString(), output.getFullPathName());
    EXPECT_EQ(static_cast<double>(json["settings"]["yawDeg"]), 90.0) << "450° wraps to 90°";
    EXPECT_EQ(static_cast<double>(json["settings"]["gainDb"]), 10.0);
    EXPECT_EQ(json["settings"]["format"].toString(), "ambix");
    EXPECT_EQ(json["hrtf"]["kind"].toString(), "builtin");
    // "Youtube-360" resolves to preset number 1, the same number the spellings test uses.
    EXPECT_EQ(static_cast<int>(json["hrtf"]["preset"]), 1);
    EXPECT_EQ(static_cast<int>(json["hrtf"]["sampleRate"]), 48000);
    // The front source is one second long.
    EXPECT_DOUBLE_EQ(static_cast<double>(json["durationSeconds"]), 1.0);
    EXPECT_GT(static_cast<double>(json["peakDbfs"]), 0.0) << "the float peak before clipping";
    EXPECT_GT(static_cast<double>(json["realtimeFactor"]), 0.0);

    const auto sofa = data("LISTEN_1002_IRC_1002_C_HRIR.sofa");
    // A second render with a SOFA set, to check the hrtf block that describes a set rather than a
    // preset.
    const auto withSofa = parseJson(render({ frontSource().getFullPathName(), "--sofa", sofa.getFullPathName(), "--json",
                                             "-o", work("sofa.wav").getFullPathName() }));
    EXPECT_EQ(withSofa["hrtf"]["kind"].toString(), "sofa");
    EXPECT_EQ(static_cast<int>(withSofa["hrtf"]["sampleRate"]), 48000);
    // The summary reports the set's own sample rate and tap count.
    EXPECT_EQ(static_cast<int>(withSofa["hrtf"]["taps"]), 512);
}

TEST_F(RenderDelivery, TheSofaDecoderIsChosenAndAFallbackIsTold)
{
    const auto sofa = data("LISTEN_1002_IRC_1002_C_HRIR.sofa").getFullPathName();
    auto renderWith = [&](const juce::StringArray& extra, const juce::String& name) {
        // Every render here uses --bits 32f, so design.wav can be compared bit for bit with the
        // renderFloat output below.
        juce::StringArray arguments { frontSource().getFullPathName(), "--sofa", sofa, "--json", "--bits", "32f", "-o", work(name).getFullPathName() };
        arguments.addArray(extra);
        return parseJson(render(arguments));
    };
    // With no --sofa-decoder given, the set is decoded by "design".
    EXPECT_EQ(renderWith({}, "design.wav")["hrtf"]["decoding"].toString(), "design");
    EXPECT_EQ(renderWith({ "--sofa-decoder", "loudspeakers" }, "speakers.wav")["hrtf"]["decoding"].toString(), "loudspeakers");
    // The two decoders must give different samples, and naming design explicitly must equal the
    // default exactly.
    EXPECT_FALSE(sameSamples(AudioFile::read(work("design.wav")).samples, AudioFile::read(work("speakers.wav")).samples));
    EXPECT_TRUE(sameSamples(AudioFile::read(work("design.wav")).samples,
                            renderFloat(frontSource(), { "--sofa", sofa, "--sofa-decoder", "design" }, "design-named.wav")));

    // Six directions are too few to design from: the loudspeakers stand in, and stderr says why.
    const auto sparse = writeSofa(work("sparse.sofa"), { { 0, 0, 1 }, { 90, 0, 1 }, { 180, 0, 1 }, { 270, 0, 1 }, { 0, 90, 1 }, { 0, -90, 1 } },
                                  64, 48000.0, [](std::size_t k) { return k % 64 == 3 ? 0.5f : 0.0f; });
    // Each of the six filters is 64 taps with a single 0.5 at tap 3. The set still renders with
    // exit 0; only stderr tells of the fallback.
    const auto result = render({ frontSource().getFullPathName(), "--sofa", sparse.getFullPathName(), "-o", work("sparse.wav").getFullPathName() });
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("decoded through five virtual loudspeakers: it has too few directions")) << result.stdErr;

    // A decoder name outside the list is a wrong command, exit 2, and the message lists the
    // accepted names.
    const auto wrong = render({ frontSource().getFullPathName(), "--sofa-decoder", "speakers" });
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.stdErr.contains("--sofa-decoder takes one of design, loudspeakers")) << wrong.stdErr;
}

TEST_F(RenderDelivery, SpellingsOfTheSameSettingsRenderTheSame)
{
    // The reference spells every option as separate words and gives the preset by its number, 1.
    const auto reference = renderFloat(frontSource(), { "--yaw", "90", "--preset", "1", "--width", "50" }, "reference.wav");
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    // Each case changes one spelling: values joined with =, the preset by lowercase name or by its
    // label with a space, and yaw 450 or -270, both one turn from 90 (450 − 360 = 90, −270 + 360 =
    // 90).
    const Case cases[] = {
        { "option=value", { "--yaw=90", "--preset=1", "--width=50" } },
        { "preset by name", { "--yaw", "90", "--preset", "youtube-360", "--width", "50" } },
        { "preset by its label", { "--yaw", "90", "--preset", "Youtube 360", "--width", "50" } },
        { "angle a turn away", { "--yaw", "450", "--preset", "1", "--width", "50" } },
        { "angle below -180", { "--yaw", "-270", "--preset", "1", "--width", "50" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case writes out.wav again; renderFloat reads it back before the next case
        // overwrites it.
        EXPECT_TRUE(sameSamples(renderFloat(frontSource(), c.arguments, "out.wav"), reference));
    }
}

TEST_F(RenderDelivery, MannersOfACommandLineTool)
{
    const auto noArguments = render({});
    // With no arguments the tool exits 2 and starts stderr with its usage.
    EXPECT_EQ(noArguments.exitCode, 2);
    EXPECT_TRUE(noArguments.stdErr.startsWith("Usage: vorlan-render")) << noArguments.stdErr;
    // The work folder stays empty, so a bare run writes no file.
    EXPECT_EQ(listing().size(), 0) << "only --demo writes the demo";

    const auto help = render({ "--help" });
    EXPECT_EQ(help.exitCode, 0);
    // The help must name each exit status and each option listed here, with the value forms for
    // --bits and --sofa-decoder.
    for (const char* words : { "Exit status: 0 all rendered; 1 rendering failed", "2 wrong command", "3 a batch rendered some",
                               "--jobs", "--json", "--quiet", "--tail", "--bits 16|24|32f", "--allow-builtin-fallback",
                               "--sofa-decoder design|loudspeakers" })
        EXPECT_TRUE(help.outText().contains(words)) << words;

    const auto version = render({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    // Once trimmed, the version output is the tool's name followed by VORLAN_VERSION and nothing
    // else.
    EXPECT_EQ(version.outText().trim(), juce::String("vorlan-render ") + VORLAN_VERSION);

    const auto quiet = render({ frontSource().getFullPathName(), "--quiet", "-o", work("q.wav").getFullPathName() });
    EXPECT_EQ(quiet.exitCode, 0);
    // --quiet leaves both stderr and stdout empty on success.
    EXPECT_EQ(quiet.stdErr, "");
    EXPECT_EQ(quiet.stdOut.getSize(), 0u);

    const auto talkative = render({ frontSource().getFullPathName(), "-o", work("t.wav").getFullPathName() });
    // Without --quiet, stdout holds only the output's path, while the HRTF used and the clip count
    // go to stderr.
    EXPECT_EQ(talkative.outText().trim(), work("t.wav").getFullPathName()) << "stdout names the result for scripts";
    EXPECT_TRUE(talkative.stdErr.contains("HRTF: built-in preset 0")) << talkative.stdErr;
    EXPECT_TRUE(talkative.stdErr.contains("0 samples clipped")) << talkative.stdErr;
}
} // namespace vorlan::test
