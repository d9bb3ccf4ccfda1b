/*
 * Smooths a power spectrum over third-octave bands using a prefix sum, so each bin's band mean
 * costs two lookups whatever the band's width.
 */
#include "DiffuseField.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vorlan
{
namespace
{
const double thirdOctaveHalfWidth = std::pow(2.0, 1.0 / 6.0);
} // namespace

std::vector<double> DiffuseField::thirdOctaveSmoothed(const std::vector<double>& power)
{
    const std::size_t count = power.size();
    std::vector<double> sums(count + 1, 0.0);
    for (std::size_t k = 0; k < count; ++k)
        sums[k + 1] = sums[k] + power[k];
    std::vector<double> out(power);
    for (std::size_t k = 1; k < count; ++k)
    {
        const double f = static_cast<double>(k);
        // Band edges k / 2^(1/6) and k * 2^(1/6), rounded inward: bin 10 averages bins 9 to 11
        // (8.9 rounded up, 11.2 rounded down).
        const auto low = static_cast<std::size_t>(std::ceil(f / thirdOctaveHalfWidth));
        const auto high = std::min(count - 1, static_cast<std::size_t>(std::floor(f * thirdOctaveHalfWidth)));
        if (high > low)
            out[k] = (sums[high + 1] - sums[low]) / static_cast<double>(high + 1 - low);
    }
    return out;
}

} // namespace vorlan
