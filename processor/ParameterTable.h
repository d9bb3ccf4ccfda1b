#pragma once

// The five host parameters, in index order: what hosts see, save and map MIDI to.
namespace vorlan
{
enum ParameterIndex
{
    yawIndex = 0,
    widthIndex = 1,
    gainIndex = 2,
    pitchIndex = 3,
    rollIndex = 4,
    numParameters = 5
};

struct ParameterInfo
{
    const char* id;            // stable host identifier
    const char* name;          // shown by hosts
    float defaultValue;        // normalised 0..1
    const char* stateElement;  // element name in the saved state
    int midiController;        // control change number, -1 for none
};

inline constexpr ParameterInfo parameterTable[numParameters] = {
    { "yaw", "Yaw", 0.5f, "RotZ", 16 },
    { "width", "Width", 1.0f, "Width", -1 },
    { "gain", "Gain", 0.9f, "Gain", -1 },
    { "pitch", "Pitch", 0.5f, "RotY", 17 },
    { "roll", "Roll", 0.5f, "RotX", 18 },
};

inline constexpr bool isParameterIndex(int index) noexcept
{
    return index >= 0 && index < numParameters;
}
} // namespace vorlan
