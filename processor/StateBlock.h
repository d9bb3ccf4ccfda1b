#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The saved state's byte layout and element names. The block is JUCE's binary XML form:
    the magic "VC2!", the text's length (32-bit little-endian), the XML text on one line
    without a declaration, and a final zero byte. */
namespace StateBlock
{
inline constexpr const char* rootName = "Root";

/** The element of the OSC head-tracker endpoint, written only while one is set. */
inline constexpr const char* oscEndpointTag = "OscPort";

/** The element carrying the loaded SOFA set itself, written only while one is loaded. */
inline constexpr const char* sofaSetTag = "SofaSet";
/** The element of the headphone EQ, written only while one is in use: the file's path as
    its text, and whether it is switched on as its attribute. */
inline constexpr const char* headphoneEqTag = "HeadphoneEq";
inline constexpr const char* headphoneEqEnabledAttribute = "enabled";
/** The element carrying the headphone EQ file's own bytes, written beside it. */
inline constexpr const char* headphoneEqDataTag = "HeadphoneEqData";

/** The element choosing the five-loudspeaker decoding for SOFA sets, written only when it is
    chosen over the decoder design, with the text below. */
inline constexpr const char* sofaDecoderTag = "SofaDecoder";
inline constexpr const char* loudspeakersText = "loudspeakers";

/** The element choosing parametric rendering, written only when it is chosen over the linear
    rendering, with the text below. */
inline constexpr const char* renderingTag = "Rendering";
inline constexpr const char* parametricText = "parametric";

/** The eleven settings, in the order the processor writes them, then the optional ones. */
enum class Key
{
    width,
    rotX,
    rotY,
    rotZ,
    gain,
    bassBoost,
    sofaPath,
    hrirType,
    inputConfig,
    gui,
    defaultFilterType,
    oscEndpoint,
    sofaSet,
    sofaDecoder,
    headphoneEq,
    headphoneEqData,
    rendering,
    unknown
};

/** The setting an element stands for; tags are compared without letter case. */
Key keyForTag(const juce::String& tag);

/** The decimal number a value's text begins with, after blanks and an optional sign; 0 when
    it begins with none. A number too large for a double reads as infinity, one too small as
    0. Read independently of the locale and without
    JUCE's number reader, whose digit counter overflows on long runs of digits. */
double parseDecimal(const juce::String& text);

/** How parameter values are written: six significant digits, "0.5", "1", "0.9". */
juce::String formatDecimal(float value);

/** C's atoi: leading blanks, an optional sign, digits; anything else reads as 0. */
int parseInteger(const juce::String& text);

/** A decimal number truncated toward zero, limited to the int range (NaN reads as 0). */
int truncateToInt(double value) noexcept;

/** True when the block's text, as far as it lies inside the block, is valid UTF-8, does not go
    on after a zero byte, holds no processing instruction after its start, and every character
    reference in it ("&#65;", "&#x41;") is complete. Blocks that are not state
    blocks at all pass: the XML reader refuses them itself. */
bool hasValidText(const void* data, int sizeInBytes);

/** Writes the document as a state block. */
void write(const juce::XmlElement& root, juce::MemoryBlock& destination);
} // namespace StateBlock
} // namespace vorlan
