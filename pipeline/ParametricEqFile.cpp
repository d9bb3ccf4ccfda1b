/*
 * Parses a parametric EQ text file into a ParametricEq. parse strips a leading byte order mark,
 * rejects bytes that are not UTF-8 text, then reads line by line and stops at the first error,
 * with status.line naming that line. commandOf sorts each line by what comes before its colon. The
 * lowercased words after the colon go to readPreamp or readFilter, which pull key/value pairs
 * through FieldReader and number.
 */
#include "ParametricEqFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace vorlan::ParametricEqFile
{
namespace
{
// The Q a band gets when its line gives none; only peaks must give one.
constexpr double butterworthQ = 0.7071067811865476;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

struct TypeName
{
    std::string_view name;
    EqFilterType type;
};

// The shelf names with and without "C" are one filter here: the midpoint-frequency shelf.
constexpr std::array<TypeName, 7> typeNames { {
    { "pk", EqFilterType::peak },
    { "ls", EqFilterType::lowShelf },
    { "lsc", EqFilterType::lowShelf },
    { "hs", EqFilterType::highShelf },
    { "hsc", EqFilterType::highShelf },
    { "lp", EqFilterType::lowPass },
    { "hp", EqFilterType::highPass },
} };

// Casts through unsigned char because std::tolower is undefined for negative char values other
// than EOF.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r", at)) != std::string_view::npos)
    {
        // Words are maximal runs without space, tab or CR, each lowercased, so keyword compares
        // ignore case; a word is never empty.
        const auto end = std::min(text.find_first_of(" \t\r", at), text.size());
        result.push_back(lowerCase(text.substr(at, end - at)));
        at = end;
    }
    return result;
}

/** Text is valid UTF-8 with no control characters but tabs and line ends. */
bool isText(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        // Following UTF-8, the lead byte's high bits give how many continuation bytes follow, zero
        // to three; any other lead byte is rejected.
        const int continuation = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
        // Also rejects a sequence cut off by the end of the bytes.
        if (continuation < 0 || i + static_cast<std::size_t>(continuation) >= bytes.size())
            return false;
        for (int k = 1; k <= continuation; ++k)
            if ((static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) >> 6) != 0x2)
                return false;
        i += static_cast<std::size_t>(continuation) + 1;
    }
    return true;
}

std::optional<double> number(const std::string& text)
{
    // std::from_chars accepts no leading plus and ignores the locale; a lone "+" is left in place
    // and fails.
    const char* first = text.data() + (text.size() > 1 && text.front() == '+' ? 1 : 0);
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // The whole token must be consumed, so "4.2x" fails, and inf or nan parsed by from_chars are
    // refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/** Reads a line's words from `at` on as pairs "key value [unit]". */
class FieldReader
{
public:
    FieldReader(const std::vector<std::string>& lineWords, std::size_t start) : all(lineWords), at(start) {}

    bool atEnd() const { return at >= all.size(); }
    const std::string& key() { return all[at++]; }

    /** The value after a key, skipping its unit if the file writes one. */
    EqLoadError value(std::optional<double>& target, std::string_view unit)
    {
        if (atEnd())
            return EqLoadError::missingField;
        // Copied so that stripping the unit leaves the line's words intact.
        auto token = all[at++];
        // "4.2dB" as well as "4.2 dB".
        if (!unit.empty() && token.size() > unit.size() && token.compare(token.size() - unit.size(), unit.size(), unit) == 0)
            token.resize(token.size() - unit.size());
        target = number(token);
        if (!target)
            return EqLoadError::badNumber;
        // Skips only the expected unit as its own word. For Q the unit is empty and no word is
        // empty, so nothing is skipped.
        if (!atEnd() && all[at] == unit)
            ++at;
        return EqLoadError::none;
    }

private:
    const std::vector<std::string>& all;
    std::size_t at;
};

struct Fields
{
    std::optional<double> frequencyHz, gainDb, q;
};

EqLoadError readFields(FieldReader& reader, Fields& fields)
{
    while (!reader.atEnd())
    {
        // Keys may come in any order. A repeated key overwrites the earlier value, and any other
        // word ends the line with notAnEqLine.
        const auto& key = reader.key();
        const auto error = key == "fc"     ? reader.value(fields.frequencyHz, "hz")
                         : key == "gain" ? reader.value(fields.gainDb, "db")
                         : key == "q"    ? reader.value(fields.q, "")
                                         : EqLoadError::notAnEqLine;
        if (error != EqLoadError::none)
            return error;
    }
    return EqLoadError::none;
}

bool takesGain(EqFilterType type)
{
    return type != EqFilterType::lowPass && type != EqFilterType::highPass;
}

/** The filter of a line's words after "Filter N:"; nothing for an OFF filter. */
EqLoadError readFilter(const std::vector<std::string>& arguments, std::optional<EqBand>& band)
{
    if (arguments.size() < 2)
        return EqLoadError::missingField;
    const auto& state = arguments[0];
    if (state != "on" && state != "off")
        return EqLoadError::missingField;
    const auto type = std::find_if(typeNames.begin(), typeNames.end(),
                                   [&](const TypeName& t) { return t.name == arguments[1]; });
    // The type is checked before OFF returns, so an OFF line with an unknown type is still an
    // error, while its fields go unread.
    if (type == typeNames.end())
        return EqLoadError::unknownFilterType;
    if (state == "off")
        return EqLoadError::none;

    Fields fields;
    FieldReader reader(arguments, 2);
    if (const auto error = readFields(reader, fields); error != EqLoadError::none)
        return error;
    const bool needsQ = type->type == EqFilterType::peak;
    // Gain is required except for LP and HP, and Q only for peaks. A gain given to LP or HP is
    // read but dropped to 0.
    if (!fields.frequencyHz || (takesGain(type->type) && !fields.gainDb) || (needsQ && !fields.q))
        return EqLoadError::missingField;
    if (*fields.frequencyHz <= 0.0)
        return EqLoadError::nonPositiveFrequency;
    if (fields.q && *fields.q <= 0.0)
        return EqLoadError::nonPositiveQ;
    const double gainDb = takesGain(type->type) ? *fields.gainDb : 0.0;
    if (std::fabs(gainDb) > maxEqGainDb)
        return EqLoadError::gainOutOfRange;
    band = EqBand { type->type, *fields.frequencyHz, gainDb, fields.q.value_or(butterworthQ), 0 };
    return EqLoadError::none;
}

EqLoadError readPreamp(const std::vector<std::string>& arguments, double& preampDb)
{
    std::optional<double> gain;
    FieldReader reader(arguments, 0);
    if (const auto error = reader.value(gain, "db"); error != EqLoadError::none)
        return error;
    // Exactly one value, with an optional dB, per preamp line.
    if (!reader.atEnd())
        return EqLoadError::notAnEqLine;
    // Preamp lines add up, and the range check is on the running sum: -6 dB then -3 dB gives -9
    // dB.
    preampDb += *gain;
    return std::fabs(preampDb) > maxEqGainDb ? EqLoadError::gainOutOfRange : EqLoadError::none;
}

enum class Command
{
    preamp,
    filter,
    unknown
};

/** "Preamp", "Filter" and "Filter 3": what comes before a line's colon. */
Command commandOf(std::string_view head)
{
    const auto headWords = words(head);
    if (headWords.size() == 1 && headWords[0] == "preamp")
        return Command::preamp;
    const auto isNumber = [](const std::string& w) {
        return std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    };
    // Accepts "Filter" alone or followed by one all-digit word; "Filter 3a" or "Filter 3 4" is
    // unknown.
    if (!headWords.empty() && headWords[0] == "filter" && (headWords.size() == 1 || (headWords.size() == 2 && isNumber(headWords[1]))))
        return Command::filter;
    return Command::unknown;
}
} // namespace

Parsed parse(std::string_view bytes)
{
    Parsed parsed;
    auto& status = parsed.status;
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark)
        bytes.remove_prefix(byteOrderMark.size());
    if (!isText(bytes))
    {
        status.error = EqLoadError::notText;
        return parsed;
    }

    bool sawEq = false;
    int lineNumber = 0;
    // at <= size reads a last line that has no newline; a trailing newline yields one empty line,
    // which is skipped. The loop ends at the first error.
    for (std::size_t at = 0; at <= bytes.size() && status.ok(); ++lineNumber)
    {
        const auto end = std::min(bytes.find('\n', at), bytes.size());
        const auto line = trim(bytes.substr(at, end - at));
        at = end + 1;
        status.line = lineNumber + 1;
        if (line.empty() || line.front() == '#')
            continue;

        const auto colon = line.find(':');
        const auto command = colon == std::string_view::npos ? Command::unknown : commandOf(line.substr(0, colon));
        // Without a colon, npos + 1 wraps to 0 and the whole line becomes the arguments, unused
        // because the command is unknown.
        const auto arguments = words(line.substr(colon + 1));
        if (command == Command::preamp)
        {
            status.error = readPreamp(arguments, parsed.eq.preampDb);
        }
        else if (command == Command::filter)
        {
            std::optional<EqBand> band;
            status.error = readFilter(arguments, band);
            // band is set only when an ON line passes every check. An OFF line leaves it empty yet
            // still counts as an EQ line.
            if (band)
            {
                band->line = status.line;
                parsed.eq.bands.push_back(*band);
            }
            // Checked after appending, so the error names the line of the first filter beyond
            // maxEqFilters.
            if (static_cast<int>(parsed.eq.bands.size()) > maxEqFilters)
                status.error = EqLoadError::tooManyFilters;
        }
        else
        {
            status.error = EqLoadError::notAnEqLine;
        }
        sawEq = true;
    }
    if (status.ok())
        status = sawEq ? EqLoadStatus {} : EqLoadStatus { EqLoadError::noEq, 0 };
    return parsed;
}
} // namespace vorlan::ParametricEqFile
