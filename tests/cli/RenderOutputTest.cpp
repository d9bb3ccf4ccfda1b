// Where vorlan-render's result goes: files are replaced whole through a rename, everything
// else (standard output, devices, pipes, descriptors) is written into and never replaced,
// and an interrupted run leaves nothing behind.

#include "RenderFixture.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace vorlan::test
{
namespace
{
using RenderOutput = RenderFixture;

bool isFifo(const juce::File& file)
{
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool isSymlink(const juce::File& file)
{
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK(info.st_mode);
}
} // namespace

TEST_F(RenderOutput, StandardStreamsPipesAndLinksReceiveTheWavWithoutBeingReplaced)
{
    const auto expected = renderFloat(frontSource(), {}, "reference.wav");
    ASSERT_GT(expected.getNumSamples(), 0);
    const auto source = frontSource().getFullPathName();

    // "-" in and out: a filter in a pipeline.
    auto piped = render({ "-", "-o", "-", "--bits", "32f" }, frontSource());
    ASSERT_EQ(piped.exitCode, 0) << piped.stdErr;
    EXPECT_TRUE(sameSamples(AudioFile::read(piped.stdOut).samples, expected)) << "standard input to standard output";
    EXPECT_TRUE(piped.stdErr.contains("output: 1.000 s")) << "the summary stays on stderr";

    // /dev/stdout leads to the descriptor the shell opened: written into, the summary kept out of it.
    auto devStdout = render({ source, "-o", "/dev/stdout", "--bits", "32f" });
    ASSERT_EQ(devStdout.exitCode, 0) << devStdout.stdErr;
    EXPECT_TRUE(sameSamples(AudioFile::read(devStdout.stdOut).samples, expected)) << "/dev/stdout";

    // A named pipe stays a pipe; its reader gets the whole file.
    const auto fifo = work("pipe");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    juce::MemoryBlock fromPipe;
    std::thread reader([&] { fifo.loadFileAsData(fromPipe); });
    const auto toPipe = render({ source, "-o", fifo.getFullPathName(), "--bits", "32f" });
    reader.join();
    ASSERT_EQ(toPipe.exitCode, 0) << toPipe.stdErr;
    EXPECT_TRUE(isFifo(fifo)) << "the pipe was not replaced by a file";
    EXPECT_TRUE(sameSamples(AudioFile::read(fromPipe).samples, expected)) << "named pipe";

    // A character device stays one.
    const auto toNull = render({ source, "-o", "/dev/null" });
    EXPECT_EQ(toNull.exitCode, 0) << toNull.stdErr;
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A link to a file stays a link; the file it names gets the result.
    const auto target = work("target.wav");
    ASSERT_TRUE(target.replaceWithText("old"));
    const auto link = work("link.wav");
    ASSERT_TRUE(target.createSymbolicLink(link, true));
    const auto throughLink = render({ source, "-o", link.getFullPathName(), "--bits", "32f" });
    ASSERT_EQ(throughLink.exitCode, 0) << throughLink.stdErr;
    EXPECT_TRUE(isSymlink(link));
    EXPECT_TRUE(sameSamples(AudioFile::read(target).samples, expected)) << "the linked file";

    EXPECT_EQ(listing(), juce::StringArray({ "link.wav", "pipe", "reference.wav", "target.wav" })) << "no temporary file left";
}

TEST_F(RenderOutput, AnAppendingDescriptorKeepsWhatItHeld)
{
    // The shell's ">>" opens standard output for appending; the result is added after the text.
    const auto log = work("log.bin");
    ASSERT_TRUE(log.replaceWithText("earlier\n", false, false, "\n"));
    const auto script = juce::String("exec '") + VORLAN_RENDER_PATH + "' '" + frontSource().getFullPathName()
                      + "' -q -o /dev/stdout >> '" + log.getFullPathName() + "'";
    ASSERT_EQ(std::system(script.toRawUTF8()), 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(log.loadFileAsData(bytes));
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), 8), "earlier\n");
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(bytes.getData()) + 8, 4), "RIFF");
}

TEST_F(RenderOutput, AReaderThatStopsEarlyIsAWriteErrorAndLeavesNothing)
{
    // head closes the pipe after 10 bytes: the renderer must not die by SIGPIPE with its
    // temporary file left behind.
    const auto status = work("status");
    const auto script = "cd '" + workDir.getFullPathName() + "' && (TMPDIR=. '" + VORLAN_RENDER_PATH + "' '"
                      + frontSource().getFullPathName() + "' -q -o - 2> errors; echo $? > status) | head -c 10 > /dev/null";
    ASSERT_EQ(std::system(script.toRawUTF8()), 0);
    EXPECT_EQ(status.loadFileAsString().trim(), "1");
    EXPECT_TRUE(work("errors").loadFileAsString().contains("cannot write standard output: Broken pipe"))
        << work("errors").loadFileAsString();
    EXPECT_EQ(listing(), juce::StringArray({ "errors", "status" })) << "no temporary file left";
}

TEST_F(RenderOutput, AnInterruptRemovesTheUnfinishedFileAndKeepsTheOldOne)
{
    // A long input, so that the signal arrives while the temporary file is being written.
    const auto source = AudioFile::read(frontSource()).samples;
    juce::AudioBuffer<float> longInput(4, source.getNumSamples() * 120);
    for (int c = 0; c < 4; ++c)
        for (int start = 0; start < longInput.getNumSamples(); start += source.getNumSamples())
            longInput.copyFrom(c, start, source, c, 0, source.getNumSamples());
    const auto input = work("long.wav");
    ASSERT_TRUE(AudioFile::write(input, longInput, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto output = work("out.wav");

    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(output.replaceWithText("an earlier result"));
        const auto before = listing();
        RenderProcess process({ input.getFullPathName(), "--block", "64", "-o", output.getFullPathName() }, workDir);
        bool temporarySeen = false;
        for (int wait = 0; wait < 20000 && !temporarySeen; ++wait)
        {
            temporarySeen = listing().size() > before.size();
            if (!temporarySeen)
                ::usleep(500);
        }
        ASSERT_TRUE(temporarySeen) << "the render never started its output";
        process.sendSignal(signal);
        const auto result = process.wait();
        EXPECT_EQ(result.signal, signal) << "it ends by the signal, as a script expects";
        EXPECT_EQ(listing(), before) << "the temporary file is gone";
        EXPECT_EQ(output.loadFileAsString(), "an earlier result");
    }
}
} // namespace vorlan::test
