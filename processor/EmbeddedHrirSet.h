#pragma once

#include "engine/HrirSet.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vorlan
{
/** A measured set as a saved state carries it, so that a project restores its HRTF on a
    machine without the file: the set's own bytes, little-endian, compressed with zlib, as
    base64 text (PackedBytes). Layout: the marker "VHS1", N, rate, M (int32), then delays [M][2] (int32),
    azimuth, elevation, radius [M] and responses [M][2][N] (float32). */
namespace EmbeddedHrirSet
{
/** Above this much text a state keeps only the file's path: hosts store states whole in
    their projects, and some choke on tens of megabytes. */
constexpr int maxTextBytes = 8 * 1024 * 1024;

/** The text that stands for a loaded set. Allocates; never on the audio thread. */
juce::String encode(const HrirSet& set);

/** The set a text stands for, or nothing when the text is damaged: not base64 or zlib, a
    wrong marker, sizes that do not match what follows, more than 2^25 samples, a sample
    outside [-1, 1] or a negative delay. */
std::optional<HrirSet> decode(const juce::String& text);
} // namespace EmbeddedHrirSet
} // namespace vorlan
