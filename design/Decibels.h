#pragma once

#include <cmath>

namespace vorlan
{
/** Levels in decibels as the design uses them. */
struct Decibels
{
    /** A level difference in dB as a ratio of powers. */
    static double toPower(double db) noexcept { return std::pow(10.0, db / 10.0); }
};
} // namespace vorlan
