#pragma once

#include <cstdint>
#include <vector>

namespace vorlan
{
/** An HRIR set in memory: measurements with two receivers (left ear first), source
    positions in spherical coordinates and one sampling rate. An empty set has every header
    field zero and no data. */
struct HrirSet
{
    bool loaded = false;
    int irLength = 0;          // N, samples per impulse response (may exceed the engine's longest filter)
    int sampleRate = 0;        // Hz, as declared by the file
    int measurementCount = 0;  // M
    std::vector<std::int32_t> delays;  // [M][2]: left, right delay in whole samples
    std::vector<float> azimuth;        // [M] degrees, 0..360, counter-clockwise from the front
    std::vector<float> elevation;      // [M] degrees, upward
    std::vector<float> radius;         // [M] metres
    std::vector<float> ir;             // [M][2][N]: left then right, scaled to |sample| <= 1

    /** Frees the data and zeroes the header: the set is empty. */
    void clear() noexcept;

    /** Every sample finite and within [-1, 1], no negative delay: what a reader promises. */
    bool hasUsableValues() const noexcept;

    /** The same measurements, positions and rate, sample for sample. */
    bool holdsTheSameAs(const HrirSet& other) const noexcept;

    /** Fills ears[0] and ears[1] (earBufferSize floats each) with the responses of the
        measurement nearest to the direction, each shifted by its delay; zeros when empty.
        Distance is the plain sum of absolute differences, no wrap-around at 360; on ties the
        later measurement wins. Allocation-free; runs where filters are prepared. */
    void fetchNearest(float* const ears[2], int azimuthDeg, int elevationDeg, float radiusMetres) const noexcept;

    static constexpr int earBufferSize = 51200;
};
} // namespace vorlan
