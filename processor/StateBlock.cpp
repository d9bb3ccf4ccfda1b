#include "StateBlock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace vorlan::StateBlock
{
namespace
{
constexpr juce::uint32 magic = 0x21324356;  // "VC2!" little-endian

constexpr const char* tagNames[] = { "Width",          "RotX",        "RotY",           "RotZ",
                                     "Gain",           "idxBassBoost", "SofaPresetName", "idxHrirType",
                                     "idxInputConfig", "idxGUI",       "idxDefaultFilterType", oscEndpointTag,
                                     sofaSetTag,       sofaDecoderTag,  headphoneEqTag,
                                     headphoneEqDataTag, renderingTag };
/** JUCE's XML reader steps past the end of its text on a character reference that stops
    early ("&#x" at the end) and loops on one with no digits ("&#{"): such a document is
    refused before it reaches the reader. A complete one is "&#" digits ";" or "&#x" hex ";". */
bool hasCompleteCharacterReferences(std::string_view text)
{
    for (auto at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2))
    {
        auto digit = at + 2;
        const bool hex = digit < text.size() && (text[digit] == 'x' || text[digit] == 'X');
        digit += hex ? 1 : 0;
        const auto isDigit = [hex](char c) { return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9'); };
        auto end = digit;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        if (end == digit || end >= text.size() || text[end] != ';')
            return false;
    }
    return true;
}
} // namespace

Key keyForTag(const juce::String& tag)
{
    for (std::size_t i = 0; i < std::size(tagNames); ++i)
        if (tag.equalsIgnoreCase(tagNames[i]))
            return static_cast<Key>(i);
    return Key::unknown;
}

double parseDecimal(const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const bool negative = !utf8.empty() && utf8.front() == '-';
    const std::size_t start = !utf8.empty() && (utf8.front() == '-' || utf8.front() == '+') ? 1 : 0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(utf8.data() + start, utf8.data() + utf8.size(), value);
    if (error == std::errc::result_out_of_range)
    {
        // Too large, or too close to zero: a negative exponent tells which.
        const std::string_view number(utf8.data() + start, static_cast<std::size_t>(end - (utf8.data() + start)));
        const auto exponent = number.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (error != std::errc())
    {
        return 0.0;
    }
    return negative ? -value : value;
}

juce::String formatDecimal(float value)
{
    return juce::String(static_cast<double>(value));
}

int parseInteger(const juce::String& text)
{
    return std::atoi(text.toRawUTF8());
}

int truncateToInt(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

bool hasValidText(const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes <= headerBytes)
        return true;
    const auto* bytes = static_cast<const char*>(data);
    const auto storedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    const int length = juce::jmin(sizeInBytes - headerBytes, storedLength);
    if (length <= 0)
        return true;
    const std::string_view text(bytes + headerBytes, static_cast<std::size_t>(length));
    // The writer ends the text with a zero byte, which a stored length that is too long takes
    // in; text that goes on after a zero byte is damage.
    const auto zero = text.find('\0');
    if (zero != std::string_view::npos && text.find_first_not_of('\0', zero) != std::string_view::npos)
        return false;
    const auto written = text.substr(0, zero);
    // A processing instruction ("<?") inside an element sends JUCE's XML reader round in a loop;
    // only an XML declaration at the very start is harmless, and states carry none.
    return juce::CharPointer_UTF8::isValidString(written.data(), static_cast<int>(written.size()))
        && hasCompleteCharacterReferences(written) && written.find("<?", 1) == std::string_view::npos;
}

void write(const juce::XmlElement& root, juce::MemoryBlock& destination)
{
    // JUCE's own writer adds an XML declaration that saved states have never carried.
    const auto text = root.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto utf8 = text.toUTF8();
    const auto length = static_cast<juce::uint32>(utf8.sizeInBytes() - 1);

    juce::MemoryOutputStream out(destination, false);
    out.writeInt(static_cast<int>(magic));
    out.writeInt(static_cast<int>(length));
    out.write(utf8.getAddress(), length);
    out.writeByte(0);
}
} // namespace vorlan::StateBlock
