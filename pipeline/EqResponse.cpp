/*
 * Computes what an EQ does to level in two ways. A parametric EQ is handled by adding each
 * designed section's magnitude in decibels to the preamp. An impulse-response pair is handled by
 * zero-padding each ear into a real FFT and reading bin magnitudes. Both fill the same log-spaced
 * drawing curve and search for the largest gain below half the rate.
 */
#include "EqResponse.h"

#include "BiquadDesign.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace vorlan
{
namespace
{
// Fine enough that no peak of a filter with a Q below 50 falls between two points by more
// than a hundredth of a decibel; the bands' own frequencies are added to it.
constexpr int searchPointsPerOctave = 96;
constexpr double lowestSearchHz = 5.0;
constexpr int minimumTransformSize = 65536;

double toDb(double magnitude)
{
    // The floor of 1e-12, -240 dB, keeps a zero magnitude from reaching log10(0).
    return 20.0 * std::log10(std::max(magnitude, 1e-12));
}

std::vector<float> drawingFrequencies(double sampleRateHz)
{
    // The top stops short of half the rate: at 32 kHz it is 15680 Hz rather than 20000.
    const double top = std::min(EqResponse::highestFrequencyHz, 0.49 * sampleRateHz);
    std::vector<float> frequencies(EqResponse::numPoints);
    for (int i = 0; i < EqResponse::numPoints; ++i)
        frequencies[static_cast<std::size_t>(i)] = static_cast<float>(
            EqResponse::lowestFrequencyHz * std::pow(top / EqResponse::lowestFrequencyHz, i / (EqResponse::numPoints - 1.0)));
    return frequencies;
}

struct KissFree
{
    // As the plan's deleter, this frees it however the function returns.
    void operator()(kiss_fftr_cfg plan) const noexcept { kiss_fftr_free(plan); }
};
} // namespace

EqResponse parametricEqResponse(const ParametricEq& eq, double sampleRateHz)
{
    std::vector<BiquadCoefficients> sections;
    for (const auto& band : eq.bands)
        sections.push_back(designBiquad(band, sampleRateHz));
    // Adding decibels multiplies the sections' magnitudes and the preamp's gain.
    const auto gainDbAt = [&](double frequencyHz) {
        double db = eq.preampDb;
        for (const auto& c : sections)
            db += toDb(biquadMagnitude(c, frequencyHz, sampleRateHz));
        return db;
    };

    EqResponse response;
    response.frequenciesHz = drawingFrequencies(sampleRateHz);
    for (const float f : response.frequenciesHz)
        response.gainsDb[0].push_back(static_cast<float>(gainDbAt(f)));
    response.gainsDb[1] = response.gainsDb[0];

    // The loop stops below half the rate, so a point just under it is added for shelves and
    // high-passes that peak there.
    std::vector<double> searched { sampleRateHz / 2.0 * 0.99999 };
    // Steps by 2^(1/96); at 48 kHz, the span from 5 Hz is about 12.2 octaves, about 1175 points.
    for (double f = lowestSearchHz; f < sampleRateHz / 2.0; f *= std::exp2(1.0 / searchPointsPerOctave))
        searched.push_back(f);
    // The bands' own frequencies catch peaks exactly at their centres.
    for (const auto& band : eq.bands)
        searched.push_back(band.frequencyHz);
    response.peakGainDb = gainDbAt(searched.front());
    response.peakFrequencyHz = searched.front();
    for (const double f : searched)
        if (const double db = gainDbAt(f); db > response.peakGainDb)
        {
            response.peakGainDb = db;
            response.peakFrequencyHz = f;
        }
    return response;
}

EqResponse impulseEqResponse(const float* responses, int length, double sampleRateHz)
{
    // Zero-padded to at least twice the length: the bins then sample the response densely
    // enough to catch its peaks.
    int size = minimumTransformSize;
    // A length of 40000 gives 131072, since 65536 is below 80000.
    while (size < 2 * length)
        size *= 2;
    const std::unique_ptr<kiss_fftr_state, KissFree> plan(kiss_fftr_alloc(size, 0, nullptr, nullptr));
    std::vector<float> frame(static_cast<std::size_t>(size));
    std::vector<kiss_fft_cpx> bins(static_cast<std::size_t>(size / 2 + 1));

    EqResponse response;
    response.frequenciesHz = drawingFrequencies(sampleRateHz);
    // Starting at minus infinity lets the first bin set the peak.
    response.peakGainDb = -std::numeric_limits<double>::infinity();
    // At 48 kHz and 65536 points a bin is about 0.732 Hz.
    const double binHz = sampleRateHz / size;
    for (int ear = 0; ear < numEars; ++ear)
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        // The left response comes first, then the right, each `length` taps long.
        std::copy_n(responses + static_cast<std::size_t>(ear) * static_cast<std::size_t>(length), length, frame.begin());
        kiss_fftr(plan.get(), frame.data(), bins.data());
        const auto dbAt = [&](std::size_t bin) { return toDb(std::hypot(bins[bin].r, bins[bin].i)); };
        // Bin 0, the DC bin, is left out of the peak search, which runs over both ears and keeps
        // the higher peak.
        for (std::size_t bin = 1; bin < bins.size(); ++bin)
            if (const double db = dbAt(bin); db > response.peakGainDb)
            {
                response.peakGainDb = db;
                response.peakFrequencyHz = static_cast<double>(bin) * binHz;
            }
        for (const float f : response.frequenciesHz)
            response.gainsDb[static_cast<std::size_t>(ear)].push_back(
                static_cast<float>(dbAt(static_cast<std::size_t>(std::lround(f / binHz)))));
    }
    return response;
}
} // namespace vorlan
