#pragma once

#include "design/DecoderDesign.h"
#include "engine/FilterSpectra.h"
#include "engine/HrirSet.h"

#include <memory>

namespace vorlan
{
/** How a SOFA set is turned into filters: by the decoder design (the built-in presets' own
    method), or by the older decoding through five virtual loudspeakers, which saved projects
    may rely on. */
enum class SofaDecoder
{
    design,
    loudspeakers
};

/** How the filters in use were actually made from a SOFA set. */
enum class SofaDecoding
{
    designed,          // the decoder design
    loudspeakers,      // the five-loudspeaker decoding, as chosen
    designFellBack,    // the design was chosen but the set is too sparse for it: loudspeakers (see DesignStatus)
    channelFilters     // a set of exactly four measurements holds the W, X, Y, Z filters themselves
};

struct SofaFilters
{
    std::unique_ptr<FilterSpectra> filters;
    SofaDecoding decoding = SofaDecoding::designed;
    DesignStatus designStatus = DesignStatus::designed;  // why the design was not used, for designFellBack
};

/** The SOFA loading flow's filter preparation, off the audio thread. */
class SofaFilterDesign
{
public:
    /** Filters from a set already resampled to the host rate; measuredRateHz is the rate the
        set was measured at. The design aims at the diffuse-field level of the built-in
        presets (builtinDiffuseFieldPower), so switching between a preset and a set keeps the level.
        Allocates and takes tens of milliseconds: never on the audio thread. */
    static SofaFilters prepare(const HrirSet& playable, int measuredRateHz, SofaDecoder decoder);
};
} // namespace vorlan
