/*
 * Turns an HRIR set into packed text and back. encode writes a 16-byte header, then the arrays in
 * a fixed order. decode reads the same order back. It returns nothing at the first mismatch: a
 * wrong marker, bad sizes, short or trailing bytes, or values that hasUsableValues rejects.
 */
#include "EmbeddedHrirSet.h"

#include "PackedBytes.h"

namespace vorlan::EmbeddedHrirSet
{
namespace
{
constexpr int marker = 0x31534856;  // "VHS1" little-endian
// 128 MiB of floats at the most: a damaged or hostile text must not make a restore allocate
// gigabytes. The largest published sets hold a few million samples.
constexpr long long maxSamples = 1LL << 25;

template <typename T, typename Write>
void writeAll(const std::vector<T>& values, Write write)
{
    for (const auto value : values)
        write(value);
}

template <typename T, typename Read>
bool readAll(std::vector<T>& values, std::size_t count, juce::InputStream& in, Read read)
{
    // The stream must hold every value before the vector grows, so a header's count cannot
    // allocate more than the text carries.
    if (in.getNumBytesRemaining() < static_cast<juce::int64>(count * sizeof(T)))
        return false;
    values.resize(count);
    for (auto& value : values)
        value = read(in);
    return true;
}
} // namespace

juce::String encode(const HrirSet& set)
{
    juce::MemoryOutputStream bytes;
    bytes.writeInt(marker);
    bytes.writeInt(set.irLength);
    bytes.writeInt(set.sampleRate);
    bytes.writeInt(set.measurementCount);
    writeAll(set.delays, [&bytes](std::int32_t d) { bytes.writeInt(d); });
    // This order must match the order of decode's reads.
    for (const auto* values : { &set.azimuth, &set.elevation, &set.radius, &set.ir })
        writeAll(*values, [&bytes](float v) { bytes.writeFloat(v); });
    return PackedBytes::pack(bytes.getMemoryBlock());
}

std::optional<HrirSet> decode(const juce::String& text)
{
    constexpr auto headerBytes = 16;
    // Room for the responses and, beside them, the positions and delays of as many measurements.
    const auto bytes = PackedBytes::unpack(text, headerBytes + 2 * maxSamples * static_cast<long long>(sizeof(float)));
    if (!bytes)
        return std::nullopt;
    juce::MemoryInputStream in(*bytes, false);

    HrirSet set;
    const int storedMarker = in.readInt();
    set.irLength = in.readInt();
    set.sampleRate = in.readInt();
    set.measurementCount = in.readInt();
    const auto m = static_cast<long long>(set.measurementCount);
    const auto n = static_cast<long long>(set.irLength);
    // Limits 2·m·n to maxSamples; with m = 1000, n may be at most 2^25 / 2000 = 16777. isExhausted
    // here rejects a text too short for its header.
    if (storedMarker != marker || in.isExhausted() || m <= 0 || n <= 0 || set.sampleRate <= 0 || n > maxSamples / (2 * m))
        return std::nullopt;

    const auto readFloat = [](juce::InputStream& s) { return s.readFloat(); };
    const auto count = static_cast<std::size_t>(m);
    if (!readAll(set.delays, 2 * count, in, [](juce::InputStream& s) { return static_cast<std::int32_t>(s.readInt()); })
        || !readAll(set.azimuth, count, in, readFloat) || !readAll(set.elevation, count, in, readFloat)
        || !readAll(set.radius, count, in, readFloat) || !readAll(set.ir, 2 * count * static_cast<std::size_t>(n), in, readFloat)
        || !in.isExhausted() || !set.hasUsableValues())
        return std::nullopt;
    set.loaded = true;
    return set;
}
} // namespace vorlan::EmbeddedHrirSet
