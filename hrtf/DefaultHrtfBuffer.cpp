/*
 * Keeps a private copy of one built-in table, starting with preset 0 at 44100 Hz, band 0.
 */
#include "DefaultHrtfBuffer.h"

#include <algorithm>

namespace vorlan
{
namespace
{
constexpr int lowestBandRateHz = 44100;
}

DefaultHrtfBuffer::DefaultHrtfBuffer() noexcept
{
    select(0, lowestBandRateHz);
}

bool DefaultHrtfBuffer::select(int preset, int sampleRateHz) noexcept
{
    return copyTable(builtinHrtfTable(preset, sampleRateHz));
}

bool DefaultHrtfBuffer::copyTable(const float* table) noexcept
{
    // The previous copy, all zeros before any success, stays in place.
    if (table == nullptr)
        return false;
    std::copy(table, table + builtinTableSize, taps.begin());
    return true;
}
} // namespace vorlan
