#pragma once

#include "ParameterTable.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vorlan
{
/** Turns MIDI control changes into Yaw, Pitch and Roll values. Each rotation's controller
    (16, 17, 18, on any channel) is the coarse part; its standard fine partner 32 higher
    (48, 49, 50) adds 128 steps between two coarse ones, 16384 per turn instead of 128.

    A tracker that sends only coarse values is read exactly as a 7-bit controller:
    value / 127. Once a fine value has come for a controller, the pair is read as one 14-bit
    number, (coarse * 128 + fine) / 16383, and a new coarse value clears the fine part, as
    the MIDI standard has it. Audio thread; wait-free. */
class MidiHeadControl
{
public:
    struct Change
    {
        int parameterIndex;
        float value;  // normalised 0..1
    };

    /** Whether a control change number moves a rotation, coarsely or finely. */
    static bool isHeadController(int controller) noexcept;

    /** The parameter change that one MIDI message makes, if any. */
    std::optional<Change> handle(const std::uint8_t* bytes, int numBytes) noexcept;

private:
    static constexpr int fineControllerOffset = 32;

    struct Pair
    {
        int coarse = 0;
        int fine = 0;
        bool hasFine = false;
    };

    std::array<Pair, numParameters> pairs {};
};
} // namespace vorlan
