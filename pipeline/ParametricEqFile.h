#pragma once

#include "EqLoadStatus.h"
#include "ParametricEq.h"

#include <string_view>

namespace vorlan
{
/** The parametric EQ text format: comment lines start with '#', a line "Preamp: -6.2 dB"
    sets a gain (several add up), and lines such as "Filter 1: ON PK Fc 105 Hz Gain 4.2 dB
    Q 0.70" add filters of the types PK, LS/LSC, HS/HSC, LP and HP. Shelves, low- and
    high-passes take Q 0.7071 when the line gives none; OFF filters are skipped. Keywords
    are read without regard to letter case, numbers independently of the locale. */
namespace ParametricEqFile
{
struct Parsed
{
    ParametricEq eq;
    EqLoadStatus status;  // the first problem, with its line
};

/** Reads a whole file's bytes. Checks all that does not depend on the host rate; the
    Nyquist limit is checked where the filters are designed. Any thread. */
Parsed parse(std::string_view bytes);
} // namespace ParametricEqFile
} // namespace vorlan
