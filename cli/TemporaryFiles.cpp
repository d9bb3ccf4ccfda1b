/*
 * Creates temporary files with mkstemp and keeps their paths in a fixed table of atomic slots, so
 * a handler for SIGINT, SIGTERM and SIGHUP can unlink each unfinished file and then end the
 * process by the same signal. prepare must run first to record the umask and install the handler.
 * create registers each file, and release deletes it and unregisters it. ScopedTemporaryFile ties
 * a file to a scope, and its renameOnto moves a finished file into place and drops it from the
 * table so the handler leaves it alone.
 */
#include "TemporaryFiles.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlan
{
namespace
{
// Enough for every job of a batch at once plus the spooled standard input.
constexpr std::size_t maxRegistered = 256;
constexpr std::size_t maxPathBytes = 4096;

struct Slot
{
    // used claims a slot among threads. ready is set only after the path is copied, and the
    // handler reads only ready slots, so it never unlinks a half-written path.
    std::atomic<bool> used { false };
    std::atomic<bool> ready { false };
    std::array<char, maxPathBytes> path {};
};

std::array<Slot, maxRegistered> slots;
// Stays in use until prepare reads the real umask.
mode_t fileCreationMask = 022;

void removeAllAndDie(int signalNumber)
{
    for (auto& slot : slots)
        if (slot.ready.load())
            ::unlink(slot.path.data());
    // Restoring the default action and raising again makes the process end by the signal itself,
    // so its parent sees the signal instead of an exit code.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

bool registerPath(const std::string& path)
{
    // The path and its terminator must fit in one slot; a longer path is refused, and create then
    // deletes the file.
    if (path.size() >= maxPathBytes)
        return false;
    for (auto& slot : slots)
    {
        bool expected = false;
        if (slot.used.compare_exchange_strong(expected, true))
        {
            std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
            slot.ready.store(true);
            return true;
        }
    }
    return false;
}

void unregisterPath(const std::string& path)
{
    for (auto& slot : slots)
        if (slot.ready.load() && path == slot.path.data())
        {
            slot.ready.store(false);
            slot.used.store(false);
            return;
        }
}
} // namespace

// Must run before any temporary file is created. umask can only be read by setting it, so the mask
// is set to 0 and restored straight away, and fileCreationMask keeps it for create.
void TemporaryFiles::prepare()
{
    // Finished files get the permissions any new file would get, not mkstemp's owner-only ones.
    fileCreationMask = ::umask(0);
    ::umask(fileCreationMask);

    struct sigaction action {};
    action.sa_handler = removeAllAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaction(signalNumber, &action, nullptr);
    // Writing to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

juce::File TemporaryFiles::folder()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path naming an existing folder; otherwise /tmp is
    // used.
    const juce::File chosen(fromEnvironment != nullptr && fromEnvironment[0] == '/' ? juce::String::fromUTF8(fromEnvironment)
                                                                                      : juce::String("/tmp"));
    return chosen.isDirectory() ? chosen : juce::File("/tmp");
}

juce::File TemporaryFiles::create(const juce::File& folder, const juce::String& prefix, juce::String& reason)
{
    const auto pattern = folder.getChildFile(prefix + ".XXXXXX").getFullPathName().toStdString();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    // No interrupt between creating the file and registering it, or it would stay behind.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    const int descriptor = ::mkstemp(name.data());
    // errno is saved at once, before registerPath or any later call can change it.
    const int error = errno;
    const bool registered = descriptor >= 0 && registerPath(name.data());
    // mkstemp creates the file readable by its owner only. fchmod widens it to 0666 minus the
    // umask, which gives 0644 under a mask of 022, and a file that could not be registered is
    // removed at once.
    if (descriptor >= 0)
    {
        ::fchmod(descriptor, 0666 & ~fileCreationMask);
        ::close(descriptor);
        if (!registered)
            ::unlink(name.data());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (descriptor < 0)
        reason = std::strerror(error);
    else if (!registered)
        reason = "too many temporary files at once";
    return registered ? juce::File(juce::String::fromUTF8(name.data())) : juce::File();
}

void TemporaryFiles::release(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    ::unlink(path.c_str());
    // Unlinking before unregistering keeps the path in the table until the file is gone, so an
    // interrupt between the two steps still finds it.
    unregisterPath(path);
}

// create writes its failure reason into error, so error must be constructed before file; when file
// is invalid, error holds the reason.
ScopedTemporaryFile::ScopedTemporaryFile(const juce::File& folder, const juce::String& prefix)
    : error(), file(TemporaryFiles::create(folder, prefix, error))
{
}

ScopedTemporaryFile::~ScopedTemporaryFile()
{
    if (isValid())
        TemporaryFiles::release(file);
}

bool ScopedTemporaryFile::renameOnto(const juce::File& target, juce::String& reason)
{
    const auto from = file.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
    if (::rename(from.c_str(), to.c_str()) != 0)
    {
        reason = std::strerror(errno);
        return false;
    }
    // Once renamed, the path leaves the table so the handler will not touch the finished output,
    // and file is emptied so the destructor does not release it.
    unregisterPath(from);
    file = juce::File();
    return true;
}
} // namespace vorlan
