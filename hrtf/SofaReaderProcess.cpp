#include "SofaReaderProcess.h"

#include "SofaAnswer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace vorlan
{
namespace
{
using Clock = std::chrono::steady_clock;

// Closes a file descriptor on every return path.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor = -1) noexcept : fd(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd; }
    void reset() noexcept
    {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }

private:
    int fd;
};

/** Spawn settings for the reader: standard input from /dev/null, standard output into the
    pipe, no other descriptor of the host, default signal handling, its own process group
    (so that a stop reaches whatever it started). */
class SpawnSettings
{
public:
    explicit SpawnSettings(int answerFd)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
          && posix_spawn_file_actions_adddup2(&actions, answerFd, STDOUT_FILENO) == 0
          && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;

        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        ok = ok && posix_spawnattr_setsigdefault(&attributes, &all) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0
          && posix_spawnattr_setpgroup(&attributes, 0) == 0
          && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP) == 0;
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ok = false;
};

enum class Ending
{
    exitedCleanly,
    failed,
    timedOut
};

// A reader that has answered ends at once: look often at first, then less so.
constexpr auto firstPause = std::chrono::microseconds(200);
constexpr auto longestPause = std::chrono::milliseconds(10);

/** Waits for the reader to end, up to the deadline. */
Ending awaitEnd(pid_t pid, Clock::time_point deadline)
{
    std::chrono::microseconds pause = firstPause;
    for (;;)
    {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ending::exitedCleanly : Ending::failed;
        if (ended < 0 && errno == ECHILD)
            return Ending::exitedCleanly;  // a host that ignores SIGCHLD reaps children itself; the answer was checked
        if (ended < 0 && errno != EINTR)
            return Ending::failed;
        if (Clock::now() >= deadline)
            return Ending::timedOut;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, longestPause);
    }
}

/** Kills the reader with whatever it started (its process group), and reaps it. */
void stop(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Any function of this file: its address names the module that holds this code.
const char* ownAddress()
{
    return SofaReaderProcess::helperName;
}

std::string helperBesideModule()
{
    const std::string folder = SofaReaderProcess::moduleFolder();
    return folder.empty() ? std::string() : folder + "/" + SofaReaderProcess::helperName;
}

// A reader that gave up or died closes its stream a moment before its end can be seen.
constexpr auto endOfAFailedReader = std::chrono::milliseconds(250);
} // namespace

SofaReaderProcess::SofaReaderProcess() : SofaReaderProcess(helperBesideModule(), defaultTimeLimitMs)
{
}

SofaReaderProcess::SofaReaderProcess(std::string helperPath, int limitMs) : helper(std::move(helperPath)), timeLimitMs(limitMs)
{
}

std::string SofaReaderProcess::moduleFolder()
{
    // The kernel's list of this process's mappings names the file that holds this code with
    // its full, resolved path: right for a program and for a library alike, even when a host
    // opened the library by a relative path and changed its working folder since.
    const auto address = reinterpret_cast<std::uintptr_t>(&ownAddress);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        std::istringstream fields(line);
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::string permissions, offset, device, inode, file;
        if (!(fields >> std::hex >> start >> dash >> end >> permissions >> offset >> device >> inode) || address < start || address >= end)
            continue;
        std::getline(fields >> std::ws, file);
        const auto slash = file.rfind('/');
        return file.empty() || file[0] != '/' || slash == std::string::npos ? std::string() : file.substr(0, slash);
    }
    return {};
}

SofaLoadResult SofaReaderProcess::load(const char* path, HrirSet& set) const
{
    set.clear();
    if (path == nullptr || path[0] == '\0')
        return SofaLoadResult::cannotOpen;
    if (helper.empty())
        return SofaLoadResult::readerMissing;

    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return SofaLoadResult::readerFailed;
    FileDescriptor answer(ends[0]);
    FileDescriptor answerWriteEnd(ends[1]);

    SpawnSettings settings(answerWriteEnd.get());
    if (!settings.ok)
        return SofaLoadResult::readerFailed;
    const std::string limit = std::to_string(timeLimitMs);
    char* const arguments[] = { const_cast<char*>(helper.c_str()), const_cast<char*>(limit.c_str()), const_cast<char*>(path), nullptr };
    pid_t pid = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    if (const int error = ::posix_spawn(&pid, helper.c_str(), &settings.actions, &settings.attributes, arguments, environ); error != 0)
    {
        const bool notThere = error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR;
        return notThere ? SofaLoadResult::readerMissing : SofaLoadResult::readerFailed;
    }
    answerWriteEnd.reset();  // the end of the stream is then the reader's own

    HrirSet received;
    const SofaLoadResult answered = SofaAnswer::read(answer.get(), deadline, received);
    if (answered == SofaLoadResult::readerTimedOut)
    {
        stop(pid);
        return answered;
    }

    // Short of a whole set the reader should be ending already: a cut or garbled answer is
    // most often a crash, and the way it ended tells.
    const bool wholeSet = answered == SofaLoadResult::ok;
    const Ending ending = awaitEnd(pid, wholeSet ? deadline : std::min(deadline, Clock::now() + endOfAFailedReader));
    if (ending == Ending::failed)
        return SofaLoadResult::readerFailed;
    if (ending == Ending::timedOut)
    {
        stop(pid);
        return wholeSet ? SofaLoadResult::readerTimedOut : answered;
    }
    if (wholeSet)
        set = std::move(received);
    return answered;
}
} // namespace vorlan
