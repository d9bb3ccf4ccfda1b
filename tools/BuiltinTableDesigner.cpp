/*
 * Designs the binaural decoder filters for the built-in presets from data files in one directory.
 * load reads the kemar and ku100 SOFA sets and a four-channel first-order SH filter file.
 * sourcesAt resamples what the chosen presets need to the target rate, and designFrom runs
 * DecoderDesign for one preset. Preset 0 uses kemar, preset 2 uses ku100, and preset 1 uses
 * plane-wave responses synthesised from the SH filters with ku100 as the head target. designAll
 * builds one Sources for all presets so each set is resampled only once.
 */
#include "BuiltinTableDesigner.h"

#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"
#include "hrtf/SofaReader.h"

#include <sndfile.h>

#include <cmath>

namespace vorlan
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int acnChannels = 4;
// Marks "every preset" for sourcesAt. design rejects negative presets, so only designAll passes
// it.
constexpr int everyPreset = -1;
constexpr const char* kemarFile = "MIT_KEMAR_normal_pinna.sofa";
constexpr const char* shFiltersFile = "sh_hrir_order_1.wav";
constexpr const char* ku100File = "FHK_HRIR_L2354.sofa";

std::string pathIn(const std::string& dir, const char* file)
{
    return dir + "/" + file;
}

bool loadSofa(const std::string& path, HrirSet& set, std::string& error)
{
    if (SofaReader::load(path.c_str(), set) == SofaLoadResult::ok)
        return true;
    error = "cannot read " + path;
    return false;
}

/** The SH filters, channel by channel [W, Y, Z, X][length]; empty when unreadable. */
std::vector<float> loadAcnFilters(const std::string& path, int& length, int& rateHz)
{
    // Reads all frames interleaved, then de-interleaves them into channel-major blocks: frame i of
    // channel c moves from i*4+c to c*length+i. A wrong channel count, a short read or an empty
    // file yields an empty vector, which load treats as failure, and leaves length and rateHz
    // untouched.
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (info.channels != acnChannels || read != info.frames || info.frames <= 0)
        return {};
    length = static_cast<int>(info.frames);
    rateHz = info.samplerate;
    std::vector<float> channels(interleaved.size());
    for (int c = 0; c < acnChannels; ++c)
        for (int i = 0; i < length; ++i)
            channels[static_cast<std::size_t>(c * length + i)] = interleaved[static_cast<std::size_t>(i * acnChannels + c)];
    return channels;
}
} // namespace

// Spreads numDirections points over the sphere on a golden-angle spiral. Heights are evenly
// spaced, with dz = 1 − 2(m + 0.5)/n, and each point turns a further golden angle (about 137.5°)
// around the axis. With n = 2, the heights are 0.5 and −0.5, so the elevations are 30° and −30°.
// Responses are stored as [direction][ear][sample], with zero delays and radius 1.
HrirSet BuiltinTableDesigner::planeWaveResponses(const float* acnFilters, int length, int rateHz, int numDirections)
{
    HrirSet set;
    set.loaded = true;
    set.irLength = length;
    set.sampleRate = rateHz;
    set.measurementCount = numDirections;
    set.delays.assign(static_cast<std::size_t>(2 * numDirections), 0);
    set.radius.assign(static_cast<std::size_t>(numDirections), 1.0f);
    set.ir.resize(static_cast<std::size_t>(2 * numDirections * length));
    const float* w = acnFilters;
    const float* y = acnFilters + length;
    const float* z = acnFilters + 2 * length;
    const float* x = acnFilters + 3 * length;
    const double goldenAngle = pi * (3.0 - std::sqrt(5.0));
    for (int m = 0; m < numDirections; ++m)
    {
        const double dz = 1.0 - 2.0 * (m + 0.5) / numDirections;
        const double ring = std::sqrt(1.0 - dz * dz);
        const double phi = goldenAngle * (m + 0.5);
        const double dx = ring * std::cos(phi), dy = ring * std::sin(phi);
        // atan2 returns values in (−180°, 180°], so negative azimuths are shifted into [0°, 360°).
        double azimuth = std::atan2(dy, dx) * 180.0 / pi;
        if (azimuth < 0.0)
            azimuth += 360.0;
        set.azimuth.push_back(static_cast<float>(azimuth));
        set.elevation.push_back(static_cast<float>(std::asin(dz) * 180.0 / pi));
        // SN3D: a plane wave gives W = s and Y = s y, so the left ear hears W + x X + y Y + z Z;
        // the right ear is the left ear of the mirrored direction (-y).
        for (int ear = 0; ear < 2; ++ear)
        {
            // The right ear reuses the left-ear formula with y negated, which mirrors the
            // direction left to right.
            const double side = ear == 0 ? dy : -dy;
            float* out = set.ir.data() + static_cast<std::size_t>((2 * m + ear) * length);
            for (int i = 0; i < length; ++i)
                out[i] = static_cast<float>(w[i] + dx * x[i] + side * y[i] + dz * z[i]);
        }
    }
    return set;
}

// Fails on the first file it cannot read. Because kemar is read before ku100, the error names
// kemar when both are bad.
std::optional<BuiltinTableDesigner> BuiltinTableDesigner::load(const std::string& dataDir, std::string& error)
{
    BuiltinTableDesigner designer;
    if (!loadSofa(pathIn(dataDir, kemarFile), designer.kemar, error) || !loadSofa(pathIn(dataDir, ku100File), designer.ku100, error))
        return std::nullopt;
    const std::string shPath = pathIn(dataDir, shFiltersFile);
    designer.acnFilters = loadAcnFilters(shPath, designer.acnLength, designer.acnRateHz);
    if (designer.acnFilters.empty())
    {
        error = "cannot read " + shPath + " as four channels of first-order filters";
        return std::nullopt;
    }
    return designer;
}

// Fills only the sets the requested preset needs. Preset 1 also gets ku100 because designFrom uses
// it as the head target. If resampling the SH filters returns nothing, shPlaneWaves stays empty.
BuiltinTableDesigner::Sources BuiltinTableDesigner::sourcesAt(int rateHz, int preset) const
{
    const bool all = preset == everyPreset;
    Sources sources;
    if (all || preset == 0)
        sources.kemar = resampleHrirSet(kemar, rateHz);
    if (all || preset == 1)
    {
        const auto filters = resampleImpulseResponses(acnFilters.data(), acnChannels, acnLength, acnRateHz, rateHz);
        if (!filters.empty())
            sources.shPlaneWaves = planeWaveResponses(filters.data(), resampledLength(acnLength, acnRateHz, rateHz), rateHz,
                                                      planeWaveDirections);
    }
    if (all || preset == 1 || preset == 2)
        sources.ku100 = resampleHrirSet(ku100, rateHz);
    return sources;
}

DecoderFilters BuiltinTableDesigner::designFrom(const Sources& sources, int preset) const
{
    // Indexes by preset without a range check, so callers must keep it between 0 and
    // numBuiltinPresets − 1, as design and designAll do. measuredRates holds each source's rate
    // before resampling.
    const std::optional<HrirSet>* sets[numBuiltinPresets] = { &sources.kemar, &sources.shPlaneWaves, &sources.ku100 };
    const int measuredRates[numBuiltinPresets] = { kemar.sampleRate, acnRateHz, ku100.sampleRate };
    const std::optional<HrirSet>& set = *sets[preset];
    // Preset 1 is a rendering of first-order filters: its covariance target is the head's.
    const HrirSet* head = preset == 1 && sources.ku100 ? &*sources.ku100 : nullptr;
    // A missing source, or preset 1 without its ku100 head, gives empty filters, the same result
    // as a failed design.
    if (!set || (preset == 1 && head == nullptr))
        return {};
    DesignResult result = DecoderDesign::design(*set, { builtinDiffuseFieldPower, measuredRates[preset], head });
    return result.status == DesignStatus::designed ? std::move(result.filters) : DecoderFilters {};
}

DecoderFilters BuiltinTableDesigner::design(int preset, int rateHz) const
{
    if (preset < 0 || preset >= numBuiltinPresets)
        return {};
    return designFrom(sourcesAt(rateHz, preset), preset);
}

// Returns the source at its measured rate, without resampling. Preset 1 is synthesised from the SH
// filters at their own rate.
HrirSet BuiltinTableDesigner::source(int preset) const
{
    switch (preset)
    {
        case 0: return kemar;
        case 1: return planeWaveResponses(acnFilters.data(), acnLength, acnRateHz, planeWaveDirections);
        case 2: return ku100;
        default: return {};
    }
}

// Returns one entry per preset, in preset order; a preset whose design fails contributes empty
// filters instead of being left out.
std::vector<DecoderFilters> BuiltinTableDesigner::designAll(int rateHz) const
{
    const Sources sources = sourcesAt(rateHz, everyPreset);
    std::vector<DecoderFilters> filters;
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        filters.push_back(designFrom(sources, preset));
    return filters;
}
} // namespace vorlan
