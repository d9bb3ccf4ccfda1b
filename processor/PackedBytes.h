#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vorlan
{
/** Bytes as a saved state carries them in an element's text: compressed with zlib (raw
    deflate), then base64. */
namespace PackedBytes
{
juce::String pack(const juce::MemoryBlock& bytes);

/** The bytes a text stands for; nothing when it is not base64 or deflate, or would unpack to
    more than maxBytes (a damaged or hostile text must not make a restore allocate gigabytes). */
std::optional<juce::MemoryBlock> unpack(const juce::String& text, juce::int64 maxBytes);
} // namespace PackedBytes
} // namespace vorlan
