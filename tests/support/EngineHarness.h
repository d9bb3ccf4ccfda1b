#pragma once

#include "engine/BinauralEngine.h"
#include "engine/HrirSetDecoder.h"
#include "hrtf/BuiltinHrtfBank.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace vorlan::test
{
using Signal = std::vector<float>;
using BFormat = std::array<Signal, numAmbiChannels>;  // W, X, Y, Z
using Stereo = std::array<Signal, numEars>;

/** A built-in preset's table for a rate (its band's, stored). */
inline BuiltinTable builtinTable(int preset, int rateHz)
{
    return builtinHrtfTable(preset, rateHz);
}

/** A built-in table as the engine takes it, made once and kept for the whole run, since
    engines hold on to the filters they were given. */
inline const FilterSpectra& builtinSpectra(int preset, int rateHz)
{
    static std::mutex lock;
    static std::map<std::pair<int, int>, std::unique_ptr<FilterSpectra>> made;
    const std::lock_guard<std::mutex> guard(lock);
    const BuiltinTable table = builtinTable(preset, rateHz);
    auto& spectra = made[{ preset, table.rateHz }];
    if (spectra == nullptr)
        spectra = FilterSpectra::ofFilters(table.taps, table.length);
    return *spectra;
}

/** An engine that starts, as the plug-in's does, with preset 0 of the 44.1 kHz band. */
inline std::unique_ptr<BinauralEngine> makeEngine()
{
    return std::make_unique<BinauralEngine>(builtinSpectra(0, 44100));
}

inline Signal randomSignal(unsigned seed, int numSamples)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    Signal s(static_cast<std::size_t>(numSamples));
    for (auto& x : s)
        x = value(generator);
    return s;
}

inline BFormat silentBFormat(int numSamples)
{
    BFormat b;
    for (auto& s : b)
        s.assign(static_cast<std::size_t>(numSamples), 0.0f);
    return b;
}

/** Renders the whole input through the engine in calls of the given sizes, repeated
    cyclically until the input is used up. */
inline Stereo renderInCalls(BinauralEngine& engine, const BFormat& input, const std::vector<int>& callSizes,
                            int numChannels = numAmbiChannels)
{
    const int total = static_cast<int>(input[0].size());
    Stereo out { Signal(input[0].size()), Signal(input[0].size()) };
    int position = 0;
    for (std::size_t call = 0; position < total; ++call)
    {
        const int n = std::min(callSizes[call % callSizes.size()], total - position);
        const float* in[numAmbiChannels];
        for (int c = 0; c < numAmbiChannels; ++c)
            in[c] = input[static_cast<std::size_t>(c)].data() + position;
        float* o[numEars] = { out[0].data() + position, out[1].data() + position };
        engine.render(in, o, numChannels, n);
        position += n;
    }
    return out;
}

/** Lets the rotation and W gain settle on silence so that later input is conditioned by
    exactly the target values; leaves the engine on a block boundary. */
inline void settleOnSilence(BinauralEngine& engine)
{
    auto silence = silentBFormat(8 * partitionSize);
    renderInCalls(engine, silence, { partitionSize });
}

/** One direction's filters in the time domain: [ear][channel] taps. */
using FilterSet = std::array<std::array<std::vector<double>, numAmbiChannels>, numEars>;

/** Plain time-domain convolution in double precision, delayed by the engine's latency. */
inline std::array<std::vector<double>, numEars> directBinauralReference(const BFormat& input, const FilterSet& filters)
{
    const std::size_t n = input[0].size();
    std::array<std::vector<double>, numEars> out { std::vector<double>(n), std::vector<double>(n) };
    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t c = 0; c < numAmbiChannels; ++c)
        {
            const auto& h = filters[e][c];
            for (std::size_t t = latencySamples; t < n; ++t)
            {
                const std::size_t inputTime = t - latencySamples;
                double sum = 0.0;
                for (std::size_t k = 0; k < h.size() && k <= inputTime; ++k)
                    sum += h[k] * static_cast<double>(input[c][inputTime - k]);
                out[e][t] += sum;
            }
        }
    return out;
}

/** The time-domain taps of one engine spectrum (its first partitionSize samples). */
inline std::vector<double> tapsOfSpectrum(ConstSpectrumView spectrum)
{
    RealFft fft;
    std::vector<float> time(fftSize);
    fft.inverse(spectrum, time.data());
    std::vector<double> taps(partitionSize);
    for (int i = 0; i < partitionSize; ++i)
        taps[static_cast<std::size_t>(i)] = static_cast<double>(time[static_cast<std::size_t>(i)]) / fftSize;
    return taps;
}

/** A set of `count` measurements on the horizontal plane with responses from `responseAt`. */
template <typename ResponseFn>
HrirSet makeHrirSet(const std::vector<std::array<float, 2>>& directions, int irLength, ResponseFn responseAt,
                    std::array<int, 2> delays = { 0, 0 })
{
    HrirSet set;
    set.loaded = true;
    set.irLength = irLength;
    set.sampleRate = 48000;
    set.measurementCount = static_cast<int>(directions.size());
    for (std::size_t m = 0; m < directions.size(); ++m)
    {
        set.azimuth.push_back(directions[m][0]);
        set.elevation.push_back(directions[m][1]);
        set.radius.push_back(1.0f);
        set.delays.push_back(delays[0]);
        set.delays.push_back(delays[1]);
        for (int e = 0; e < numEars; ++e)
            for (int i = 0; i < irLength; ++i)
                set.ir.push_back(responseAt(static_cast<int>(m), e, i));
    }
    return set;
}
} // namespace vorlan::test
