#pragma once

#include "hrtf/SofaFilterDesign.h"
#include "processor/ParametricFlow.h"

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
    std::optional<int> bassBoost;       // an index of bassBoostSettings
    std::optional<int> preset;
    int blockSize = 512;
    int bits = 24;                      // 16, 24, or 32 for float
    bool keepTail = false;
    juce::String sofaPath;
    std::optional<SofaDecoder> sofaDecoder;  // unset: the processor's (the design, or the loaded state's)
    std::optional<Rendering> rendering;      // unset: the processor's (linear, or the loaded state's)
    bool allowBuiltinFallback = false;
    juce::String headphoneEqPath;       // a parametric EQ text file or a WAV impulse response
    juce::String statePath;
    juce::String saveStatePath;
    juce::String automationPath;        // CSV of parameter movement over time
    juce::String midiPath;              // Standard MIDI File with control changes 16-18
    int jobs = 0;                       // 0: one per core
    bool json = false;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;

    bool isBatch() const { return inputPaths.size() > 1; }
};

/** How --bass names a bass-boost index: "off", or the boost in dB ("6", "9.5", "14"). */
juce::String bassBoostOptionValue(int index);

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
