#pragma once

#include "TemporaryFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct sf_private_tag;

namespace vorlan
{
/** A four-channel B-format input read through libsndfile: WAV (also 64-bit float and the
    AMB B-format sub-format), RF64, W64, CAF, AIFF, FLAC and Ogg Vorbis. "-" is standard
    input, spooled to a temporary file first. */
class InputFile
{
public:
    ~InputFile();

    /** Opens the file; on failure returns nothing and sets a one-line reason. */
    static std::unique_ptr<InputFile> open(const juce::String& path, juce::String& error);

    /** Reads the next numSamples frames into channels 0..3 of `block`, from sample 0. Past
        the end of the data it writes silence. */
    void readNext(juce::AudioBuffer<float>& block, int numSamples);

    double getSampleRate() const { return sampleRate; }
    juce::int64 getLength() const { return length; }
    /** The file's format says B-format in FuMa order: the AMB sub-format GUID. */
    bool isMarkedAsAmb() const { return markedAsAmb; }
    /** Set when the header claims more samples than the file holds. */
    const juce::String& getWarning() const { return warning; }

private:
    InputFile() = default;
    bool openFile(const juce::File& file, juce::String& error);

    std::unique_ptr<ScopedTemporaryFile> spooled;
    struct sf_private_tag* handle = nullptr;
    double sampleRate = 0.0;
    juce::int64 length = 0;
    bool markedAsAmb = false;
    juce::String warning;
    juce::String displayName;
    std::vector<float> interleaved;
};
} // namespace vorlan
