/*
 * Builds each direction's two ear spectra by placing every response at its stored delay in one
 * zero-padded frame, recording each response's onset on the way, then reads each direction's
 * interaural lag from the low-passed cross-correlation of its two spectra. Both passes share the
 * caller's DesignFft, whose size fixes the bin count. advance later rotates every stored spectrum
 * by one common fractional delay, but leaves onsets and lags as first measured.
 */
#include "MeasuredSpectra.h"

#include "CorrelationPeak.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Scans twice: first for the absolute peak, then for the first sample within onsetDb of it (a
// tenth of the peak's amplitude at -20 dB); an all-zero frame gives 0.
double onsetOf(const float* samples, int length) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    const float threshold = peak * static_cast<float>(std::pow(10.0, MeasuredSpectra::onsetDb / 20.0));
    for (int i = 0; i < length; ++i)
        if (peak > 0.0f && std::fabs(samples[i]) >= threshold)
            return i;
    return 0.0;
}

/** The 4th-order Butterworth low-pass applied forward and backward (zero phase) to both ears:
    its power response, squared once more for the second ear. */
double timeCueWeight(double frequencyHz) noexcept
{
    // With the 1500 Hz cutoff, at 1500 Hz the power is 1/2 and the weight 1/4; at 3 kHz the power
    // is 1/257.
    const double power = 1.0 / (1.0 + std::pow(frequencyHz / MeasuredSpectra::timeCueLowPassHz, 8.0));
    return power * power;
}
} // namespace

MeasuredSpectra::MeasuredSpectra(const HrirSet& set, DesignFft& fft)
    : numDirections(set.measurementCount), numBins(fft.bins()), fftSize(fft.size()), rateHz(set.sampleRate),
      data(static_cast<std::size_t>(numDirections) * 2 * static_cast<std::size_t>(numBins)),
      onsets(static_cast<std::size_t>(numDirections) * 2), lags(static_cast<std::size_t>(numDirections))
{
    std::vector<float> frame(static_cast<std::size_t>(fftSize));
    for (int m = 0; m < numDirections; ++m)
        for (int e = 0; e < 2; ++e)
        {
            std::fill(frame.begin(), frame.end(), 0.0f);
            // A delay past the frame is clamped to its end, and the copy is cut to what fits after
            // the delay, so a long response loses its tail instead of overrunning.
            const int delay = std::clamp(static_cast<int>(set.delays[static_cast<std::size_t>(2 * m + e)]), 0, fftSize);
            const int count = std::clamp(set.irLength, 0, fftSize - delay);
            const float* response = set.ir.data() + (static_cast<std::size_t>(m) * 2 + static_cast<std::size_t>(e)) * static_cast<std::size_t>(set.irLength);
            std::copy(response, response + count, frame.begin() + delay);
            onsets[static_cast<std::size_t>(2 * m + e)] = onsetOf(frame.data(), fftSize);
            fft.forward(frame.data(), spectrum(m, e));
        }

    std::vector<std::complex<float>> cross(static_cast<std::size_t>(numBins));
    const double binHz = static_cast<double>(rateHz) / fftSize;
    std::vector<float> lowPass(static_cast<std::size_t>(numBins));
    for (int k = 0; k < numBins; ++k)
        lowPass[static_cast<std::size_t>(k)] = static_cast<float>(timeCueWeight(k * binHz));
    // The search stays below half the frame, where a circular correlation's positive and negative
    // lags meet; at 48 kHz, maxLagSeconds gives 48 samples.
    const int maxLag = std::min(fftSize / 2 - 1, static_cast<int>(std::ceil(maxLagSeconds * rateHz)));
    for (int m = 0; m < numDirections; ++m)
    {
        const std::complex<float>* left = spectrum(m, 0);
        const std::complex<float>* right = spectrum(m, 1);
        for (int k = 0; k < numBins; ++k)
            cross[static_cast<std::size_t>(k)] = left[k] * std::conj(right[k]) * lowPass[static_cast<std::size_t>(k)];
        // The inverse transform of L conj(R) is sum_t l[t + n] r[t]: its peak lies at the left
        // ear's delay minus the right ear's.
        fft.inverse(cross.data(), frame.data());
        const auto peak = CorrelationPeak::find(frame.data(), fftSize, maxLag);
        // The parabolic refinement is held within half a sample of the integer peak.
        lags[static_cast<std::size_t>(m)] = peak.lag + std::clamp(peak.refinement, -0.5, 0.5);
    }
}

std::complex<float>* MeasuredSpectra::spectrum(int direction, int ear) noexcept
{
    return data.data() + (static_cast<std::size_t>(direction) * 2 + static_cast<std::size_t>(ear)) * static_cast<std::size_t>(numBins);
}

const std::complex<float>* MeasuredSpectra::spectrum(int direction, int ear) const noexcept
{
    return data.data() + (static_cast<std::size_t>(direction) * 2 + static_cast<std::size_t>(ear)) * static_cast<std::size_t>(numBins);
}

double MeasuredSpectra::onsetSamples(int direction, int ear) const noexcept
{
    return onsets[static_cast<std::size_t>(2 * direction + ear)];
}

double MeasuredSpectra::interauralLagSamples(int direction) const noexcept
{
    return lags[static_cast<std::size_t>(direction)];
}

void MeasuredSpectra::advance(double samples)
{
    std::vector<std::complex<float>> rotation(static_cast<std::size_t>(numBins));
    // kiss_fftr's forward transform uses a negative exponent, so this positive phase moves
    // responses earlier and a negative `samples` delays them; one sample on a 1024 grid turns bin
    // 256 by a quarter turn.
    for (int k = 0; k < numBins; ++k)
        rotation[static_cast<std::size_t>(k)] = std::polar(1.0f, static_cast<float>(2.0 * pi * k * samples / fftSize));
    for (int m = 0; m < numDirections; ++m)
        for (int e = 0; e < 2; ++e)
        {
            std::complex<float>* s = spectrum(m, e);
            for (int k = 0; k < numBins; ++k)
                s[k] *= rotation[static_cast<std::size_t>(k)];
        }
}
} // namespace vorlan
