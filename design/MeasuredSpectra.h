#pragma once

#include "DesignFft.h"
#include "engine/HrirSet.h"

#include <complex>
#include <vector>

namespace vorlan
{
/** The spectra of a set's measured responses on the design's FFT grid, each response placed
    at its delay, and the time cues read from them. Allocates; not for the audio thread. */
class MeasuredSpectra
{
public:
    MeasuredSpectra(const HrirSet& set, DesignFft& fft);

    int directions() const noexcept { return numDirections; }
    int bins() const noexcept { return numBins; }

    std::complex<float>* spectrum(int direction, int ear) noexcept;
    const std::complex<float>* spectrum(int direction, int ear) const noexcept;

    /** The time of arrival of one response in samples: its first sample within onsetDb of its
        peak. The threshold sits above the noise floor before the sound arrives and below the
        peak of a contralateral ear that the head shadows. */
    double onsetSamples(int direction, int ear) const noexcept;

    /** The left ear's delay minus the right ear's in samples (negative: the left ear leads),
        from the peak of the two ears' cross-correlation within +-maxLagSeconds, both ears
        low-passed where the ear follows the waveform's phase (below about 1.5 kHz), refined
        with a parabola. */
    double interauralLagSamples(int direction) const noexcept;

    /** Advances every spectrum by `samples` (a fractional shift, as a linear phase). */
    void advance(double samples);

    static constexpr double onsetDb = -20.0;
    static constexpr double timeCueLowPassHz = 1500.0;
    static constexpr double maxLagSeconds = 1e-3;

private:
    int numDirections;
    int numBins;
    int fftSize;
    int rateHz;
    std::vector<std::complex<float>> data;  // [direction][ear][bin]
    std::vector<double> onsets;             // [direction][ear], samples
    std::vector<double> lags;               // [direction], samples
};
} // namespace vorlan
