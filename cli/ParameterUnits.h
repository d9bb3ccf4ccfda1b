#pragma once

#include "processor/ParameterTable.h"

namespace vorlan
{
/** The command line's units for the five parameters, both ways beside each other:
    degrees for the rotations (0 = facing front), percent for Width, dB for Gain. */
struct ParameterUnits
{
    static double toNormalised(ParameterIndex index, double userValue)
    {
        switch (index)
        {
            case widthIndex: return userValue / percentScale;
            case gainIndex:  return (userValue - minGainDb) / gainRangeDb;
            default:         return 0.5 + userValue / fullTurnDeg;
        }
    }

    static double fromNormalised(ParameterIndex index, double normalised)
    {
        switch (index)
        {
            case widthIndex: return normalised * percentScale;
            case gainIndex:  return normalised * gainRangeDb + minGainDb;
            default:         return (normalised - 0.5) * fullTurnDeg;
        }
    }

private:
    static constexpr double percentScale = 100.0;
    static constexpr double minGainDb = -90.0;
    static constexpr double gainRangeDb = 100.0;
    static constexpr double fullTurnDeg = 360.0;
};
} // namespace vorlan
