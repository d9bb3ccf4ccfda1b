#pragma once

#include "FilterSpectra.h"
#include "HrirSet.h"

#include <memory>

namespace vorlan
{
/** Turns an HRIR set into the engine's filter spectra, off the audio thread. */
class HrirSetDecoder
{
public:
    /** A set of exactly four measurements holds the W, X, Y, Z filters themselves at
        azimuths 0, 90, 180, 270; any other set is decoded through five virtual loudspeakers
        (front, left, back, right, top). The partition count follows the response length,
        cut at the engine's longest filter; an empty set gives one silent partition.
        Allocates: never on the audio thread. */
    static std::unique_ptr<FilterSpectra> decode(const HrirSet& set);
};
} // namespace vorlan
