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

/** Everything the command line can set. Angles in degrees, width in percent, gain in dB.
    A setting left unset keeps the processor's value: its default, or the loaded state's. */
struct RenderOptions
{
    juce::StringArray inputPaths;       // "-" is standard input
    bool demo = false;
    juce::String outputPath;            // a file, "-", or with several inputs a folder; empty: derived
    std::optional<InputFormat> format;  // unset: FuMa for .amb files and the AMB GUID, ambiX otherwise
    std::optional<double> yawDeg;       // wrapped to -180..180
    std::optional<double> pitchDeg;
    std::optional<double> rollDeg;
    std::optional<double> widthPercent;
    std::optional<double> gainDb;
    std::optional<int> bassBoost;       // 0 off, 1 +3 dB, 2 +6 dB, 3 +9 dB
    std::optional<int> preset;
    int blockSize = 512;
    int bits = 24;                      // 16, 24, or 32 for float
    bool keepTail = false;
    juce::String sofaPath;
    bool allowBuiltinFallback = false;
    juce::String statePath;
    juce::String saveStatePath;
    int jobs = 0;                       // 0: one per core
    bool json = false;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;

    bool isBatch() const { return inputPaths.size() > 1; }
};

struct ParsedOptions
{
    std::optional<RenderOptions> options;
    juce::String error;  // one line, set when options is empty
};

/** Parses argv[1..]; every value is checked. */
ParsedOptions parseRenderOptions(const juce::StringArray& arguments);

/** The usage text printed by --help and when no argument is given. */
juce::String renderUsage();
} // namespace vorlan
