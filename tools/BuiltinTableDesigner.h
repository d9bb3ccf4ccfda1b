#pragma once

#include "design/DecoderDesign.h"
#include "engine/HrirSet.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlan
{
/** The built-in presets, designed by the decoder design from the measured sets they come from,
    at any rate, exactly as a SOFA set is designed (resampled to the rate first, aimed at the
    presets' common diffuse-field level builtinDiffuseFieldPower):

      0  MIT_KEMAR_normal_pinna.sofa  KEMAR, 44.1 kHz, 710 directions down to -40 deg
      1  sh_hrir_order_1.wav          first-order SH filters (ACN/SN3D, left ear, 48 kHz) made
                                      from KU 100 measurements
      2  FHK_HRIR_L2354.sofa          KU 100, 48 kHz, 2354 directions over the whole sphere

    Preset 1 has no measured directions: its filters' plane-wave responses on a dense, even
    lattice (the right ear from the mirrored direction) stand in for a measurement, so the
    design keeps its magnitudes and time cues. Its covariance target is the KU 100's
    (DesignTarget::coherenceSource): the responses of a first-order decoder are the
    narrow, coherent diffuse field the constraint exists to repair, while the head those
    filters were made from decorrelates the ears above 1 kHz as a real head does.
    Allocates and takes a fraction of a second per design: a build tool's and a test's work. */
class BuiltinTableDesigner
{
public:
    /** Reads the presets' sources from a folder (the repository's data/hrir); nothing, with
        the reason in `error`, when a file is missing or not what it should be. */
    static std::optional<BuiltinTableDesigner> load(const std::string& dataDir, std::string& error);

    /** A preset's filters at a rate; empty filters (length 0) when the design fails. */
    DecoderFilters design(int preset, int rateHz) const;

    /** What a preset is designed from, at its own rate: the measured set, or for preset 1 the
        plane-wave responses of its filters. Empty for an unknown preset. */
    HrirSet source(int preset) const;

    /** Every preset's filters at a rate, [preset]; each source is resampled once. */
    std::vector<DecoderFilters> designAll(int rateHz) const;

    /** Plane-wave responses of first-order filters given as four ACN/SN3D channels
        [W, Y, Z, X][length] of one ear (the left), on `numDirections` points of a Fibonacci
        lattice: a set with both ears, the right from the mirrored direction. */
    static HrirSet planeWaveResponses(const float* acnFilters, int length, int rateHz, int numDirections);

    /** Points of the lattice that preset 1's responses are taken on: denser than any
        measured set here, so it is never the coarse one. */
    static constexpr int planeWaveDirections = 2000;

private:
    /** The presets' sources at one rate; preset 1's filters are resampled before they become
        plane-wave responses, which gives the same responses as resampling those (the
        resampler is linear) for a thousandth of the work. */
    struct Sources
    {
        std::optional<HrirSet> kemar, shPlaneWaves, ku100;
    };

    Sources sourcesAt(int rateHz, int preset) const;
    DecoderFilters designFrom(const Sources& sources, int preset) const;

    HrirSet kemar;
    HrirSet ku100;
    std::vector<float> acnFilters;  // preset 1's filters, [W, Y, Z, X][acnLength]
    int acnLength = 0;
    int acnRateHz = 0;
};
} // namespace vorlan
