#include "RenderOptions.h"

#include <cstdlib>

namespace vorlan
{
namespace
{
struct Range
{
    double low, high;
};

constexpr Range angleRange { -180.0, 180.0 };
constexpr Range widthRange { 0.0, 100.0 };
constexpr Range gainRange { -90.0, 10.0 };
constexpr int maxBlockSize = 1 << 16;

std::optional<double> parseNumber(const juce::String& text)
{
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

class ArgumentReader
{
public:
    explicit ArgumentReader(const juce::StringArray& args) : arguments(args) {}

    bool atEnd() const { return position >= arguments.size(); }
    juce::String next() { return arguments[position++]; }

    std::optional<juce::String> valueFor(const juce::String& option, juce::String& error)
    {
        if (atEnd())
        {
            error = option + " needs a value";
            return std::nullopt;
        }
        return next();
    }

private:
    const juce::StringArray& arguments;
    int position = 0;
};

bool readNumber(ArgumentReader& reader, const juce::String& option, Range range, std::optional<double>& target,
                juce::String& error)
{
    const auto text = reader.valueFor(option, error);
    if (!text)
        return false;
    const auto value = parseNumber(*text);
    if (!value || *value < range.low || *value > range.high)
    {
        error = option + " takes a number from " + juce::String(range.low) + " to " + juce::String(range.high)
              + ", not '" + *text + "'";
        return false;
    }
    target = *value;
    return true;
}

bool readChoice(ArgumentReader& reader, const juce::String& option, const juce::StringArray& choices,
                std::optional<int>& target, juce::String& error)
{
    const auto text = reader.valueFor(option, error);
    if (!text)
        return false;
    const int index = choices.indexOf(*text);
    if (index < 0)
    {
        error = option + " takes one of " + choices.joinIntoString("|") + ", not '" + *text + "'";
        return false;
    }
    target = index;
    return true;
}

bool readPath(ArgumentReader& reader, const juce::String& option, juce::String& target, juce::String& error)
{
    const auto text = reader.valueFor(option, error);
    if (!text || text->isEmpty())
    {
        error = option + " needs a file name";
        return false;
    }
    target = *text;
    return true;
}
} // namespace

ParsedOptions parseRenderOptions(const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::String error;
    ArgumentReader reader(arguments);
    bool demo = false;

    while (!reader.atEnd())
    {
        const auto arg = reader.next();
        bool ok = true;
        if (arg == "--help" || arg == "-h")
            options.showHelp = true;
        else if (arg == "--demo")
            demo = true;
        else if (arg == "--output" || arg == "-o")
            ok = readPath(reader, arg, options.outputPath, error);
        else if (arg == "--format")
        {
            std::optional<int> index;
            ok = readChoice(reader, arg, { "fuma", "ambix" }, index, error);
            if (ok)
                options.format = *index == 0 ? InputFormat::fuma : InputFormat::ambix;
        }
        else if (arg == "--yaw")
            ok = readNumber(reader, arg, angleRange, options.yawDeg, error);
        else if (arg == "--pitch")
            ok = readNumber(reader, arg, angleRange, options.pitchDeg, error);
        else if (arg == "--roll")
            ok = readNumber(reader, arg, angleRange, options.rollDeg, error);
        else if (arg == "--width")
            ok = readNumber(reader, arg, widthRange, options.widthPercent, error);
        else if (arg == "--gain")
            ok = readNumber(reader, arg, gainRange, options.gainDb, error);
        else if (arg == "--bass")
            ok = readChoice(reader, arg, { "off", "3", "6", "9" }, options.bassBoost, error);
        else if (arg == "--preset")
            ok = readChoice(reader, arg, { "0", "1", "2" }, options.preset, error);
        else if (arg == "--block")
        {
            std::optional<double> block;
            ok = readNumber(reader, arg, { 1.0, static_cast<double>(maxBlockSize) }, block, error);
            if (ok && *block != std::floor(*block))
            {
                error = "--block takes a whole number of samples";
                ok = false;
            }
            if (ok)
                options.blockSize = static_cast<int>(*block);
        }
        else if (arg == "--float")
            options.sampleFormat = SampleFormat::float32;
        else if (arg == "--sofa")
            ok = readPath(reader, arg, options.sofaPath, error);
        else if (arg == "--state")
            ok = readPath(reader, arg, options.statePath, error);
        else if (arg == "--save-state")
            ok = readPath(reader, arg, options.saveStatePath, error);
        else if (arg == "--automation")
            ok = readPath(reader, arg, options.automationPath, error);
        else if (arg == "--midi")
            ok = readPath(reader, arg, options.midiPath, error);
        else if (arg.startsWith("-") && arg.length() > 1)
        {
            error = "unknown option '" + arg + "' (see --help)";
            ok = false;
        }
        else if (options.inputPath.isEmpty())
            options.inputPath = arg;
        else
        {
            error = "only one input file can be rendered at a time ('" + arg + "')";
            ok = false;
        }

        if (!ok)
            return { std::nullopt, error };
    }

    if (demo && options.inputPath.isNotEmpty())
        return { std::nullopt, "--demo renders the built-in scene and takes no input file" };
    return { options, {} };
}

juce::String renderUsage()
{
    return "Usage: vorlan-render [INPUT] [options]\n"
           "Renders a first-order B-format file (4 channels: WAV, AIFF, FLAC, Ogg or .amb) to binaural\n"
           "stereo WAV. Without INPUT (or with --demo) it renders the built-in demo scene.\n"
           "\n"
           "  -o, --output FILE     output WAV (default: INPUT-binaural.wav, or vorlan-demo-binaural.wav)\n"
           "  --format fuma|ambix   input channel convention (default: fuma for .amb, otherwise ambix)\n"
           "  --yaw DEG             head rotation, -180..180 (90 = head turned to the left)\n"
           "  --pitch DEG           -180..180\n"
           "  --roll DEG            -180..180\n"
           "  --width PCT           0 (mono) .. 100 (unchanged field), default 100\n"
           "  --gain DB             -90..10, default 0\n"
           "  --bass off|3|6|9      bass boost in dB, default off\n"
           "  --preset 0|1|2        built-in HRTF: 0 Quendal, 1 Youtube 360, 2 Neumann KU 100\n"
           "  --sofa FILE           render with the HRTF of a SOFA file (SimpleFreeFieldHRIR)\n"
           "  --state FILE          apply a saved plug-in state block before the options above\n"
           "  --save-state FILE     write the resulting plug-in state block\n"
           "  --automation FILE     move the settings over time: a CSV with the columns time (s) and\n"
           "                        any of yaw, pitch, roll (degrees), width (0-1), gain (dB)\n"
           "  --midi FILE           move the head as a MIDI file's control changes 16-18 say\n"
           "  --block N             host block size in samples, default 512\n"
           "  --float               write 32-bit float instead of 24-bit PCM\n"
           "  --demo                render the built-in demo scene\n"
           "  -h, --help            this text\n";
}
} // namespace vorlan
