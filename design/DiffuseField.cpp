#include "DiffuseField.h"

#include "DesignFft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vorlan
{
namespace
{
const double thirdOctaveHalfWidth = std::pow(2.0, 1.0 / 6.0);
constexpr int minAnalysisSize = 8192;  // a few hertz per bin at the usual rates

int nextPowerOfTwo(int n) noexcept
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}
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
        const auto low = static_cast<std::size_t>(std::ceil(f / thirdOctaveHalfWidth));
        const auto high = std::min(count - 1, static_cast<std::size_t>(std::floor(f * thirdOctaveHalfWidth)));
        if (high > low)
            out[k] = (sums[high + 1] - sums[low]) / static_cast<double>(high + 1 - low);
    }
    return out;
}

double DiffuseField::powerAt(const float* table, int length, int rateHz, double frequencyHz)
{
    DesignFft fft(nextPowerOfTwo(std::max(length, minAnalysisSize)));
    std::vector<float> frame(static_cast<std::size_t>(fft.size()), 0.0f);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
    std::vector<double> power(static_cast<std::size_t>(fft.bins()), 0.0);
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 4; ++c)
        {
            const float* taps = table + (e * 4 + c) * length;
            std::copy(taps, taps + length, frame.begin());
            fft.forward(frame.data(), spectrum.data());
            for (std::size_t k = 0; k < power.size(); ++k)
                power[k] += 0.5 * channelPower[static_cast<std::size_t>(c)] * std::norm(std::complex<double>(spectrum[k]));
        }
    const double binHz = static_cast<double>(rateHz) / fft.size();
    const auto bin = std::min(power.size() - 1, static_cast<std::size_t>(std::lround(frequencyHz / binHz)));
    return thirdOctaveSmoothed(power)[bin];
}
} // namespace vorlan
