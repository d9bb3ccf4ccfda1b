#pragma once

#include "engine/HrirSet.h"

#include <cstddef>
#include <memory>

namespace vorlan
{
/** One packed set in the binary (MeasuredSetCodec's bytes). */
struct PackedMeasuredSet
{
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

/** The packed measured sets, in the order the build names their files: 0 the KEMAR set,
    1 the KU 100 set. Made at build time from data/hrir; empty for any other index. */
PackedMeasuredSet packedMeasuredSet(int source) noexcept;

/** The measured set a built-in preset comes from, at its measured rate: preset 0 the KEMAR
    set, presets 1 and 2 the KU 100 set (preset 1's filters come from another KU 100
    measurement). Decodes on every call: allocates and takes tens of milliseconds, never on
    the audio thread. Null for a preset that does not exist. */
std::shared_ptr<const HrirSet> builtinMeasuredSet(int preset);
} // namespace vorlan
