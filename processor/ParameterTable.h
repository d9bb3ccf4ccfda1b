#pragma once

#include <cmath>

// The five host parameters, in index order: what hosts see, save and map MIDI to, and how
// each is shown.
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
    double displayMin;         // what normalised 0 is shown as, in `unit`
    double displayMax;         // what normalised 1 is shown as
    const char* unit;          // "deg", "%" or "dB"
    const char* hostSuffix;    // after the number in hosts' text: "°", " %", " dB"
    int hostDecimals;          // digits after the point in hosts' text
};

constexpr double degreesPerTurn = 360.0;

inline constexpr ParameterInfo parameterTable[numParameters] = {
    { "yaw", "Yaw", 0.5f, "RotZ", 16, -180.0, 180.0, "deg", "\u00b0", 1 },
    { "width", "Width", 1.0f, "Width", -1, 0.0, 100.0, "%", " %", 0 },
    { "gain", "Gain", 0.9f, "Gain", -1, -90.0, 10.0, "dB", " dB", 1 },
    { "pitch", "Pitch", 0.5f, "RotY", 17, -180.0, 180.0, "deg", "\u00b0", 1 },
    { "roll", "Roll", 0.5f, "RotX", 18, -180.0, 180.0, "deg", "\u00b0", 1 },
};

inline constexpr bool isParameterIndex(int index) noexcept
{
    return index >= 0 && index < numParameters;
}

/** Yaw, Pitch and Roll: shown in degrees, and a whole turn away is the same angle. */
inline constexpr bool isAngleParameter(int index) noexcept
{
    return index == yawIndex || index == pitchIndex || index == rollIndex;
}

/** A normalised value as the window shows it: degrees, percent or dB. */
inline constexpr double toDisplayValue(int index, double normalised) noexcept
{
    const auto& p = parameterTable[index];
    return p.displayMin + normalised * (p.displayMax - p.displayMin);
}

/** The normalised value of a shown value. Angles are first brought into -180..180 the short
    way round; other values are not limited. */
inline double toNormalisedValue(int index, double display) noexcept
{
    const auto& p = parameterTable[index];
    const double shown = isAngleParameter(index) ? std::remainder(display, degreesPerTurn) : display;
    return (shown - p.displayMin) / (p.displayMax - p.displayMin);
}

/** An angle parameter's value in turns, as the renderer and the head view take it: -0.5 for
    -180 degrees, 0 for the default, 0.5 for 180 degrees. */
inline constexpr double toTurns(int index, double normalised) noexcept
{
    return toDisplayValue(index, normalised) / degreesPerTurn;
}

} // namespace vorlan
