#pragma once

#include <array>

namespace vorlan
{
/** One choice of the bass boost: the gain with which the low-passed output is added to it,
    and the words for what that does below the low-pass's corner, 20 log10(1 + gain). */
struct BassBoostSetting
{
    float gain;
    const char* label;
};

// Saved projects store the index, so the gains stay as they are.
inline constexpr std::array<BassBoostSetting, 4> bassBoostSettings { {
    { 0.0f, "Off" },
    { 1.0f, "+6 dB" },
    { 2.0f, "+9.5 dB" },
    { 4.0f, "+14 dB" },
} };

/** The gain of a bass-boost index; 0 (off) for an index outside the list. */
inline constexpr float bassBoostGainForIndex(int index) noexcept
{
    return index >= 0 && index < static_cast<int>(bassBoostSettings.size())
               ? bassBoostSettings[static_cast<std::size_t>(index)].gain
               : 0.0f;
}
} // namespace vorlan
