#pragma once

#include "engine/RenderConstants.h"

// The built-in binaural filter sets: three presets, each designed at five rate bands by the
// decoder design from the measured sets in data/hrir, when the project is built (the tool
// vorlan-builtin-tables writes them into the build folder). A table holds, per ear, one filter
// for each of W, X, Y, Z, laid out [ear][channel][tap]: left W, X, Y, Z, then right W, X, Y, Z;
// its filters are the design's length at the band's rate, a whole number of partitions, so
// that they last as long at every rate.
namespace vorlan
{
constexpr int numBuiltinPresets = 3;
constexpr int numRateBands = 5;

/** The rate each band's tables are designed at, in Hz. */
inline constexpr int bandTableRatesHz[numRateBands] = { 44100, 48000, 88200, 96000, 192000 };

/** The diffuse-field power per ear at 1 kHz (the FFT's unscaled power scale) that every preset
    and every designed SOFA set plays at: the level the presets have always had, so projects
    keep their loudness. */
constexpr double builtinDiffuseFieldPower = 0.302;

/** Taps per filter of each band's tables. */
extern const int builtinFilterTaps[numRateBands];
/** [preset][band]: the eight filters of one table, builtinFilterTaps[band] taps each. */
extern const float* const builtinHrtfTables[numBuiltinPresets][numRateBands];

/** A view of one built-in table; taps is nullptr for an unknown preset. */
struct BuiltinTable
{
    const float* taps = nullptr;
    int length = 0;  // taps per filter
    int rateHz = 0;  // the rate the filters are designed at

    /** The taps of one ear's filter for one channel (0 = W .. 3 = Z). */
    const float* filter(int ear, int channel) const noexcept { return taps + (ear * numAmbiChannels + channel) * length; }
};

/** The rate band (0..4) whose tables are used at an integer host rate. */
int rateBandForSampleRate(int sampleRateHz) noexcept;

/** The table for a preset at a host rate; taps nullptr when the preset index is not 0..2. */
BuiltinTable builtinHrtfTable(int preset, int sampleRateHz) noexcept;

/** The name a preset is shown with, or an empty string for an unknown index. */
const char* builtinPresetLabel(int preset) noexcept;
} // namespace vorlan
