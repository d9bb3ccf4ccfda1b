/*
 * Turns three-byte MIDI control changes into normalised values for the parameters whose table
 * entry names a controller. A per-parameter Pair keeps the last coarse and fine data, so a value
 * can be rebuilt from whichever half arrives.
 */
#include "MidiHeadControl.h"

namespace vorlan
{
namespace
{
constexpr int controlChange = 0xb0;
constexpr float coarseSteps = 127.0f;
constexpr float fineSteps = 16383.0f;
}

bool MidiHeadControl::isHeadController(int controller) noexcept
{
    // Entries with -1 are skipped; otherwise -1 + 32 would make controller 31 match a parameter
    // that has no controller.
    for (const auto& parameter : parameterTable)
        if (parameter.midiController >= 0
            && (controller == parameter.midiController || controller == parameter.midiController + fineControllerOffset))
            return true;
    return false;
}

std::optional<MidiHeadControl::Change> MidiHeadControl::handle(const std::uint8_t* bytes, int numBytes) noexcept
{
    // Only the status nibble is compared, so a control change on any channel counts; shorter
    // messages are rejected before any byte past the first is read.
    if (numBytes < 3 || (bytes[0] & 0xf0) != controlChange)
        return std::nullopt;
    const int controller = bytes[1];
    const int data = bytes[2] & 0x7f;
    for (int i = 0; i < numParameters; ++i)
    {
        const int coarseController = parameterTable[i].midiController;
        if (coarseController < 0)
            continue;
        auto& pair = pairs[static_cast<std::size_t>(i)];
        if (controller == coarseController)
        {
            pair.coarse = data;
            // A new coarse value clears the fine part. Until a fine value has ever come, 64 gives
            // 64 / 127 ≈ 0.504.
            pair.fine = 0;
            if (!pair.hasFine)
                return Change { i, static_cast<float>(data) / coarseSteps };
        }
        else if (controller == coarseController + fineControllerOffset)
        {
            pair.fine = data;
            pair.hasFine = true;
        }
        else
        {
            continue;
        }
        // Both halves form one 14-bit number: coarse 64 and fine 127 give (8192 + 127) / 16383 ≈
        // 0.508, and coarse 64 alone after a fine one gives 8192 / 16383 ≈ 0.50003.
        return Change { i, static_cast<float>(pair.coarse * 128 + pair.fine) / fineSteps };
    }
    return std::nullopt;
}
} // namespace vorlan
