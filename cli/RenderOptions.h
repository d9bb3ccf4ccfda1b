#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vorlan
{
enum class InputFormat
{
    fuma,
    ambix
};

enum class SampleFormat
{
    pcm24,
    float32
};

/** Everything the command line can set. Angles in degrees, width in percent, gain in dB.
    A setting left unset keeps the processor's value: its default, or the loaded state's. */
struct RenderOptions
{
    juce::String inputPath;   // empty: render the demo scene
    juce::String outputPath;  // empty: derived from the input
    std::optional<InputFormat> format;  // unset: FuMa for .amb files, ambiX otherwise
    std::optional<double> yawDeg;
    std::optional<double> pitchDeg;
    std::optional<double> rollDeg;
    std::optional<double> widthPercent;
    std::optional<double> gainDb;
    std::optional<int> bassBoost;       // an index of bassBoostSettings: 0 off, 1 +6 dB, 2 +9.5 dB, 3 +14 dB
    std::optional<int> preset;
    int blockSize = 512;
    SampleFormat sampleFormat = SampleFormat::pcm24;
    juce::String sofaPath;
    juce::String statePath;
    juce::String saveStatePath;
    juce::String automationPath;  // CSV of parameter movement over time
    juce::String midiPath;        // Standard MIDI File with control changes 16-18
    bool showHelp = false;

    bool rendersDemo() const { return inputPath.isEmpty(); }
};

struct ParsedOptions
{
    std::optional<RenderOptions> options;
    juce::String error;  // one line, set when options is empty
};

/** Parses argv[1..]; every value is range-checked. */
ParsedOptions parseRenderOptions(const juce::StringArray& arguments);

/** The usage text printed by --help. */
juce::String renderUsage();
} // namespace vorlan
