#include "StateBlock.h"

#include <cstdlib>

namespace vorlan::StateBlock
{
namespace
{
constexpr juce::uint32 magic = 0x21324356;  // "VC2!" little-endian

constexpr const char* tagNames[] = { "Width",          "RotX",        "RotY",           "RotZ",
                                     "Gain",           "idxBassBoost", "SofaPresetName", "idxHrirType",
                                     "idxInputConfig", "idxGUI",       "idxDefaultFilterType" };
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
