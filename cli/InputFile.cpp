/*
 * Opens a four-channel B-format input with libsndfile and hands its frames out block by block as
 * separate channels of a JUCE buffer. open resolves the path, or first copies standard input into
 * a temporary file that the object keeps for as long as it reads it. It checks that the path is
 * reachable and not a folder, then openFile checks the channel count and length and records the
 * rate and the AMB flag. openFile also warns when a RIFF or RF64 header claims more sample data
 * than the file holds. readNext works only after a successful open, and the destructor closes the
 * libsndfile handle.
 */
#include "InputFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vorlan
{
namespace
{
constexpr int bFormatChannels = 4;
constexpr std::size_t spoolChunkBytes = 1 << 16;

// Builds the value least significant byte first by walking from the last byte down, so the bytes
// 0x10 0x00 0x00 0x00 give 16.
std::uint64_t readLittleEndian(const char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

/** How many sample bytes a RIFF or RF64 header claims beyond what the file holds (0 when it
    holds all, or when the file is of another kind). */
juce::int64 missingDataBytes(const juce::File& file)
{
    juce::FileInputStream in(file);
    char header[12];
    // A file that cannot be opened, is shorter than 12 bytes or lacks "WAVE" at offset 8 counts as
    // missing nothing.
    if (!in.openedOk() || in.read(header, 12) != 12 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return 0;
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(header, "RIFF", 4) != 0)
        return 0;
    // Holds the 64-bit data size from the ds64 chunk. It is used only when the data chunk's 32-bit
    // size is 0xFFFFFFFF in an RF64 file.
    std::uint64_t rf64DataBytes = 0;
    char chunk[8];
    while (in.read(chunk, 8) == 8)
    {
        std::uint64_t size = readLittleEndian(chunk + 4, 4);
        if (std::memcmp(chunk, "ds64", 4) == 0)
        {
            char sizes[16];
            if (in.read(sizes, 16) != 16)
                return 0;
            // The data size sits at bytes 8..15 of ds64. Those 16 bytes are already consumed, so
            // the skip below is shortened by 16 to land just after the chunk.
            rf64DataBytes = readLittleEndian(sizes + 8, 8);
            size -= 16;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            const auto claimed = static_cast<juce::int64>(rf64 && size == 0xFFFFFFFFu ? rf64DataBytes : size);
            // The claim is compared with the bytes left after the data chunk's header. A claim of
            // 1000 bytes with 600 remaining gives 400, and a claim of 500 with 600 remaining gives
            // 0.
            return std::max<juce::int64>(0, claimed - (in.getTotalLength() - in.getPosition()));
        }
        // Chunks are padded to an even length, so a size of 7 skips 8 bytes. A failed seek ends
        // the search with 0.
        if (!in.setPosition(in.getPosition() + static_cast<juce::int64>(size + (size & 1))))
            return 0;
    }
    return 0;
}

/** Copies standard input into a registered temporary file, so it can be read like any file. */
std::unique_ptr<ScopedTemporaryFile> spoolStandardInput(juce::String& error)
{
    auto spool = std::make_unique<ScopedTemporaryFile>(TemporaryFiles::folder(),
                                                       "vorlan-render-stdin");
    if (!spool->isValid())
    {
        error = "cannot keep standard input in a temporary file: " + spool->getError();
        return nullptr;
    }
    juce::FileOutputStream out(spool->getFile());
    std::vector<char> chunk(spoolChunkBytes);
    for (;;)
    {
        // Reads raw from descriptor 0 in 64 KiB chunks until end of input, and retries after
        // EINTR.
        const auto n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = juce::String("cannot read standard input: ") + juce::String(std::strerror(errno));
            return nullptr;
        }
        // A failed write stops the loop without an error here. The stream status check after
        // flushing then reports it.
        if (!out.write(chunk.data(), static_cast<std::size_t>(n)))
            break;
    }
    out.flush();
    if (out.getStatus().failed())
    {
        error = "cannot keep standard input in a temporary file: " + out.getStatus().getErrorMessage();
        return nullptr;
    }
    return spool;
}
/** Why a path cannot be reached at all: "no such file" when nothing is there, the system's
    reason when a folder on the way is closed; empty when it can be. */
juce::String whyUnreachable(const juce::File& file)
{
    struct stat info {};
    // stat follows the whole path. ENOENT and ENOTDIR both mean that something along the way is
    // absent, while other errors such as EACCES keep the system's wording.
    if (::stat(file.getFullPathName().toRawUTF8(), &info) == 0)
        return {};
    return errno == ENOENT || errno == ENOTDIR ? juce::String("no such file") : juce::String(std::strerror(errno));
}
} // namespace

InputFile::~InputFile()
{
    if (handle != nullptr)
        sf_close(handle);
}

std::unique_ptr<InputFile> InputFile::open(const juce::String& path, juce::String& error)
{
    // new is used rather than std::make_unique because the constructor is private.
    std::unique_ptr<InputFile> input(new InputFile());
    if (path == "-")
    {
        input->displayName = "standard input";
        // The spool is stored in the object, so the temporary file lives as long as the libsndfile
        // handle that reads it.
        input->spooled = spoolStandardInput(error);
        if (input->spooled == nullptr || !input->openFile(input->spooled->getFile(), error))
            return nullptr;
        return input;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    input->displayName = "'" + file.getFullPathName() + "'";
    // The folder and reachability checks come before libsndfile so that these cases get their own
    // message rather than a generic open error.
    if (file.isDirectory())
        error = input->displayName + " is a folder, not an audio file";
    else if (const auto why = whyUnreachable(file); why.isNotEmpty())
        error = "cannot read " + input->displayName + ": " + why;
    else if (input->openFile(file, error))
        return input;
    return nullptr;
}

bool InputFile::openFile(const juce::File& file, juce::String& error)
{
    SF_INFO info {};
    handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
    {
        // sf_error(nullptr) reports why the last sf_open failed. Every format-related code gets
        // one readable list of the accepted formats.
        const int code = sf_error(nullptr);
        error = "cannot read " + displayName + ": "
              + (code == SF_ERR_UNRECOGNISED_FORMAT || code == SF_ERR_MALFORMED_FILE || code == SF_ERR_UNSUPPORTED_ENCODING
                     ? juce::String("not a WAV, RF64, W64, CAF, AIFF, FLAC or Ogg audio file")
                     : juce::String(sf_strerror(nullptr)));
        return false;
    }
    if (info.channels != bFormatChannels)
    {
        error = displayName + " has " + juce::String(info.channels) + " channels; first-order B-format needs 4";
        return false;
    }
    if (info.frames <= 0)
    {
        error = displayName + " holds no samples";
        return false;
    }
    sampleRate = info.samplerate;
    length = info.frames;
    markedAsAmb = sf_command(handle, SFC_WAVEX_GET_AMBISONIC, nullptr, 0) == SF_AMBISONIC_B_FORMAT;
    // The shortfall is only a warning. libsndfile's frame count already covers just the frames
    // present, so rendering goes on with them.
    if (const auto missing = missingDataBytes(file); missing > 0)
        warning = displayName + " is cut short: its header claims " + juce::String(missing)
                + " more bytes of samples than it holds; rendering the " + juce::String(length) + " samples that are there";
    // Integer data arrives at full scale 1.0, as JUCE's readers give it.
    sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return true;
}

void InputFile::readNext(juce::AudioBuffer<float>& block, int numSamples)
{
    // The buffer is zero-filled before each read, so frames past the end of the data stay silent.
    // The layout is frame after frame: channel c of frame i is at i * 4 + c, and `block` needs
    // four channels of at least numSamples samples.
    interleaved.assign(static_cast<std::size_t>(numSamples * bFormatChannels), 0.0f);
    sf_readf_float(handle, interleaved.data(), numSamples);
    for (int c = 0; c < bFormatChannels; ++c)
    {
        auto* out = block.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            out[i] = interleaved[static_cast<std::size_t>(i * bFormatChannels + c)];
    }
}
} // namespace vorlan
