#pragma once

#include "BuiltinHrtfBank.h"
#include "engine/ShortFilterTable.h"

#include <array>

namespace vorlan
{
static_assert(builtinTableSize == ShortFilterTable::size, "the engine reads the built-in tables as they are stored");

/** The built-in table last selected, copied whole so that the engine builds its filters
    from it. One per engine: two plug-in instances never overwrite each other's choice. */
class DefaultHrtfBuffer
{
public:
    /** Starts with preset 0 of the lowest band. */
    DefaultHrtfBuffer() noexcept;

    /** Copies the table of a preset for a host rate. An unknown preset copies nothing and
        returns false: the buffer keeps its previous table. Wait-free, audio thread. */
    bool select(int preset, int sampleRateHz) noexcept;

    /** Copies a whole table (builtinTableSize floats); nullptr copies nothing and returns
        false. Wait-free, audio thread. */
    bool copyTable(const float* table) noexcept;

    /** The table as the engine reads it. */
    ShortFilterTable view() const noexcept { return ShortFilterTable(taps.data()); }

    /** The 512 taps of one ear's filter for one channel (0 = W .. 3 = Z). */
    const float* filter(int ear, int channel) const noexcept { return view().filter(ear, channel); }

private:
    std::array<float, builtinTableSize> taps {};
};
} // namespace vorlan
