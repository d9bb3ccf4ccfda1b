#pragma once

// The built-in binaural filter sets: three presets, each sampled for five rate bands.
// A table holds, per ear, one 512-tap filter for each of W, X, Y, Z, laid out
// [ear][channel][tap]: left W, X, Y, Z, then right W, X, Y, Z.
namespace vorlan
{
constexpr int numBuiltinPresets = 3;
constexpr int numRateBands = 5;
constexpr int builtinFilterTaps = 512;
constexpr int builtinTableSize = 2 * 4 * builtinFilterTaps;

/** The rate each band's tables are sampled at, in Hz. */
inline constexpr int bandTableRatesHz[numRateBands] = { 44100, 48000, 88200, 96000, 192000 };

extern const float builtinHrtfTables[numBuiltinPresets][numRateBands][builtinTableSize];

/** The rate band (0..4) whose tables are used at an integer host rate. */
int rateBandForSampleRate(int sampleRateHz) noexcept;

/** The table for a preset at a host rate, or nullptr when the preset index is not 0..2. */
const float* builtinHrtfTable(int preset, int sampleRateHz) noexcept;

/** The name a preset is shown with, or an empty string for an unknown index. */
const char* builtinPresetLabel(int preset) noexcept;
} // namespace vorlan
