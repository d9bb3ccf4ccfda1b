#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vorlan::test
{
/** Audio files read and written through libsndfile, in any container it knows. */
struct AudioFile
{
    int sampleRate = 0;
    int format = 0;  // libsndfile's SF_FORMAT_* bits; 0 when the file could not be read
    juce::AudioBuffer<float> samples;

    static AudioFile read(const juce::File& file);
    static AudioFile read(const juce::MemoryBlock& bytes);
    static bool write(const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate, int format);
};
} // namespace vorlan::test
