/*
 * Writes the binaural stereo through libsndfile into a temporary file, and on finish moves it to
 * its destination. A regular file is replaced by renaming the temporary onto it; standard output,
 * devices, pipes and /proc descriptors get the bytes copied into them. destinationFor makes that
 * choice by following symbolic links and stat. For a regular file the temporary goes in the same
 * folder as the target, so the rename can replace it. Calls go create, then write for each block,
 * then finish. write tracks the peak and feeds the quantiser, and the destructor closes the handle
 * if finish never ran.
 */
#include "OutputFile.h"

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlan
{
namespace
{
constexpr int floatBits = 32;
constexpr int stereoChannels = 2;
constexpr std::size_t copyChunkBytes = 1 << 16;

int sndfileFormat(OutputType type, int bits)
{
    const int container = type == OutputType::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    // 32 selects float, 16 selects 16-bit PCM, and any other value selects 24-bit PCM.
    const int encoding = bits == floatBits ? SF_FORMAT_FLOAT : bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
    return container | encoding;
}

/** What the name finally refers to, following symbolic links: a regular file to replace
    through a rename, or something to write into directly. */
struct Destination
{
    bool writeDirectly = false;
    bool isFolder = false;
    juce::File regularFile;
};

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // "a.wav" gives ".", "/x" gives "/", and "/a/b" gives "/a".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

/** Names such as /dev/stdout or /dev/fd/1 lead through /proc to a descriptor this process
    already has open: whatever file it is, it must be written into, never replaced. */
bool leadsToOpenDescriptor(std::string path)
{
    // The hop limit bounds link chains and loops. Running out counts as an open descriptor, so
    // such a name is written into, never replaced.
    constexpr int maxLinks = 40;
    for (int hop = 0; hop < maxLinks; ++hop)
    {
        char folder[PATH_MAX];
        // On Linux, /dev/fd/1 has a folder that resolves under /proc/self/fd, which matches here.
        if (::realpath(parentOf(path).c_str(), folder) != nullptr && std::strncmp(folder, "/proc/", 6) == 0)
            return true;
        char target[PATH_MAX];
        // readlink fails on anything that is not a link, which ends the walk. A relative target is
        // resolved from the link's own folder.
        const auto length = ::readlink(path.c_str(), target, sizeof(target) - 1);
        if (length < 0)
            return false;
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : parentOf(path) + "/" + target;
    }
    return true;
}

Destination destinationFor(const juce::File& file)
{
    const auto name = file.getFullPathName().toStdString();
    if (leadsToOpenDescriptor(name))
        return { true, false, {} };
    struct stat info {};
    // When nothing exists at the name yet, the temporary file is later renamed to it.
    if (::stat(name.c_str(), &info) != 0)
        return { false, false, file };  // a new file (or a link to where a new file goes)
    if (S_ISDIR(info.st_mode))
        return { false, true, {} };
    // Devices, FIFOs and sockets are written into directly, like descriptors.
    if (!S_ISREG(info.st_mode))
        return { true, false, {} };
    // A link to a regular file stays a link: the file it names is replaced.
    char resolved[PATH_MAX];
    // realpath makes the rename replace the file the link names, and the link itself is left in
    // place.
    return { false, false, ::realpath(name.c_str(), resolved) != nullptr ? juce::File(juce::String::fromUTF8(resolved)) : file };
}
} // namespace

std::optional<OutputType> OutputFile::typeFor(const juce::String& path)
{
    if (path == "-")
        return OutputType::wav;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return OutputType::wav;
    if (extension == ".flac")
        return OutputType::flac;
    // Devices, pipes and descriptors have no extension to go by: they get WAV, like "-".
    if (destinationFor(file).writeDirectly)
        return OutputType::wav;
    return std::nullopt;
}

bool OutputFile::supports(OutputType type, int bits)
{
    return !(type == OutputType::flac && bits == floatBits);
}

OutputFile::OutputFile(int outputBits) : bits(outputBits), quantiser(outputBits) {}

OutputFile::~OutputFile()
{
    if (handle != nullptr)
        sf_close(handle);
}

std::unique_ptr<OutputFile> OutputFile::create(const juce::String& path, double sampleRate, int bits, juce::String& error)
{
    std::unique_ptr<OutputFile> output(new OutputFile(bits));
    output->path = path;
    // This shared temporary folder is used only for direct writes. A regular target uses its own
    // parent folder instead.
    juce::File temporaryFolder = TemporaryFiles::folder();
    if (path == "-")
        output->displayName = "standard output";
    else
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        output->displayName = "'" + file.getFullPathName() + "'";
        const auto destination = destinationFor(file);
        if (destination.isFolder)
        {
            error = "cannot write " + output->displayName + ": it is a folder";
            return nullptr;
        }
        // regularFile is empty for direct writes, and finish relies on that empty target to choose
        // copying over renaming.
        output->target = destination.regularFile;
        if (!destination.writeDirectly)
            temporaryFolder = output->target.getParentDirectory();
    }

    // The temporary file's name starts with a dot and the target's name, or with ".vorlan-render"
    // when there is no target.
    const juce::String prefix = "." + (output->target == juce::File() ? juce::String("vorlan-render") : output->target.getFileName());
    output->temporary = std::make_unique<ScopedTemporaryFile>(temporaryFolder, prefix);
    if (!output->temporary->isValid())
    {
        error = "cannot write " + output->displayName + ": " + output->temporary->getError();
        return nullptr;
    }

    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = stereoChannels;
    // typeFor is dereferenced unchecked, so `path` must be one that typeFor accepts. The sample
    // rate is truncated to an integer.
    info.format = sndfileFormat(*typeFor(path), bits);
    output->handle = sf_open(output->temporary->getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (output->handle == nullptr)
    {
        error = "cannot write " + output->displayName + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    return output;
}

bool OutputFile::write(const juce::AudioBuffer<float>& stereo, int numSamples)
{
    const auto count = static_cast<std::size_t>(numSamples * stereoChannels);
    // The peak is taken from the samples before quantisation, across every block written so far.
    for (int c = 0; c < stereoChannels; ++c)
        peak = std::max(peak, stereo.getMagnitude(c, 0, numSamples));

    sf_count_t written = 0;
    if (bits == floatBits)
    {
        floats.resize(count);
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < stereoChannels; ++c)
            {
                const float sample = stereo.getSample(c, i);
                // Float output is written as it comes, and the quantiser only counts each sample.
                quantiser.countFloat(sample);
                floats[static_cast<std::size_t>(i * stereoChannels + c)] = sample;
            }
        written = sf_writef_float(handle, floats.data(), numSamples);
    }
    else
    {
        integers.resize(count);
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < stereoChannels; ++c)
                integers[static_cast<std::size_t>(i * stereoChannels + c)] = quantiser.toInteger(stereo.getSample(c, i));
        written = sf_writef_int(handle, integers.data(), numSamples);
    }
    // A short count is an error. The reason is kept in writeError, and the caller sees false.
    if (written != numSamples)
    {
        writeError = "cannot write " + displayName + ": " + sf_strerror(handle);
        return false;
    }
    return true;
}

bool OutputFile::copyInto(int descriptor, juce::String& error) const
{
    juce::FileInputStream in(temporary->getFile());
    std::vector<char> chunk(copyChunkBytes);
    for (;;)
    {
        // Copies the temporary file in 64 KiB chunks. The inner loop finishes partial writes and
        // retries EINTR.
        const int n = in.read(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0)
            return true;
        for (int done = 0; done < n;)
        {
            const auto w = ::write(descriptor, chunk.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write that returns 0 is reported as EIO, so the loop cannot spin on a stuck
            // descriptor.
            if (w <= 0)
            {
                error = "cannot write " + displayName + ": " + juce::String(std::strerror(w < 0 ? errno : EIO));
                return false;
            }
            done += static_cast<int>(w);
        }
    }
}

bool OutputFile::finish(juce::String& error)
{
    // Closing first lets libsndfile finish the header before the file is renamed or copied.
    // Setting handle to null keeps the destructor from closing it a second time.
    const int closed = sf_close(handle);
    handle = nullptr;
    if (closed != 0)
    {
        error = "cannot write " + displayName + ": " + sf_error_number(closed);
        return false;
    }
    if (target != juce::File())
    {
        juce::String reason;
        // renameOnto replaces the target from the same folder, so the target is never seen
        // half-written.
        if (temporary->renameOnto(target, reason))
            return true;
        error = "cannot write " + displayName + ": " + reason;
        return false;
    }

    if (path == "-")
        return copyInto(STDOUT_FILENO, error);
    const auto name = juce::File::getCurrentWorkingDirectory().getChildFile(path).getFullPathName();
    // Appending: a descriptor opened for appending (">>") keeps what it holds, and devices
    // and pipes do not care.
    const int descriptor = ::open(name.toRawUTF8(), O_WRONLY | O_APPEND);
    if (descriptor < 0)
    {
        error = "cannot write " + displayName + ": " + juce::String(std::strerror(errno));
        return false;
    }
    const bool copied = copyInto(descriptor, error);
    // The result of close is checked because a write error may only show up there. The error text
    // is replaced only when the copy itself succeeded, so the first reason is the one reported.
    const bool closedOk = ::close(descriptor) == 0;
    if (copied && !closedOk)
        error = "cannot write " + displayName + ": " + juce::String(std::strerror(errno));
    return copied && closedOk;
}
} // namespace vorlan
