/*
 * Runs the renderer as a child process. The constructor makes a unique scratch folder for the
 * stdout and stderr files, forks, and the child enters the working folder, sets TMPDIR to it,
 * redirects its three standard streams and execs the renderer. wait() reaps the child, records its
 * exit code or signal, reads both files, and deletes the scratch folder and any renderer copy. The
 * destructor calls wait() for a child not yet reaped, and run() chains construction and wait().
 */
#include "RenderProcess.h"

#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlan::test
{
namespace
{
bool runsAsNobody(RenderProcess::User user)
{
    // The nobody switch only applies when the effective uid is 0, because any other user is
    // already subject to file permissions.
    return user == RenderProcess::User::nobodyIfRoot && ::geteuid() == 0;
}

/** A copy of the renderer that user nobody can reach: the build folder may lie under a folder
    only root may enter (a home folder, or a private temporary folder). */
juce::File rendererCopyForNobody(const juce::File& folder)
{
    const auto copy = folder.getChildFile("vorlan-render");
    // mkdtemp makes the folder mode 0700, so it is opened to 0755 before nobody can enter it and
    // run the copy; any failing step gives a default File.
    if (::chmod(folder.getFullPathName().toRawUTF8(), 0755) != 0 || !juce::File(VORLAN_RENDER_PATH).copyFileTo(copy)
        || ::chmod(copy.getFullPathName().toRawUTF8(), 0755) != 0)
        return {};
    return copy;
}
} // namespace

RenderProcess::RenderProcess(const juce::StringArray& arguments, const juce::File& workingDir, const juce::File& input,
                             User user)
    : scratch(createUniqueFolder("vorlan-render-streams")),
      outFile(scratch.getChildFile("stdout")),
      errFile(scratch.getChildFile("stderr"))
{
    // All strings the child needs are built before the fork, so after it the child only passes
    // ready paths to system calls.
    const auto cwd = workingDir.getFullPathName().toStdString();
    if (runsAsNobody(user))
        nobodysCopy = createUniqueFolder("vorlan-render-for-nobody");
    const auto renderer = runsAsNobody(user) ? rendererCopyForNobody(nobodysCopy).getFullPathName() : juce::String(VORLAN_RENDER_PATH);
    std::vector<std::string> words { renderer.toStdString() };
    for (const auto& a : arguments)
        words.push_back(a.toStdString());
    // A default File as input means standard input comes from /dev/null.
    const auto in = (input == juce::File() ? juce::String("/dev/null") : input.getFullPathName()).toStdString();
    const auto out = outFile.getFullPathName().toStdString();
    const auto err = errFile.getFullPathName().toStdString();
    // The parent keeps the child's id (or -1 if fork failed) and returns at once; the caller
    // decides when to wait.
    pid = ::fork();
    if (pid == 0)
    {
        // Temporary files of its own go to the work folder too, where the tests look for leftovers.
        if (::chdir(cwd.c_str()) != 0 || ::setenv("TMPDIR", cwd.c_str(), 1) != 0)
            ::_exit(126);
        // Created files get mode 0644; the opened descriptor is moved onto the standard one and
        // the original closed.
        const auto redirect = [](const std::string& path, int flags, int target) {
            const int fd = ::open(path.c_str(), flags, 0644);
            ::dup2(fd, target);
            ::close(fd);
        };
        redirect(in, O_RDONLY, STDIN_FILENO);
        redirect(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        constexpr uid_t nobody = 65534;
        // Groups and gid are dropped before the uid, because once the uid is no longer root the
        // process may not change them. A failure here exits with 125, kept apart from the 126 for
        // chdir or TMPDIR and the 127 for a failed exec.
        if (runsAsNobody(user) && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(125);
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

RenderProcess::~RenderProcess()
{
    // wait() sets pid to -1, so a process already waited on is not waited on again here.
    if (pid > 0)
        wait();
}

void RenderProcess::sendSignal(int signal) const
{
    ::kill(pid, signal);
}

RenderProcess::Result RenderProcess::wait()
{
    Result result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // Standard output is kept as raw bytes and standard error as text; both are read before the
    // scratch folder holding them is deleted.
    outFile.loadFileAsData(result.stdOut);
    result.stdErr = errFile.loadFileAsString();
    scratch.deleteRecursively();
    if (nobodysCopy != juce::File())
        nobodysCopy.deleteRecursively();
    return result;
}

juce::File RenderProcess::createUniqueFolder(const juce::String& prefix)
{
    // mkdtemp replaces the trailing XXXXXX of the pattern in place, so after a successful call the
    // pattern holds the created folder's path; on failure a default File is returned.
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(prefix + "-XXXXXX").getFullPathName().toStdString();
    return ::mkdtemp(pattern.data()) != nullptr ? juce::File(pattern) : juce::File();
}

RenderProcess::Result RenderProcess::run(const juce::StringArray& arguments, const juce::File& workingDir, const juce::File& input,
                                        User user)
{
    return RenderProcess(arguments, workingDir, input, user).wait();
}
} // namespace vorlan::test
