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
    std::optional<int> bassBoost;       // 0 off, 1 +3 dB, 2 +6 dB, 3 +9 dB
    std::optional<int> preset;
    int blockSize = 512;
    SampleFormat sampleFormat = SampleFormat::pcm24;
    juce::String sofaPath;
    juce::String statePath;
    juce::String saveStatePath;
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
