#pragma once

namespace vorlan
{
/** How the renderer turns and narrows the sound field: the head's rotation in turns
    (1 = 360 degrees, applied as yaw, then pitch, then roll) and the width, 0 (W alone) to 1
    (the field unchanged). */
struct FieldTransform
{
    float yawTurns = 0.0f;
    float pitchTurns = 0.0f;
    float rollTurns = 0.0f;
    float width = 1.0f;

    bool operator==(const FieldTransform& other) const noexcept
    {
        return yawTurns == other.yawTurns && pitchTurns == other.pitchTurns && rollTurns == other.rollTurns
            && width == other.width;
    }
    bool operator!=(const FieldTransform& other) const noexcept { return !(*this == other); }
};
} // namespace vorlan
