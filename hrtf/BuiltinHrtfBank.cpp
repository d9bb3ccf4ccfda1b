/*
 * Maps a host rate to one of five rate bands and returns views into the build-generated tables of
 * a preset at that band, plus each preset's display name.
 */
#include "BuiltinHrtfBank.h"

namespace vorlan
{
int rateBandForSampleRate(int sampleRateHz) noexcept
{
    // Upper edges of bands 0..3; each band's tables serve every rate inside it unresampled.
    constexpr int bandUpperEdges[] = { 45999, 67999, 91999, 143999 };
    // Example: 48000 passes 45999, stops at 67999, band 1; 200000 passes all four edges and lands
    // in band 4.
    int band = 0;
    for (const int edge : bandUpperEdges)
    {
        if (sampleRateHz <= edge)
            break;
        ++band;
    }
    return band;
}

BuiltinTable builtinHrtfTable(int preset, int sampleRateHz) noexcept
{
    // Returns a default BuiltinTable: taps nullptr, length and rate 0.
    if (preset < 0 || preset >= numBuiltinPresets)
        return {};
    const int band = rateBandForSampleRate(sampleRateHz);
    return { builtinHrtfTables[preset][band], builtinFilterTaps[band], bandTableRatesHz[band] };
}

const char* builtinPresetLabel(int preset) noexcept
{
    constexpr const char* labels[numBuiltinPresets] = { "Quendal", "Youtube 360", "Neumann KU 100" };
    return preset >= 0 && preset < numBuiltinPresets ? labels[preset] : "";
}
} // namespace vorlan
