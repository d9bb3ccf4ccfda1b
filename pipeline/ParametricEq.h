#pragma once

#include <vector>

namespace vorlan
{
enum class EqFilterType
{
    peak,       // PK
    lowShelf,   // LS, LSC
    highShelf,  // HS, HSC
    lowPass,    // LP
    highPass    // HP
};

/** One switched-on filter of a parametric EQ file. */
struct EqBand
{
    EqFilterType type = EqFilterType::peak;
    double frequencyHz = 1000.0;  // the centre, the shelf's midpoint or the corner
    double gainDb = 0.0;          // 0 for the low- and high-pass
    double q = 0.0;
    int line = 0;                 // where the file names it, from 1
};

/** What a parametric EQ file asks for: a gain, then the bands in the file's order. */
struct ParametricEq
{
    double preampDb = 0.0;
    std::vector<EqBand> bands;
};
} // namespace vorlan
