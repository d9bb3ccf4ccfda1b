#pragma once

#include "SampleQuantiser.h"
#include "TemporaryFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

struct sf_private_tag;

namespace vorlan
{
enum class OutputType
{
    wav,
    flac
};

/** The stereo result, written so that a failure or an interrupt never leaves a partial file
    and never replaces what is not a regular file. A regular file (or a new name) is written
    beside its target under a temporary name and renamed onto it at the end; anything else,
    "-" (standard output), a device, a pipe, is written directly once the render is complete. */
class OutputFile
{
public:
    /** The type an output name asks for: ".wav" or ".flac" (any letter case); "-", devices
        and pipes get WAV. Nothing for any other name. */
    static std::optional<OutputType> typeFor(const juce::String& path);

    /** Whether the type can hold the sample format (FLAC has no float). */
    static bool supports(OutputType type, int bits);

    ~OutputFile();

    /** Prepares writing; on failure returns nothing and sets a one-line reason. */
    static std::unique_ptr<OutputFile> create(const juce::String& path, double sampleRate, int bits, juce::String& error);

    bool write(const juce::AudioBuffer<float>& stereo, int numSamples);

    /** Completes the file and puts it in place. False with the reason on failure; the
        target is then as it was (for a regular file) and no temporary file remains. */
    bool finish(juce::String& error);

    const juce::String& getWriteError() const { return writeError; }
    /** Written into a device, a pipe or an open descriptor rather than put in place as a file. */
    bool isWrittenDirectly() const { return target == juce::File(); }
    std::int64_t getSamplesOverFullScale() const { return quantiser.getSamplesOverFullScale(); }
    float getPeak() const { return peak; }

private:
    OutputFile(int bits);
    bool copyInto(int descriptor, juce::String& error) const;

    juce::String path;            // as given: "-" or a name
    juce::File target;            // the regular file the temporary one replaces; empty for direct writes
    juce::String displayName;
    std::unique_ptr<ScopedTemporaryFile> temporary;
    sf_private_tag* handle = nullptr;
    int bits;
    SampleQuantiser quantiser;
    std::vector<int> integers;
    std::vector<float> floats;
    float peak = 0.0f;
    juce::String writeError;
};
} // namespace vorlan
