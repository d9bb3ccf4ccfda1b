#pragma once

#include "design/DesignFixtures.h"
#include "parametric/ParametricCore.h"

#include <random>
#include <vector>

namespace vorlan::test
{
using Signal = std::vector<float>;
using BFormat = std::array<Signal, 4>;  // W, X, Y, Z, W at the FuMa scale
using Binaural = std::array<Signal, 2>;

inline Signal whiteNoise(int length, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    Signal s(static_cast<std::size_t>(length));
    for (float& x : s)
        x = gauss(random);
    return s;
}

/** Adds a plane wave of `source` from a direction: W = s / sqrt(2), (X, Y, Z) = s d. */
inline void addPlaneWave(BFormat& field, const Signal& source, const Direction& d)
{
    const auto gains = planeWaveGains(d);
    for (std::size_t c = 0; c < 4; ++c)
    {
        field[c].resize(source.size(), 0.0f);
        for (std::size_t i = 0; i < source.size(); ++i)
            field[c][i] += static_cast<float>(gains[c]) * source[i];
    }
}

/** Uncorrelated noises of equal level from `count` directions spread over the sphere, each
    scaled so that the field's pressure power equals one noise's. */
inline BFormat isotropicField(int count, int length, unsigned seed)
{
    BFormat field;
    const auto directions = fibonacciDirections(count);
    const float scale = 1.0f / std::sqrt(static_cast<float>(count));
    for (std::size_t i = 0; i < directions.size(); ++i)
    {
        Signal s = whiteNoise(length, seed + static_cast<unsigned>(i));
        for (float& x : s)
            x *= scale;
        addPlaneWave(field, s, directions[i]);
    }
    return field;
}

/** Renders a whole field in host blocks of `blockSize`. */
template <typename Renderer>
Binaural renderAll(Renderer& renderer, const BFormat& field, int blockSize)
{
    const int length = static_cast<int>(field[0].size());
    Binaural out { Signal(static_cast<std::size_t>(length)), Signal(static_cast<std::size_t>(length)) };
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        const float* in[4] = { field[0].data() + start, field[1].data() + start, field[2].data() + start, field[3].data() + start };
        float* ears[2] = { out[0].data() + start, out[1].data() + start };
        renderer.render(in, ears, n);
    }
    return out;
}

/** Power spectrum of a stretch of a signal, Hann-windowed segments of 4096 averaged. */
inline std::vector<double> powerSpectrum(const Signal& s, int start, int length)
{
    constexpr int segment = 4096;
    DesignFft fft(segment);
    std::vector<double> power(static_cast<std::size_t>(fft.bins()));
    std::vector<float> frame(segment);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
    for (int at = start; at + segment <= start + length; at += segment / 2)
    {
        for (int n = 0; n < segment; ++n)
            frame[static_cast<std::size_t>(n)] = s[static_cast<std::size_t>(at + n)] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * n / segment));
        fft.forward(frame.data(), spectrum.data());
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(spectrum[k]);
    }
    return power;
}

inline double bandSum(const std::vector<double>& power, double lowHz, double highHz, int rateHz)
{
    const double binHz = static_cast<double>(rateHz) / (2 * (power.size() - 1));
    double sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k)
        if (k * binHz >= lowHz && k * binHz < highHz)
            sum += power[k];
    return sum;
}

/** Left ear's delay minus the right's in seconds (negative: the left leads), from the peak of
    the cross-correlation of both ears below 1.5 kHz within +-1 ms, refined with a parabola. */
inline double interauralDelaySeconds(const Signal& left, const Signal& right, int start, int length, int rateHz)
{
    const int size = DesignFft::powerOfTwoAtLeast(2 * length);
    DesignFft fft(size);
    std::vector<float> l(static_cast<std::size_t>(size)), r(static_cast<std::size_t>(size));
    std::copy_n(left.begin() + start, length, l.begin());
    std::copy_n(right.begin() + start, length, r.begin());
    std::vector<std::complex<float>> ls(static_cast<std::size_t>(fft.bins())), rs(ls.size());
    fft.forward(l.data(), ls.data());
    fft.forward(r.data(), rs.data());
    for (std::size_t k = 0; k < ls.size(); ++k)
    {
        const double hz = static_cast<double>(k) * rateHz / size;
        ls[k] *= std::conj(rs[k]) * static_cast<float>(hz < 1500.0 ? 1.0 : 0.0);
    }
    fft.inverse(ls.data(), l.data());
    const int maxLag = rateHz / 1000;
    auto at = [&](int lag) { return static_cast<double>(l[static_cast<std::size_t>((lag + size) % size)]); };
    int best = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
        if (at(lag) > at(best))
            best = lag;
    const double before = at(best - 1), peak = at(best), after = at(best + 1);
    const double curvature = before - 2.0 * peak + after;
    const double refinement = curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    return (best + refinement) / rateHz;
}

inline double angleBetweenDeg(const UnitVector& a, const UnitVector& b)
{
    const double dot = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0);
    return std::acos(dot) * 180.0 / pi;
}
} // namespace vorlan::test
