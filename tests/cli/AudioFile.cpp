/*
 * Reads and writes audio through libsndfile, turning its interleaved frames into a
 * juce::AudioBuffer with one channel per row and back again. The file reader fills the struct and
 * leaves sampleRate and format at 0 and the buffer empty when the file cannot be opened, so
 * callers can test format for failure. The memory-block reader copies the bytes into a temporary
 * ".wav" file and then goes through the file reader. The writer chooses integer or float frames
 * from the subtype bits of the requested format.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlan::test
{
// Frame i of channel c sits at i * channels + c; with 2 channels, frame 3's right sample is at
// index 7. The buffer is sized by the frames sf_readf_float actually returned, which can be fewer
// than info.frames.
AudioFile AudioFile::read(const juce::File& file)
{
    AudioFile audio;
    SF_INFO info {};
    auto* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return audio;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const auto frames = static_cast<int>(sf_readf_float(handle, interleaved.data(), info.frames));
    sf_close(handle);
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.samples.setSize(info.channels, frames);
    for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.samples.setSample(c, i, interleaved[static_cast<std::size_t>(i * info.channels + c)]);
    return audio;
}

AudioFile AudioFile::read(const juce::MemoryBlock& bytes)
{
    // The TemporaryFile deletes its file when it goes out of scope, which happens only after read
    // has returned the decoded copy.
    juce::TemporaryFile temporary(".wav");
    temporary.getFile().replaceWithData(bytes.getData(), bytes.getSize());
    return read(temporary.getFile());
}

bool AudioFile::write(const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate, int format)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = samples.getNumChannels();
    info.format = format;
    auto* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;
    // Integer formats get integers scaled by a power of two, so that samples read from a
    // 16-bit file are written back exactly (libsndfile scales floats by 2^n - 1).
    const auto subtype = format & SF_FORMAT_SUBMASK;
    const bool integers = subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
    const auto total = static_cast<std::size_t>(samples.getNumSamples() * info.channels);
    std::vector<float> floats(total);
    std::vector<int> ints(total);
    for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const auto k = static_cast<std::size_t>(i * info.channels + c);
            floats[k] = samples.getSample(c, i);
            // Each float is scaled by 2^31 and clamped to the int range, so 0.5 becomes 1073741824
            // and 1.0 would be 2147483648, which is clamped to 2147483647.
            ints[k] = static_cast<int>(std::clamp(std::round(static_cast<double>(floats[k]) * 2147483648.0), -2147483648.0, 2147483647.0));
        }
    const auto written = integers ? sf_writef_int(handle, ints.data(), samples.getNumSamples())
                                  : sf_writef_float(handle, floats.data(), samples.getNumSamples());
    // Succeeds only if closing works and every frame was written; a short write still returns
    // false after closing.
    return sf_close(handle) == 0 && written == samples.getNumSamples();
}
} // namespace vorlan::test
