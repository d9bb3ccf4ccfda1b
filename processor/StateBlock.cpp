#include "StateBlock.h"

#include <algorithm>
#include <cctype>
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
                                     "idxInputConfig", "idxGUI",       "idxDefaultFilterType", oscEndpointTag };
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
    return juce::CharPointer_UTF8::isValidString(text.data(), length) && hasCompleteCharacterReferences(text);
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
