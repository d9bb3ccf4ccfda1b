#include "StateBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vorlan::StateBlock
{
namespace
{
constexpr juce::uint32 magic = 0x21324356;  // "VC2!" little-endian

constexpr const char* tagNames[] = { "Width",          "RotX",        "RotY",           "RotZ",
                                     "Gain",           "idxBassBoost", "SofaPresetName", "idxHrirType",
                                     "idxInputConfig", "idxGUI",       "idxDefaultFilterType", oscEndpointTag };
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
    return length <= 0 || juce::CharPointer_UTF8::isValidString(bytes + headerBytes, length);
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
