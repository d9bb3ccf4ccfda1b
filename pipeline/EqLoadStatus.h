#pragma once

namespace vorlan
{
/** Why a headphone EQ file was refused, for the window and the command line to word. */
enum class EqLoadError
{
    none,
    cannotRead,            // no such file, or it cannot be opened
    tooLarge,              // far larger than any EQ file
    notText,               // neither a WAV file nor text: binary junk
    notAnEqLine,           // a line that is neither a comment, a preamp nor a filter
    unknownFilterType,
    missingField,          // ON/OFF, the type, or a value the type needs
    badNumber,             // a value that is not a finite number
    nonPositiveQ,
    nonPositiveFrequency,
    frequencyAboveNyquist, // at or above half the host rate
    gainOutOfRange,        // beyond maxEqGainDb either way
    tooManyFilters,
    noEq,                  // neither a preamp nor a filter line
    unreadableAudio,       // a WAV file that cannot be decoded
    tooManyChannels,       // an impulse response is mono or stereo
    emptyAudio,
    tooLong,               // more than maxEqImpulseTaps
    cannotResample,
    unreadableKeptCopy     // a saved project's copy of the file is damaged
};

/** A load's outcome: the error and, for text files, the line it is on (from 1; 0 for the
    whole file). */
struct EqLoadStatus
{
    EqLoadError error = EqLoadError::none;
    int line = 0;

    bool ok() const noexcept { return error == EqLoadError::none; }
};

inline constexpr double maxEqGainDb = 60.0;   // beyond this a gain is a typing error
inline constexpr int maxEqFilters = 64;
inline constexpr int maxEqImpulseTaps = 65536;
} // namespace vorlan
