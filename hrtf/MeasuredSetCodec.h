#pragma once

#include "engine/HrirSet.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan
{
/** A measured HRIR set in a compact form for the binary: per direction and ear the response's
    minimum-phase part, cut where it has decayed, as 16-bit samples on one scale for the whole
    set, plus the onset delay in fractional samples that the minimum-phase part lost. The
    magnitude is kept exactly (up to the 16-bit steps and the cut at -60 dB of remaining
    energy) and the interaural time difference to a fraction of a sample; what goes is the
    all-pass part of the phase beyond a pure delay, which hearing does not follow in an HRTF.

    Layout, little-endian: the marker "VMS1", rate, M, N (int32), the scale (float32), then per
    measurement azimuth, elevation, radius, left delay, right delay (float32) and N left and
    N right samples (int16).

    Both directions allocate and take time in proportion to the set: at build time and where
    renderers are prepared, never on the audio thread. */
namespace MeasuredSetCodec
{
std::vector<std::uint8_t> encode(const HrirSet& set);

/** The set the bytes stand for: each ear's minimum-phase response placed at its delay by a
    windowed-sinc interpolator, the set's delays zero. Nothing when the bytes are damaged. */
std::optional<HrirSet> decode(const std::uint8_t* bytes, std::size_t size);
} // namespace MeasuredSetCodec
} // namespace vorlan
