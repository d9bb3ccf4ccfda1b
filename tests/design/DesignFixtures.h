#pragma once

#include "design/DecoderFilters.h"
#include "design/DesignFft.h"
#include "design/DiffuseField.h"
#include "design/QuadratureWeights.h"
#include "engine/HrirSet.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace vorlan::test
{
constexpr double pi = 3.14159265358979323846;
constexpr double speedOfSound = 343.0;
constexpr double headRadius = 0.0875;
constexpr int analysisSize = 8192;

struct Direction
{
    double azimuthDeg;
    double elevationDeg;
};

/** An even spread of directions over the sphere (a Fibonacci lattice), optionally only those
    at or above a lowest elevation. */
inline std::vector<Direction> fibonacciDirections(int count, double lowestElevationDeg = -90.0)
{
    std::vector<Direction> out;
    const double golden = pi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i)
    {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double elevation = std::asin(z) * 180.0 / pi;
        const double azimuth = std::fmod(golden * (i + 0.5) * 180.0 / pi, 360.0);
        if (elevation >= lowestElevationDeg)
            out.push_back({ azimuth, elevation });
    }
    return out;
}

/** A spherical head (the classic one-pole, one-zero head shadow and Woodworth's delays) heard
    at the ears (0, +-r, 0): the frequency response of one ear for a plane wave from a
    direction, with a bulk delay so the response is causal. */
inline std::complex<double> sphericalHeadResponse(const Direction& d, int ear, double frequencyHz)
{
    const UnitVector v = unitVector(d.azimuthDeg, d.elevationDeg);
    const double cosAngle = std::clamp(ear == 0 ? v[1] : -v[1], -1.0, 1.0);
    const double angle = std::acos(cosAngle);
    const double minAlpha = 0.1, minAngle = 150.0 * pi / 180.0;
    const double alpha = (1.0 + minAlpha / 2.0) + (1.0 - minAlpha / 2.0) * std::cos(angle / minAngle * pi);
    const double omega = 2.0 * pi * frequencyHz;
    const double omega0 = speedOfSound / headRadius;
    const std::complex<double> j(0.0, 1.0);
    const std::complex<double> shadow = (1.0 + j * alpha * omega / (2.0 * omega0)) / (1.0 + j * omega / (2.0 * omega0));
    const double delay = angle < pi / 2.0 ? -headRadius / speedOfSound * cosAngle : headRadius / speedOfSound * (angle - pi / 2.0);
    const double bulk = 1e-3;
    return shadow * std::exp(-j * omega * (delay + bulk));
}

/** A set built from per-bin responses, turned into impulse responses of irLength taps. */
inline HrirSet setFromResponses(const std::vector<Direction>& directions, int rateHz, int irLength,
                                const std::function<std::complex<double>(const Direction&, int, double)>& response)
{
    const int size = 2 * irLength;
    DesignFft fft(size);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
    std::vector<float> frame(static_cast<std::size_t>(size));
    HrirSet set;
    set.loaded = true;
    set.irLength = irLength;
    set.sampleRate = rateHz;
    set.measurementCount = static_cast<int>(directions.size());
    for (const Direction& d : directions)
    {
        set.azimuth.push_back(static_cast<float>(d.azimuthDeg));
        set.elevation.push_back(static_cast<float>(d.elevationDeg));
        set.radius.push_back(1.5f);
        set.delays.insert(set.delays.end(), { 0, 0 });
        for (int e = 0; e < 2; ++e)
        {
            for (int k = 0; k < fft.bins(); ++k)
                spectrum[static_cast<std::size_t>(k)] = std::complex<float>(response(d, e, static_cast<double>(k) * rateHz / size));
            spectrum.back() = spectrum.back().real();
            fft.inverse(spectrum.data(), frame.data());
            for (int i = 0; i < irLength; ++i)
                set.ir.push_back(frame[static_cast<std::size_t>(i)] / static_cast<float>(size));
        }
    }
    return set;
}

inline HrirSet sphericalHeadSet(const std::vector<Direction>& directions, int rateHz = 48000)
{
    return setFromResponses(directions, rateHz, 256, sphericalHeadResponse);
}

/** The same head in DTF form: every response divided by the directions' mean magnitude (the
    common transfer function) and high-passed at 300 Hz (2nd order), so that little is left
    below 300 Hz, as in sets published with the common part removed. */
inline HrirSet sphericalHeadDtfSet(const std::vector<Direction>& directions, int rateHz = 48000)
{
    constexpr int irLength = 512;  // room for the high-pass's ringing
    std::vector<double> common(irLength + 1);
    for (int k = 0; k <= irLength; ++k)
    {
        double power = 0.0;
        for (const Direction& d : directions)
            for (int e = 0; e < 2; ++e)
                power += std::norm(sphericalHeadResponse(d, e, static_cast<double>(k) * rateHz / (2 * irLength)));
        common[static_cast<std::size_t>(k)] = std::sqrt(power / (2.0 * directions.size()));
    }
    auto dtf = [&](const Direction& d, int ear, double f) {
        const std::complex<double> s(0.0, f / 300.0);  // 2nd-order Butterworth high-pass, causal
        const std::complex<double> highPass = s * s / (s * s + std::sqrt(2.0) * s + 1.0);
        const auto bin = static_cast<std::size_t>(std::lround(f * 2 * irLength / rateHz));
        return sphericalHeadResponse(d, ear, f) * highPass / common[bin];
    };
    return setFromResponses(directions, rateHz, irLength, dtf);
}

/** Unscaled spectra of a response at analysisSize points. */
inline std::vector<std::complex<double>> spectrumOf(const float* taps, int length)
{
    static thread_local DesignFft fft(analysisSize);
    std::vector<float> frame(analysisSize, 0.0f);
    std::copy(taps, taps + std::min(length, analysisSize), frame.begin());
    std::vector<std::complex<float>> s(static_cast<std::size_t>(fft.bins()));
    fft.forward(frame.data(), s.data());
    return { s.begin(), s.end() };
}

/** Per bin, a 2x2 ear covariance: left power, right power, left times conj(right). */
struct EarCovariance
{
    std::vector<double> left, right;
    std::vector<std::complex<double>> cross;

    EarCovariance() : left(analysisSize / 2 + 1), right(analysisSize / 2 + 1), cross(analysisSize / 2 + 1) {}

    void add(const std::vector<std::complex<double>>& l, const std::vector<std::complex<double>>& r, double weight)
    {
        for (std::size_t k = 0; k < left.size(); ++k)
        {
            left[k] += weight * std::norm(l[k]);
            right[k] += weight * std::norm(r[k]);
            cross[k] += weight * l[k] * std::conj(r[k]);
        }
    }

    /** Coherence over a third-octave band around centreHz: |sum cross| / sqrt(sum left * sum right). */
    double coherence(double centreHz, int rateHz) const
    {
        const double binHz = static_cast<double>(rateHz) / analysisSize;
        const auto low = static_cast<std::size_t>(std::ceil(centreHz * std::pow(2.0, -1.0 / 6.0) / binHz));
        const auto high = static_cast<std::size_t>(std::floor(centreHz * std::pow(2.0, 1.0 / 6.0) / binHz));
        double l = 0.0, r = 0.0;
        std::complex<double> c = 0.0;
        for (std::size_t k = low; k <= high; ++k)
        {
            l += left[k];
            r += right[k];
            c += cross[k];
        }
        return std::abs(c) / std::sqrt(l * r);
    }
};

/** The measured set's diffuse-field ear covariance, each direction weighted as given. */
inline EarCovariance setCovariance(const HrirSet& set, const std::vector<double>& weights)
{
    EarCovariance c;
    std::vector<float> placed(analysisSize);
    auto earSpectrum = [&](int m, int e) {
        std::fill(placed.begin(), placed.end(), 0.0f);
        const float* ir = set.ir.data() + (static_cast<std::size_t>(m) * 2 + static_cast<std::size_t>(e)) * static_cast<std::size_t>(set.irLength);
        const int delay = set.delays[static_cast<std::size_t>(2 * m + e)];
        std::copy(ir, ir + set.irLength, placed.begin() + delay);
        return spectrumOf(placed.data(), analysisSize);
    };
    for (int m = 0; m < set.measurementCount; ++m)
        c.add(earSpectrum(m, 0), earSpectrum(m, 1), weights[static_cast<std::size_t>(m)]);
    return c;
}

/** The plane-wave gains of W, X, Y, Z in the engine's convention (W at 1/sqrt 2). */
inline std::array<double, 4> planeWaveGains(const Direction& d)
{
    const UnitVector v = unitVector(d.azimuthDeg, d.elevationDeg);
    return { 1.0 / std::sqrt(2.0), v[0], v[1], v[2] };
}

/** The rendered diffuse field's ear covariance: the four channels are uncorrelated with powers
    1/2, 1/3, 1/3, 1/3 (a plane wave's squared gains averaged over the sphere). */
inline EarCovariance filterCovariance(const DecoderFilters& filters)
{
    const std::array<double, 4> channelPower { 0.5, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 };
    EarCovariance c;
    for (int ch = 0; ch < 4; ++ch)
        c.add(spectrumOf(filters.filter(0, ch), filters.length), spectrumOf(filters.filter(1, ch), filters.length),
              channelPower[static_cast<std::size_t>(ch)]);
    return c;
}

/** One ear's response of the decoder to a plane wave from a direction. */
inline std::vector<float> planeWaveResponse(const DecoderFilters& filters, const Direction& d, int ear)
{
    const auto gains = planeWaveGains(d);
    std::vector<float> out(static_cast<std::size_t>(filters.length), 0.0f);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < filters.length; ++i)
            out[static_cast<std::size_t>(i)] += static_cast<float>(gains[static_cast<std::size_t>(ch)]) * filters.filter(ear, ch)[i];
    return out;
}

/** The left ear's delay minus the right ear's, in seconds (negative: the left ear leads), from
    the peak of the cross-correlation of both ears low-passed at 1.5 kHz, within +-1 ms. */
inline double interauralLagSeconds(const std::vector<float>& left, const std::vector<float>& right, int rateHz)
{
    const auto l = spectrumOf(left.data(), static_cast<int>(left.size()));
    const auto r = spectrumOf(right.data(), static_cast<int>(right.size()));
    std::vector<std::complex<float>> cross(l.size());
    for (std::size_t k = 0; k < l.size(); ++k)
    {
        const double f = static_cast<double>(k) * rateHz / analysisSize;
        const double lowPass = 1.0 / (1.0 + std::pow(f / 1500.0, 8.0));
        cross[k] = std::complex<float>(l[k] * std::conj(r[k]) * lowPass);
    }
    static thread_local DesignFft fft(analysisSize);
    std::vector<float> correlation(analysisSize);
    fft.inverse(cross.data(), correlation.data());
    const int maxLag = rateHz / 1000;
    auto at = [&](int lag) { return correlation[static_cast<std::size_t>((lag + analysisSize) % analysisSize)]; };
    int best = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
        if (at(lag) > at(best))
            best = lag;
    return static_cast<double>(best) / rateHz;
}

inline double energyDb(const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += static_cast<double>(v) * v;
    return 10.0 * std::log10(e);
}

/** Third-octave centres from 200 Hz to 8 kHz. */
inline std::vector<double> thirdOctaveCentres()
{
    std::vector<double> out;
    for (int n = -7; n <= 9; ++n)
        out.push_back(1000.0 * std::pow(2.0, n / 3.0));
    return out;
}
/** The diffuse-field power per ear (mean of both ears), smoothed over a third octave, at
    frequencyHz, of filters laid out [ear][channel W, X, Y, Z][length] at rateHz. */
inline double diffusePowerAt(const float* table, int length, int rateHz, double frequencyHz)
{
    int size = analysisSize;
    while (size < length)
        size *= 2;
    DesignFft fft(size);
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
                power[k] += 0.5 * DiffuseField::channelPower[static_cast<std::size_t>(c)] * std::norm(std::complex<double>(spectrum[k]));
        }
    const double binHz = static_cast<double>(rateHz) / fft.size();
    const auto bin = std::min(power.size() - 1, static_cast<std::size_t>(std::lround(frequencyHz / binHz)));
    return DiffuseField::thirdOctaveSmoothed(power)[bin];
}

} // namespace vorlan::test
