/*
 * Packs bytes as raw deflate followed by base64, and unpacks them in reverse. Unpacking stops once
 * the inflated size would exceed a caller's limit.
 */
#include "PackedBytes.h"

namespace vorlan::PackedBytes
{
juce::String pack(const juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream compressed;
    {
        // The compressor lives in its own scope so its destructor flushes the last deflate block
        // into `compressed` before that buffer is encoded. -1 picks the default level.
        juce::GZIPCompressorOutputStream zlib(compressed, -1, juce::GZIPCompressorOutputStream::windowBitsRaw);
        zlib.write(bytes.getData(), bytes.getSize());
    }
    return juce::Base64::toBase64(compressed.getData(), compressed.getDataSize());
}

std::optional<juce::MemoryBlock> unpack(const juce::String& text, juce::int64 maxBytes)
{
    juce::MemoryOutputStream compressed;
    if (!juce::Base64::convertFromBase64(compressed, text))
        return std::nullopt;
    juce::MemoryInputStream packed(compressed.getData(), compressed.getDataSize(), false);
    juce::GZIPDecompressorInputStream zlib(&packed, false, juce::GZIPDecompressorInputStream::deflateFormat);
    juce::MemoryOutputStream inflated;
    // One byte past the limit tells a text that is too large without inflating all of it.
    if (inflated.writeFromInputStream(zlib, maxBytes + 1) > maxBytes)
        return std::nullopt;
    return inflated.getMemoryBlock();
}
} // namespace vorlan::PackedBytes
