/*
 * Turns the command-line arguments into a RenderOptions, checking each value as it is read.
 * parseRenderOptions walks the arguments once through an ArgumentReader, which splits
 * "--name=value" and hands out values. For each option, readOption calls a typed reader (number,
 * whole number, angle, choice, path, preset or bits), which either stores the value or sets a
 * one-line error that stops the parse. Operands are collected as input paths, and once every
 * argument is read checkCombination rejects options that conflict. Only the first error found is
 * reported.
 */
#include "RenderOptions.h"

#include "hrtf/BuiltinHrtfBank.h"
#include "pipeline/BassBoostSettings.h"
#include "processor/ParameterTable.h"

#include <cmath>
#include <cstdlib>

namespace vorlan
{
namespace
{
// Inclusive bounds for a numeric option: readNumber rejects only values strictly below low or
// above high.
struct Range
{
    double low, high;
};

// Width and gain accept exactly the span the parameter table displays, so the command line and the
// processor parameter share their limits.
constexpr Range widthRange { parameterTable[widthIndex].displayMin, parameterTable[widthIndex].displayMax };
constexpr Range gainRange { parameterTable[gainIndex].displayMin, parameterTable[gainIndex].displayMax };
// Block sizes and job counts are read as doubles and range-checked before any conversion to int,
// so an out-of-range value never reaches the cast.
constexpr Range blockRange { 1.0, 65536.0 };
constexpr Range jobsRange { 1.0, 256.0 };

// Accepts only text that strtod consumes to its end and that gives a finite value: "", "12abc",
// "inf" and "nan" all yield nullopt, while strtod's skipping of leading whitespace lets " 5" read
// as 5.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/** Any angle, brought to -180..180 (180 stays 180, 540 becomes 180, -190 becomes 170). */
double wrapDegrees(double degrees)
{
    // std::remainder rounds the quotient to the nearest integer, ties to even, so some exact half
    // turns land on minus a half turn: for 540 the quotient 1.5 rounds to 2, giving -180, which
    // the test below turns into +180 because the input was positive.
    const double wrapped = std::remainder(degrees, degreesPerTurn);
    return wrapped == -degreesPerTurn / 2 && degrees > 0 ? degreesPerTurn / 2 : wrapped;
}

/** Reads "--name value" and "--name=value" alike. */
class ArgumentReader
{
public:
    // Keeps a reference to the argument list, so the list must outlive the reader;
    // parseRenderOptions holds both in the same scope.
    explicit ArgumentReader(const juce::StringArray& args) : arguments(args) {}

    bool atEnd() const { return position >= arguments.size(); }

    /** The next option or operand, with an attached "=value" set aside for valueFor. */
    juce::String next()
    {
        // The previous argument's inline value is dropped here, so an "=value" can never be taken
        // as the value of a later option.
        auto arg = arguments[position++];
        inlineValue.reset();
        // Only double-dash options are split, so "-o=x" stays whole and is then reported as an
        // unknown option.
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf("=", false, false);
            arg = arg.upToFirstOccurrenceOf("=", false, false);
        }
        return arg;
    }

    // An inline value wins. Otherwise the next argument is consumed whatever it looks like, which
    // lets "--yaw -30" work and also makes "--output --json" take "--json" as the file name.
    std::optional<juce::String> valueFor(const juce::String& option, juce::String& error)
    {
        if (inlineValue)
            return std::exchange(inlineValue, std::nullopt);
        if (atEnd())
        {
            error = option + " needs a value";
            return std::nullopt;
        }
        return arguments[position++];
    }

    /** A flag given "=value" is a mistake worth saying. */
    bool flagHasNoValue(const juce::String& option, juce::String& error) const
    {
        if (inlineValue)
            error = option + " takes no value";
        return !inlineValue;
    }

private:
    const juce::StringArray& arguments;
    int position = 0;
    std::optional<juce::String> inlineValue;
};

// Parses, range-checks and stores in one step. On failure target is left untouched, and error
// names the option, its bounds and the rejected text.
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

bool readWholeNumber(ArgumentReader& reader, const juce::String& option, Range range, int& target, juce::String& error)
{
    std::optional<double> value;
    if (!readNumber(reader, option, range, value, error))
        return false;
    // The range check has already run, so the value fits in an int here; "5e2" passes as 500,
    // while "512.5" is refused.
    if (*value != std::floor(*value))
    {
        error = option + " takes a whole number";
        return false;
    }
    target = static_cast<int>(*value);
    return true;
}

// Angles have no range: any finite value is accepted and wrapped, so --yaw 450 stores 90.
bool readAngle(ArgumentReader& reader, const juce::String& option, std::optional<double>& target, juce::String& error)
{
    const auto text = reader.valueFor(option, error);
    if (!text)
        return false;
    const auto value = parseNumber(*text);
    if (!value)
    {
        error = option + " takes an angle in degrees, not '" + *text + "'";
        return false;
    }
    target = wrapDegrees(*value);
    return true;
}

/** One of `choices`, compared without regard to letter case; `names` are further accepted
    spellings of the same choices, by index, compared after `spell` has brought the text to their form. */
/** The values --bass takes, in the order of the bass-boost indices. */
juce::StringArray bassBoostOptionValues()
{
    // Builds the accepted --bass spellings from bassBoostSettings itself, so a value's position in
    // this list is the bass-boost index that readChoice stores.
    juce::StringArray values;
    for (int index = 0; index < static_cast<int>(bassBoostSettings.size()); ++index)
        values.add(bassBoostOptionValue(index));
    return values;
}

bool readChoice(ArgumentReader& reader, const juce::String& option, const juce::StringArray& choices,
                const juce::StringArray& names, std::optional<int>& target, juce::String& error,
                juce::String (*spell)(const juce::String&) = nullptr)
{
    const auto text = reader.valueFor(option, error);
    if (!text)
        return false;
    // Choices are tried before names, and both lookups ignore letter case; spell is applied only
    // to the text compared with names.
    int index = choices.indexOf(*text, true);
    if (index < 0)
        index = names.indexOf(spell != nullptr ? spell(*text) : *text, true);
    if (index < 0)
    {
        // The message pairs each choice with the name at the same index, so a choice "0" whose
        // name is n is listed as "0 (n)".
        juce::StringArray shown(choices);
        for (int i = 0; i < names.size(); ++i)
            shown.set(i, shown[i] + " (" + names[i] + ")");
        error = option + " takes one of " + shown.joinIntoString(", ") + ", not '" + *text + "'";
        return false;
    }
    // target is an index into choices, which callers map to an enum value or a bit depth.
    target = index;
    return true;
}

// An empty value, as in "--output=", is refused with the same message as a missing one.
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

/** "Neumann KU 100" is also "neumann-ku-100", which needs no quotes in a shell. */
juce::String presetName(const juce::String& label)
{
    return label.toLowerCase().replaceCharacter(' ', '-');
}

juce::StringArray presetNames()
{
    juce::StringArray names;
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        names.add(presetName(builtinPresetLabel(preset)));
    return names;
}

bool readPreset(ArgumentReader& reader, const juce::String& option, std::optional<int>& target, juce::String& error)
{
    // The numeric choices run from "0" to numBuiltinPresets - 1, so a preset can be given by
    // number or by name. Passing presetName as spell also lets a quoted label typed with spaces
    // and capitals match its hyphenated name.
    juce::StringArray numbers;
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        numbers.add(juce::String(preset));
    return readChoice(reader, option, numbers, presetNames(), target, error, presetName);
}

bool readBits(ArgumentReader& reader, const juce::String& option, int& target, juce::String& error)
{
    std::optional<int> index;
    // The third choice is spelled "32f", so a plain "32" is refused; the chosen index then maps
    // through bitsByChoice, with 2 giving 32.
    if (!readChoice(reader, option, { "16", "24", "32f" }, {}, index, error))
        return false;
    constexpr int bitsByChoice[] = { 16, 24, 32 };
    target = bitsByChoice[*index];
    return true;
}

/** Applies one option; false with `error` set when it is wrong. */
bool readOption(const juce::String& arg, ArgumentReader& reader, RenderOptions& options, juce::String& error)
{
    // Each flag is set before it is checked for an attached value; a refused flag ends the whole
    // parse, so the stored true is never acted on.
    const auto flag = [&](bool& target) {
        target = true;
        return reader.flagHasNoValue(arg, error);
    };
    if (arg == "--help" || arg == "-h")
        return flag(options.showHelp);
    if (arg == "--version")
        return flag(options.showVersion);
    if (arg == "--demo")
        return flag(options.demo);
    if (arg == "--json")
        return flag(options.json);
    if (arg == "--quiet" || arg == "-q")
        return flag(options.quiet);
    if (arg == "--tail")
        return flag(options.keepTail);
    if (arg == "--allow-builtin-fallback")
        return flag(options.allowBuiltinFallback);
    // --float and --bits write the same field, so the later one on the line wins: "--float --bits
    // 16" renders 16 bits. Every repeated option behaves the same way.
    if (arg == "--float")
    {
        options.bits = 32;
        return reader.flagHasNoValue(arg, error);
    }
    if (arg == "--output" || arg == "-o")
        return readPath(reader, arg, options.outputPath, error);
    if (arg == "--format")
    {
        std::optional<int> index;
        if (!readChoice(reader, arg, { "fuma", "ambix" }, {}, index, error))
            return false;
        options.format = *index == 0 ? InputFormat::fuma : InputFormat::ambix;
        return true;
    }
    if (arg == "--yaw")
        return readAngle(reader, arg, options.yawDeg, error);
    if (arg == "--pitch")
        return readAngle(reader, arg, options.pitchDeg, error);
    if (arg == "--roll")
        return readAngle(reader, arg, options.rollDeg, error);
    if (arg == "--width")
        return readNumber(reader, arg, widthRange, options.widthPercent, error);
    if (arg == "--gain")
        return readNumber(reader, arg, gainRange, options.gainDb, error);
    if (arg == "--bass")
        return readChoice(reader, arg, bassBoostOptionValues(), {}, options.bassBoost, error);
    if (arg == "--preset")
        return readPreset(reader, arg, options.preset, error);
    if (arg == "--bits")
        return readBits(reader, arg, options.bits, error);
    if (arg == "--block")
        return readWholeNumber(reader, arg, blockRange, options.blockSize, error);
    if (arg == "--jobs" || arg == "-j")
        return readWholeNumber(reader, arg, jobsRange, options.jobs, error);
    if (arg == "--sofa")
        return readPath(reader, arg, options.sofaPath, error);
    if (arg == "--sofa-decoder")
    {
        std::optional<int> index;
        if (!readChoice(reader, arg, { "design", "loudspeakers" }, {}, index, error))
            return false;
        options.sofaDecoder = *index == 0 ? SofaDecoder::design : SofaDecoder::loudspeakers;
        return true;
    }
    if (arg == "--rendering")
    {
        std::optional<int> index;
        if (!readChoice(reader, arg, { "linear", "parametric" }, {}, index, error))
            return false;
        options.rendering = *index == 0 ? Rendering::linear : Rendering::parametric;
        return true;
    }
    if (arg == "--headphone-eq")
        return readPath(reader, arg, options.headphoneEqPath, error);
    if (arg == "--state")
        return readPath(reader, arg, options.statePath, error);
    if (arg == "--save-state")
        return readPath(reader, arg, options.saveStatePath, error);
    if (arg == "--automation")
        return readPath(reader, arg, options.automationPath, error);
    if (arg == "--midi")
        return readPath(reader, arg, options.midiPath, error);
    // Any argument starting with "-" that matches no name above ends up here, including every
    // short form other than -h, -q, -o and -j.
    error = "unknown option '" + arg + "' (see --help)";
    return false;
}

// Returns the first conflict found, or an empty string when the options fit together. The checks
// run in this order, so when there are several conflicts only the earliest is reported; isBatch
// means more than one input.
juce::String checkCombination(const RenderOptions& options)
{
    if (options.demo && !options.inputPaths.isEmpty())
        return "--demo renders the built-in scene and takes no input file";
    if (options.inputPaths.contains("-") && options.isBatch())
        return "standard input ('-') can only be rendered alone";
    if (options.inputPaths.contains("-") && options.outputPath.isEmpty())
        return "reading standard input needs -o FILE (or -o - for standard output)";
    if (options.isBatch() && options.outputPath == "-")
        return "several inputs cannot all go to standard output; give -o a folder";
    if (options.isBatch() && options.saveStatePath.isNotEmpty())
        return "--save-state takes one input";
    return {};
}
} // namespace

ParsedOptions parseRenderOptions(const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::String error;
    ArgumentReader reader(arguments);

    while (!reader.atEnd())
    {
        const auto arg = reader.next();
        // A lone "-" is an operand meaning standard input, and any other argument beginning with
        // "-" is read as an option.
        const bool isOption = arg.startsWith("-") && arg != "-";
        // Parsing stops at the first bad option. --help and --version do not stop it, so later
        // arguments are still read and checked.
        if (isOption && !readOption(arg, reader, options, error))
            return { std::nullopt, error };
        if (!isOption)
            options.inputPaths.add(arg);
    }
    // Combination checks run only after every argument is read, because conflicting options such
    // as --demo and an input may come in either order.
    if (const auto problem = checkCombination(options); problem.isNotEmpty())
        return { std::nullopt, problem };
    return { options, {} };
}

juce::String bassBoostOptionValue(int index)
{
    // Index 0 is "off", and any index outside bassBoostSettings also reads as "off" instead of
    // indexing past the table.
    if (index <= 0 || index >= static_cast<int>(bassBoostSettings.size()))
        return "off";
    // "+9.5 dB" is written 9.5 on the command line.
    return juce::String(bassBoostSettings[static_cast<std::size_t>(index)].label).removeCharacters("+").upToFirstOccurrenceOf(" ", false, false);
}

// The defaults and ranges in this text are only words; the parsing above and RenderOptions'
// initialisers are what apply them.
juce::String renderUsage()
{
    return "Usage: vorlan-render INPUT... [options]\n"
           "       vorlan-render --demo [options]\n"
           "Renders first-order B-format files (4 channels: WAV, RF64, W64, CAF, AIFF, FLAC, Ogg, .amb)\n"
           "to binaural stereo. INPUT '-' reads standard input. Options take 'VALUE' or '=VALUE'.\n"
           "\n"
           "Output\n"
           "  -o, --output FILE|DIR  output file (.wav or .flac; '-' is standard output as WAV), or the\n"
           "                         folder for the outputs (default: INPUT-binaural.wav beside INPUT)\n"
           "  --bits 16|24|32f       sample format, default 24; 16 bits are TPDF-dithered (FLAC: 16|24)\n"
           "  --float                the same as --bits 32f\n"
           "  --tail                 keep the filters' tail after the input's end (default: the input's length)\n"
           "Input\n"
           "  --format fuma|ambix    channel convention (default: fuma for .amb files and for WAVs marked\n"
           "                         as AMB B-format, otherwise ambix; stderr says which was assumed)\n"
           "Rendering\n"
           "  --yaw DEG              head rotation (90 = head turned to the left); any angle, wrapped\n"
           "  --pitch DEG            any angle, wrapped to -180..180\n"
           "  --roll DEG             any angle, wrapped to -180..180\n"
           "  --width PCT            0 (mono) .. 100 (unchanged field), default 100\n"
           "  --gain DB              -90..10, default 0\n"
           "  --bass off|6|9.5|14    bass boost in dB, default off\n"
           "  --preset N|NAME        built-in HRTF: 0 quendal, 1 youtube-360, 2 neumann-ku-100\n"
           "  --sofa FILE            render with the HRTF of a SOFA file (SimpleFreeFieldHRIR)\n"
           "  --sofa-decoder design|loudspeakers  how a SOFA set becomes filters: the decoder design\n"
           "                         (default) or five virtual loudspeakers, the older decoding\n"
           "  --rendering linear|parametric  linear first-order decoding (default), or parametric:\n"
           "                         direction and diffuseness estimated per time-frequency tile and\n"
           "                         rendered with the measured set's own directions\n"
           "  --allow-builtin-fallback  use the built-in HRTF when the SOFA file (of --sofa or of the\n"
           "                         state) cannot be used, instead of failing\n"
           "  --headphone-eq FILE    correct the headphones after the binaural stage: a parametric EQ\n"
           "                         text file (Preamp: and Filter N: ON PK|LS|LSC|HS|HSC|LP|HP lines)\n"
           "                         or a mono or stereo WAV impulse response\n"
           "  --state FILE           apply a saved plug-in state before the options above\n"
           "  --save-state FILE      write the resulting plug-in state (one input only)\n"
           "  --automation FILE      move the settings over time: a CSV with the columns time (s) and\n"
           "                         any of yaw, pitch, roll (degrees), width (0-1), gain (dB)\n"
           "  --midi FILE            move the head as a MIDI file's control changes 16-18 say\n"
           "  --block N              host block size in samples, default 512\n"
           "Running\n"
           "  -j, --jobs N           render several inputs N at a time (default: one per core)\n"
           "  --json                 print a machine-readable summary on stdout\n"
           "  -q, --quiet            print nothing but errors and warnings\n"
           "  --demo                 render the built-in demo scene\n"
           "  --version              print the version\n"
           "  -h, --help             this text\n"
           "\n"
           "Exit status: 0 all rendered; 1 rendering failed (every file of a batch); 2 wrong command\n"
           "line, nothing rendered; 3 a batch rendered some files and failed others. Interrupted by\n"
           "SIGINT, SIGTERM or SIGHUP, it removes its unfinished files and ends by that signal.\n";
}
} // namespace vorlan
