// vorlan-render's failures: each one says why on its last line, exits with its code, leaves no
// partial or temporary file, and leaves what was already there as it was.

#include "RenderFixture.h"
#include "support/SofaFixture.h"

#include "processor/LumethAudioProcessor.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>

namespace vorlan::test
{
namespace
{
// Adds to the fixture one helper that builds a state pointing at a SOFA file which no longer
// exists.
class RenderFailure : public RenderFixture
{
protected:
    /** A saved state that renders with a SOFA file which has since been deleted, and that
        keeps no copy of the set, as states from before copies were kept. */
    juce::File stateWithVanishedSofa()
    {
        const auto sofa = work("gone.sofa");
        EXPECT_TRUE(data("MIT_KEMAR_normal_pinna.sofa").copyFileTo(sofa));
        LumethAudioProcessor processor;
        // loadSofa returns 0 on success, which the checks here require.
        EXPECT_EQ(processor.loadSofa(sofa.getFullPathName()), 0);
        // Type 1 selects the loaded set; the moved-project test shows such a state rendering the
        // same as --sofa.
        processor.setHrirType(1);
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        // Deleting every SofaSet element leaves only the reference to the file, so the renderer
        // must reopen the deleted file and fail.
        xml->deleteAllChildElementsWithTagName("SofaSet");
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
        const auto state = work("session.state");
        EXPECT_TRUE(state.replaceWithData(block.getData(), block.getSize()));
        // The copy is deleted last, after the state is saved, so the saved path points at nothing.
        EXPECT_TRUE(sofa.deleteFile());
        return state;
    }
};

// One failure case: the arguments, the exit code expected, and text that the last stderr line must
// contain.
struct Case
{
    const char* name;
    juce::StringArray arguments;
    int exitCode;
    const char* message;
};
} // namespace

TEST_F(RenderFailure, EveryFailureSaysWhyAndLeavesEverythingAsItWas)
{
    const auto input = work("input.wav");
    ASSERT_TRUE(frontSource().copyFileTo(input));
    const auto existing = work("out.wav");
    ASSERT_TRUE(existing.replaceWithText("an earlier result"));
    const auto empty = work("empty.wav");
    // A WAV with four channels and zero frames, for the "holds no samples" case.
    ASSERT_TRUE(AudioFile::write(empty, juce::AudioBuffer<float>(4, 0), 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto state = stateWithVanishedSofa();
    const auto emptyNetcdf = work("empty.sofa");
    int id = 0;
    // A netCDF-4 file created and closed at once holds no dimensions, so it has no M or N.
    ASSERT_EQ(nc_create(emptyNetcdf.getFullPathName().toRawUTF8(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
    const auto silentTaps = [](std::size_t) { return 0.0f; };
    // Two sets with silent taps that differ only in the SourcePosition Type and Units: Type
    // "polar" with no units, and spherical coordinates whose distance is given in furlongs.
    const auto polarPositions = writeFourMeasurementSofa(work("polar.sofa"), 64, 48000.0, silentTaps, { "polar", "" });
    const auto furlongPositions = writeFourMeasurementSofa(work("furlong.sofa"), 64, 48000.0, silentTaps,
                                                           { "spherical", "degree, degree, furlong" });
    // A folder to pass in place of an input file.
    ASSERT_TRUE(work("folder").createDirectory());
    const auto in = input.getFullPathName();
    const auto out = existing.getFullPathName();
    const auto readme = data("README.md").getFullPathName();

    // Exit 1 is for failures while doing a valid command; exit 2 is for wrong commands, where the
    // renderer finds the mistake in the arguments themselves. The disk-full case writes to
    // /dev/full, where every write fails with "No space left on device".
    const std::vector<Case> cases {
        { "missing input", { work("missing.wav").getFullPathName(), "-o", out }, 1, "no such file" },
        { "eight channels", { data("3oa_example_ch0-ch7.wav").getFullPathName(), "-o", out }, 1, "has 8 channels; first-order B-format needs 4" },
        { "not audio", { readme, "-o", out }, 1, "not a WAV, RF64, W64, CAF, AIFF, FLAC or Ogg audio file" },
        { "no samples", { empty.getFullPathName(), "-o", out }, 1, "holds no samples" },
        { "a folder as input", { work("folder").getFullPathName(), "-o", out }, 1, "is a folder, not an audio file" },
        { "SOFA file missing", { in, "--sofa", work("nowhere.sofa").getFullPathName(), "-o", out }, 1,
          "cannot use the SOFA file" },
        { "SOFA file not netCDF", { in, "--sofa", readme, "-o", out }, 1, "not a netCDF-4 file that can be opened" },
        { "SOFA file without measurements", { in, "--sofa", emptyNetcdf.getFullPathName(), "-o", out }, 1,
          "its M or N dimension is missing or empty" },
        { "SOFA positions of an unknown Type", { in, "--sofa", polarPositions.getFullPathName(), "-o", out }, 1,
          "SourcePosition's Type is neither spherical nor cartesian" },
        { "SOFA positions in unknown units", { in, "--sofa", furlongPositions.getFullPathName(), "-o", out }, 1,
          "SourcePosition's Units are unknown" },
        { "state's SOFA file gone", { in, "--state", state.getFullPathName(), "-o", out }, 1,
          "cannot use the state's SOFA file" },
        { "state file that is no state", { in, "--state", readme, "-o", out }, 1, "is not a saved plug-in state" },
        { "disk full", { in, "-o", "/dev/full" }, 1, "No space left on device" },
        { "unknown option", { "--colour", "red" }, 2, "unknown option '--colour'" },
        { "bass out of its list", { in, "--bass", "12", "-o", out }, 2, "--bass takes one of off, 6, 9.5, 14" },
        { "block of zero", { in, "--block", "0", "-o", out }, 2, "--block takes a number from 1" },
        { "gain not a number", { in, "--gain=loud", "-o", out }, 2, "--gain takes a number from -90 to 10, not 'loud'" },
        { "gain beyond +10 dB", { in, "--gain", "11", "-o", out }, 2, "--gain takes a number from -90 to 10" },
        { "unknown preset name", { in, "--preset", "kemar", "-o", out }, 2, "--preset takes one of 0 (quendal)" },
        { "a flag given a value", { in, "--quiet=yes", "-o", out }, 2, "--quiet takes no value" },
        { "output over input", { in, "-o", in }, 2, "would overwrite the input" },
        { "unknown output extension", { in, "-o", work("out.mp3").getFullPathName() }, 2, "name it .wav or .flac" },
        { "float in FLAC", { in, "--bits", "32f", "-o", work("out.flac").getFullPathName() }, 2, "FLAC holds 16 or 24 bits" },
        { "standard input without -o", { "-" }, 2, "reading standard input needs -o" },
        { "options but no input", { "--yaw", "10" }, 2, "no input file" },
        { "batch into a file", { in, readme, "-o", out }, 2, "-o names a folder" },
        { "batch to standard output", { in, readme, "-o", "-" }, 2, "cannot all go to standard output" },
    };
    // The input's bytes and the folder listing are taken once, after every fixture file exists, so
    // each case is compared with the same starting point.
    juce::MemoryBlock inputBytes;
    ASSERT_TRUE(input.loadFileAsData(inputBytes));
    const auto before = listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = render(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Stderr is trimmed and split into lines; the last line must carry the "vorlan-render: "
        // prefix and the case's message.
        const auto lines = juce::StringArray::fromLines(result.stdErr.trim());
        EXPECT_TRUE(lines[lines.size() - 1].startsWith("vorlan-render: ")) << result.stdErr;
        EXPECT_TRUE(lines[lines.size() - 1].contains(c.message)) << result.stdErr;
        // A failure puts nothing on stdout, not even a partial WAV header.
        EXPECT_EQ(result.stdOut.getSize(), 0u) << "nothing on standard output";
        // An unchanged listing means no output and no temporary file was left behind.
        EXPECT_EQ(listing(), before) << "no output and no temporary file left";
        // The file at the output path keeps its earlier text, so a failed run never replaces it.
        EXPECT_EQ(existing.loadFileAsString(), "an earlier result");
        juce::MemoryBlock inputNow;
        EXPECT_TRUE(input.loadFileAsData(inputNow) && inputNow == inputBytes) << "the input is untouched";
    }
}

TEST_F(RenderFailure, AStateThatPartlyRestoresRendersAndSaysWhatItDropped)
{
    const auto input = work("input.wav");
    ASSERT_TRUE(frontSource().copyFileTo(input));
    const auto state = work("later-version.state");
    juce::MemoryOutputStream block;
    // Gain is a setting the renderer can apply; RoomModel and Width (given as nan) are the ones
    // expected back as not applied.
    const juce::String xml = "<Root><Gain>0.8</Gain><RoomModel>hall</RoomModel><Width>nan</Width></Root>";
    // Writes a header int, the XML's byte length, the XML and a final zero byte, so the file reads
    // as a saved state.
    block.writeInt(0x21324356);
    block.writeInt(static_cast<int>(xml.getNumBytesAsUTF8()));
    block << xml;
    block.writeByte(0);
    ASSERT_TRUE(state.replaceWithData(block.getData(), block.getDataSize()));

    const auto result = render({ input.getFullPathName(), "--state", state.getFullPathName(), "-o",
                                 work("out.wav").getFullPathName() });
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    // Rendering goes on with exit 0, and stderr names the dropped settings in this order.
    EXPECT_TRUE(result.stdErr.contains("settings that were not applied: RoomModel, Width")) << result.stdErr;
    EXPECT_TRUE(work("out.wav").existsAsFile());
}

// Not a failure any more: a project keeps its SOFA set and its headphone EQ, so moved to a
// machine without those files it renders exactly as with them.
TEST_F(RenderFailure, AProjectMovedWithoutItsFilesRendersAsWithThem)
{
    const auto input = work("input.wav");
    ASSERT_TRUE(frontSource().copyFileTo(input));
    const auto sofa = work("moved.sofa");
    ASSERT_TRUE(data("MIT_KEMAR_normal_pinna.sofa").copyFileTo(sofa));
    const auto eq = work("moved-eq.txt");
    // A preamp and two filters, so the EQ audibly changes the render that is compared below.
    ASSERT_TRUE(eq.replaceWithText("Preamp: -3 dB\nFilter 1: ON PK Fc 2000 Hz Gain 5 dB Q 1.5\nFilter 2: ON LSC Fc 90 Hz Gain 3 dB Q 0.7\n"));
    const auto withFiles = work("with-files.wav");
    // The reference render reads the SOFA set and the EQ straight from their files.
    ASSERT_EQ(render({ input.getFullPathName(), "--sofa", sofa.getFullPathName(), "--headphone-eq", eq.getFullPathName(),
                       "--bits", "32f", "-o", withFiles.getFullPathName() }).exitCode, 0);

    const auto state = work("moved.state");
    {
        // The processor lives only inside this block, so it is gone before the files are deleted.
        LumethAudioProcessor processor;
        ASSERT_EQ(processor.loadSofa(sofa.getFullPathName()), 0);
        processor.setHrirType(1);
        ASSERT_TRUE(processor.headphoneEq().load(eq.getFullPathName()).ok());
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        ASSERT_TRUE(state.replaceWithData(block.getData(), block.getSize()));
    }
    // Both files are removed before the state render, so only the copies kept in the state can
    // supply them.
    ASSERT_TRUE(sofa.deleteFile());
    ASSERT_TRUE(eq.deleteFile());

    const auto withoutFiles = work("without-files.wav");
    const auto result = render({ input.getFullPathName(), "--state", state.getFullPathName(), "--bits", "32f", "-o",
                                 withoutFiles.getFullPathName() });
    EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    // Stderr warns of each file by its full path, yet the render still succeeds.
    EXPECT_TRUE(result.stdErr.contains("SOFA file '" + sofa.getFullPathName() + "' is missing or has changed")) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("headphone EQ file '" + eq.getFullPathName() + "' is missing or has changed"))
        << result.stdErr;
    const auto expected = AudioFile::read(withFiles).samples;
    const auto actual = AudioFile::read(withoutFiles).samples;
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());
    float largest = 0.0f;
    // Finds the largest difference over both channels; it must stay under 1e-6.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            largest = std::max(largest, std::fabs(actual.getSample(c, i) - expected.getSample(c, i)));
    EXPECT_LT(largest, 1e-6f);
    // The reference must not be near silence, or matching it would prove nothing.
    EXPECT_GT(expected.getMagnitude(0, expected.getNumSamples()), 0.01f);
}

TEST_F(RenderFailure, AudioIsNotWrittenToATerminal)
{
    // script gives the renderer a terminal as its standard output.
    const auto transcript = work("terminal.txt");
    // script runs the renderer with a terminal as its stdout and records the session into the
    // transcript; script's own output is discarded.
    const auto command = juce::String("script -qec \"'") + VORLAN_RENDER_PATH + "' '" + frontSource().getFullPathName()
                       + "' -o -\" '" + transcript.getFullPathName() + "' > /dev/null";
    const int status = std::system(command.toRawUTF8());
    ASSERT_TRUE(WIFEXITED(status));
    // Refusing a terminal is a wrong command, exit 2.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(transcript.loadFileAsString().contains("standard output is a terminal")) << transcript.loadFileAsString();
    // No "RIFF" in the transcript shows that no WAV header reached the terminal.
    EXPECT_FALSE(transcript.loadFileAsString().contains("RIFF"));
}

TEST_F(RenderFailure, AFolderThatCannotBeWrittenSaysPermissionDenied)
{
    // Only the output's folder is closed: the work folder and a copy of the input stay open to
    // the renderer, wherever the checkout lies.
    ASSERT_EQ(::chmod(workDir.getFullPathName().toRawUTF8(), 0755), 0);
    const auto folder = work("locked");
    ASSERT_TRUE(folder.createDirectory());
    // Only the output's folder is made read-only, so the failure comes from writing the result and
    // not from reading the input.
    ASSERT_TRUE(folder.setReadOnly(true));
    const auto input = work("input.wav");
    ASSERT_TRUE(frontSource().copyFileTo(input));
    // Root ignores folder permissions on POSIX systems, which is why the run is made with
    // RenderProcess::User::nobodyIfRoot.
    const auto result = RenderProcess::run({ input.getFullPathName(), "-o", folder.getChildFile("out.wav").getFullPathName() },
                                           workDir, {}, RenderProcess::User::nobodyIfRoot);
    // Write access is restored before the checks so that TearDown can delete the folder.
    folder.setReadOnly(false);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.stdErr.contains("Permission denied")) << result.stdErr;
    // The locked folder stays empty: no partial output and no temporary file.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(RenderFailure, AnInputBehindAClosedFolderSaysPermissionDenied)
{
    ASSERT_EQ(::chmod(workDir.getFullPathName().toRawUTF8(), 0755), 0);
    const auto closed = work("closed");
    ASSERT_TRUE(closed.createDirectory());
    const auto input = closed.getChildFile("input.wav");
    ASSERT_TRUE(frontSource().copyFileTo(input));
    // Mode 0 on the folder means that no one but root can enter it to reach the input.
    ASSERT_EQ(::chmod(closed.getFullPathName().toRawUTF8(), 0), 0);
    const auto result = RenderProcess::run({ input.getFullPathName(), "-o", work("out.wav").getFullPathName() }, workDir, {},
                                           RenderProcess::User::nobodyIfRoot);
    // Permissions are restored so that TearDown's recursive delete can get into the folder.
    ASSERT_EQ(::chmod(closed.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ(result.exitCode, 1);
    // The message names the input's path and the system's reason.
    EXPECT_TRUE(result.stdErr.contains("cannot read '" + input.getFullPathName() + "': Permission denied")) << result.stdErr;
}

TEST_F(RenderFailure, TheBuiltInHrtfStandsInForAnUnusableSofaFileOnlyWhenAllowed)
{
    const auto output = work("out.wav");
    // The SOFA file does not exist, and --allow-builtin-fallback turns that error into a warning.
    const auto result = render({ frontSource().getFullPathName(), "--sofa", work("nowhere.sofa").getFullPathName(),
                                 "--allow-builtin-fallback", "--bits", "32f", "-o", output.getFullPathName() });
    ASSERT_EQ(result.exitCode, 0) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("warning: cannot use the SOFA file")) << result.stdErr;
    EXPECT_TRUE(result.stdErr.contains("rendering with the built-in HRTF instead")) << result.stdErr;
    // The fallback render must equal a plain built-in render exactly.
    EXPECT_TRUE(sameSamples(AudioFile::read(output).samples, renderFloat(frontSource(), {}, "builtin.wav")));
}
} // namespace vorlan::test
