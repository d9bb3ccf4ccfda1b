#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace vorlan::test
{
/** vorlan-render run as a real process, with its standard input taken from a file and its
    standard output and error kept apart; its working folder is also its TMPDIR. */
class RenderProcess
{
public:
    /** Root ignores file permissions: a test of them runs the renderer as user nobody. */
    enum class User
    {
        asInvoked,
        nobodyIfRoot
    };

    struct Result
    {
        int exitCode = -1;       // -1 when it ended by a signal
        int signal = 0;
        juce::MemoryBlock stdOut;
        juce::String stdErr;

        juce::String outText() const { return stdOut.toString(); }
    };

    /** Starts the renderer with `arguments` in `workingDir`; stdin is `input` if given, else /dev/null. */
    RenderProcess(const juce::StringArray& arguments, const juce::File& workingDir, const juce::File& input = {},
                  User user = User::asInvoked);
    ~RenderProcess();

    void sendSignal(int signal) const;
    Result wait();

    static Result run(const juce::StringArray& arguments, const juce::File& workingDir, const juce::File& input = {},
                      User user = User::asInvoked);

    /** A new empty folder under the system's temporary folder, its name unique even among
        test processes running side by side. */
    static juce::File createUniqueFolder(const juce::String& prefix);

private:
    pid_t pid = -1;
    juce::File scratch, outFile, errFile;
    juce::File nobodysCopy;  // the renderer's copy that user nobody runs, when it runs as nobody
};
} // namespace vorlan::test
