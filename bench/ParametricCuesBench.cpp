// Prints how closely plane waves from measured directions keep their cues, parametric and
// linear side by side: lateral angle from the interaural delay (Woodworth's law, the same
// model on both sides) and level differences in octave bands, each against the source
// convolved with the measured pair itself, for every tenth measured direction; and the diffuse
// field of 64 noises: interaural coherence and band-level fluctuation; pairs of uncorrelated
// noises from a table of directions and levels: level difference and coherence per third octave. Usage: [--rate HZ] SET...
// No pass/fail.
#include "BenchInputs.h"
#include "design/CorrelationPeak.h"
#include "design/DesignFft.h"
#include "design/QuadratureWeights.h"
#include "engine/BinauralEngine.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"
#include "hrtf/SofaFilterDesign.h"
#include "parametric/ParametricRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace vorlan;

namespace
{
// A `--rate` takes effect only for the sets named after it, since main changes these two globals
// while walking the arguments.
int rate = 48000;  // --rate RATE before the sets changes it
// At 48 kHz this skips the first 6000 samples (125 ms) of every rendering before the cues are
// measured.
int analysisStart = rate / 8;
// About 341 ms at 48 kHz; cuesOf needs `start + analysisSamples` samples in each signal.
constexpr int analysisSamples = 16384;
constexpr double pi = 3.14159265358979323846;
// Head radius in metres and speed in m/s for Woodworth's law in lateralDeg.
constexpr double headRadius = 0.0875, speedOfSound = 343.0;

using Signal = std::vector<float>;
using Field = std::array<Signal, 4>;  // W, X, Y, Z
using Ears = std::array<Signal, 2>;

/** Gaussian noise of `length` samples and standard deviation `rms`. */
Signal noise(unsigned seed, int length, float rms)
{
    // Seeded per call, so the same seed always gives the same noise, and the reference and both
    // renderers hear identical input.
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, rms);
    Signal s(static_cast<std::size_t>(length));
    for (float& x : s)
        x = gauss(random);
    return s;
}

struct Cues
{
    // Seconds, as the cross-correlation peak's lag in samples divided by `rate`.
    double itdSeconds;
    // Bands centred on 500, 1000, 2000, 4000 and 8000 Hz, each from centre/√2 to centre·√2.
    std::array<double, 5> ildDb;  // octaves 0.5 .. 8 kHz
};

Cues cuesOf(const Signal& left, const Signal& right, int start)
{
    // Zero-padding to twice the stretch keeps the circular cross-correlation from wrapping within
    // the ±1 ms searched.
    constexpr int size = 2 * analysisSamples;
    DesignFft fft(size);
    std::vector<float> l(size), r(size);
    std::copy_n(left.begin() + start, analysisSamples, l.begin());
    std::copy_n(right.begin() + start, analysisSamples, r.begin());
    std::vector<std::complex<float>> ls(static_cast<std::size_t>(fft.bins())), rs(ls.size());
    fft.forward(l.data(), ls.data());
    fft.forward(r.data(), rs.data());
    Cues cues {};
    // With 32768 points at 48 kHz a bin is about 1.46 Hz wide.
    const double binHz = static_cast<double>(rate) / size;
    for (std::size_t b = 0; b < cues.ildDb.size(); ++b)
    {
        // For b = 1 the centre is 1000 Hz and the band takes the bins from 707 Hz up to below 1414
        // Hz.
        const double centre = 500.0 * std::pow(2.0, static_cast<double>(b));
        double pl = 0.0, pr = 0.0;
        for (std::size_t k = 0; k < ls.size(); ++k)
            if (k * binHz >= centre / std::sqrt(2.0) && k * binHz < centre * std::sqrt(2.0))
            {
                pl += std::norm(ls[k]);
                pr += std::norm(rs[k]);
            }
        // Positive when the left ear carries more power in the band.
        cues.ildDb[b] = 10.0 * std::log10(pl / pr);
    }
    for (std::size_t k = 0; k < ls.size(); ++k)
    {
        const double hz = k * binHz;
        // The weight is 0.5 at 1500 Hz and 1/257 at 3000 Hz, so the delay is read from the low
        // frequencies.
        const double lowPass = 1.0 / (1.0 + std::pow(hz / 1500.0, 8.0));  // 4th-order Butterworth, both directions
        // Left times the conjugate of right is the cross-spectrum, so the inverse transform below
        // is the cross-correlation.
        ls[k] *= std::conj(rs[k]) * static_cast<float>(lowPass);
    }
    fft.inverse(ls.data(), l.data());
    // Searches ±`rate / 1000` lags, 48 samples at 48 kHz, and adds the peak's fractional
    // refinement.
    const auto peak = CorrelationPeak::find(l.data(), size, rate / 1000);
    cues.itdSeconds = (peak.lag + peak.refinement) / rate;
    return cues;
}

// Inverts Woodworth's law, ITD = r/c·(θ + sin θ), by 60 bisection steps over 0..π/2; the target is
// clamped at π/2 + 1, the law's value at 90 degrees, so any larger delay reads as 90. For 0.5 ms
// the target is 1.96 and θ comes out near 1.08 rad, about 62 degrees; the sign follows the ITD.
double lateralDeg(double itdSeconds)
{
    const double target = std::min(std::fabs(itdSeconds) * speedOfSound / headRadius, pi / 2.0 + 1.0);
    double low = 0.0, high = pi / 2.0;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (low + high);
        (mid + std::sin(mid) < target ? low : high) = mid;
    }
    return std::copysign(0.5 * (low + high) * 180.0 / pi, itdSeconds);
}

// Direct convolution with measurement `m`'s pair, each ear delayed by its stored delay in samples;
// the impulse responses lie measurement by measurement, left then right, `irLength` each. The
// output keeps the input's length, so the tail is dropped.
Ears reference(const Signal& s, const HrirSet& set, int m)
{
    Ears out { Signal(s.size()), Signal(s.size()) };
    for (int e = 0; e < 2; ++e)
    {
        const float* h = set.ir.data() + (static_cast<std::size_t>(m) * 2 + static_cast<std::size_t>(e)) * static_cast<std::size_t>(set.irLength);
        const int delay = set.delays[static_cast<std::size_t>(2 * m + e)];
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            double sum = 0.0;
            for (int t = 0; t < set.irLength && static_cast<std::size_t>(t + delay) <= i; ++t)
                sum += static_cast<double>(h[t]) * s[i - static_cast<std::size_t>(t + delay)];
            out[static_cast<std::size_t>(e)][i] = static_cast<float>(sum);
        }
    }
    return out;
}

std::array<double, 4> planeWaveGains(const UnitVector& d)
{
    // W is weighted by 1/√2; X, Y and Z are the direction's components.
    return { 1.0 / std::sqrt(2.0), d[0], d[1], d[2] };
}

/** Renders a whole field in host blocks of 512. */
template <typename Render>
Ears renderInBlocks(Render renderFn, const Field& field)
{
    const int length = static_cast<int>(field[0].size());
    Ears out { Signal(field[0].size()), Signal(field[0].size()) };
    // The last block is shorter when the length is not a multiple of 512.
    for (int at = 0; at < length; at += 512)
    {
        const float* in[4] = { field[0].data() + at, field[1].data() + at, field[2].data() + at, field[3].data() + at };
        float* ears[2] = { out[0].data() + at, out[1].data() + at };
        // The renderer sees the same 512-sample blocks as a host would, with its state carried
        // from one block to the next.
        renderFn(in, ears, std::min(512, length - at));
    }
    return out;
}

/** Renders a plane wave of `s` from `d`. */
template <typename Render>
Ears render(Render renderFn, const Signal& s, const UnitVector& d)
{
    Field field;
    const auto gains = planeWaveGains(d);
    // Each channel is the source scaled by its plane-wave gain, so the field holds one direction
    // only.
    for (std::size_t c = 0; c < 4; ++c)
        for (const float x : s)
            field[c].push_back(static_cast<float>(gains[c]) * x);
    return renderInBlocks(renderFn, field);
}

/** Interaural coherence per third octave, 200 Hz to 8 kHz: the largest normalised
    cross-correlation within +-1 ms of the two ears band-passed (a brick-wall band). */
std::vector<double> coherences(const Signal& left, const Signal& right, int start, int length)
{
    // Twice the stretch, rounded up to a power of two: 2 s at 48 kHz gives 192000 and then 262144
    // points, so lags of ±1 ms do not wrap.
    const int size = DesignFft::powerOfTwoAtLeast(2 * length);
    DesignFft fft(size);
    std::vector<float> l(static_cast<std::size_t>(size)), r(static_cast<std::size_t>(size));
    std::copy_n(left.begin() + start, length, l.begin());
    std::copy_n(right.begin() + start, length, r.begin());
    std::vector<std::complex<float>> ls(static_cast<std::size_t>(fft.bins())), rs(ls.size()), cross(ls.size());
    fft.forward(l.data(), ls.data());
    fft.forward(r.data(), rs.data());
    const double binHz = static_cast<double>(rate) / size;
    std::vector<double> out;
    // Centres step by a third octave from 200 Hz; the last one not above 8100 Hz is about 8063 Hz,
    // so 17 bands.
    for (double centre = 200.0; centre <= 8100.0; centre *= std::pow(2.0, 1.0 / 3.0))
    {
        double pl = 0.0, pr = 0.0;
        for (std::size_t k = 0; k < ls.size(); ++k)
        {
            // Band edges are the centre times 2^(−1/6) and 2^(1/6), about ±12 % around it.
            const bool inside = k * binHz >= centre * std::pow(2.0, -1.0 / 6.0) && k * binHz < centre * std::pow(2.0, 1.0 / 6.0);
            cross[k] = inside ? ls[k] * std::conj(rs[k]) : 0.0f;
            pl += inside ? std::norm(ls[k]) : 0.0;
            pr += inside ? std::norm(rs[k]) : 0.0;
        }
        fft.inverse(cross.data(), l.data());
        double best = 0.0;
        // Negative lags are read from the end of the circular result, at index `lag + size`.
        for (int lag = -rate / 1000; lag <= rate / 1000; ++lag)
            best = std::max(best, std::fabs(static_cast<double>(l[static_cast<std::size_t>((lag + size) % size)])));
        // The unscaled inverse gives size times the correlation; by Parseval each band's energy is
        // twice its half-spectrum's sum over size.
        out.push_back(best / (2.0 * std::sqrt(pl * pr)));
    }
    return out;
}

/** Per third octave (200 Hz to 8 kHz, brick-wall bands), the standard deviation in dB of the
    band's level over 20 ms frames, averaged over the bands and both ears: how much a
    stationary field's rendering fluctuates. */
double bandLevelFluctuationDb(const Ears& ears, int start, int length)
{
    // Filtering needs no room for correlation lags, so the transform only has to cover the
    // stretch.
    const int size = DesignFft::powerOfTwoAtLeast(length);
    DesignFft fft(size);
    // 20 ms frames: 960 samples at 48 kHz.
    const int frame = rate / 50;
    const double binHz = static_cast<double>(rate) / size;
    std::vector<float> x(static_cast<std::size_t>(size)), band(static_cast<std::size_t>(size));
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins())), masked(spectrum.size());
    double sum = 0.0;
    int count = 0;
    for (const Signal& ear : ears)
    {
        std::fill(x.begin(), x.end(), 0.0f);
        std::copy_n(ear.begin() + start, length, x.begin());
        fft.forward(x.data(), spectrum.data());
        for (double centre = 200.0; centre <= 8100.0; centre *= std::pow(2.0, 1.0 / 3.0))
        {
            for (std::size_t k = 0; k < spectrum.size(); ++k)
                masked[k] = k * binHz >= centre * std::pow(2.0, -1.0 / 6.0) && k * binHz < centre * std::pow(2.0, 1.0 / 6.0) ? spectrum[k] : 0.0f;
            fft.inverse(masked.data(), band.data());
            std::vector<double> levels;
            // With 2 s at 48 kHz the frames start at 960 and the last at 94080, 98 frames in all.
            for (int at = frame; at + 2 * frame <= length; at += frame)  // the edges ring from the brick-wall band
            {
                double power = 0.0;
                for (int t = at; t < at + frame; ++t)
                    power += static_cast<double>(band[static_cast<std::size_t>(t)]) * band[static_cast<std::size_t>(t)];
                // The tiny offset keeps a silent frame's level finite.
                levels.push_back(10.0 * std::log10(power + 1e-30));
            }
            double mean = 0.0, square = 0.0;
            for (const double l : levels)
                mean += l / static_cast<double>(levels.size());
            for (const double l : levels)
                square += (l - mean) * (l - mean) / static_cast<double>(levels.size());
            sum += std::sqrt(square);
            ++count;
        }
    }
    // The mean over every band of both ears: 17 bands times 2 ears is 34 terms.
    return sum / count;
}

/** Per third octave (200 Hz to 8 kHz, brick-wall bands), the level difference left minus right in dB. */
std::vector<double> thirdOctaveIlds(const Ears& ears, int start, int length)
{
    // The same 17 third-octave bands as coherences, measured on one spectrum per ear.
    const int size = DesignFft::powerOfTwoAtLeast(length);
    DesignFft fft(size);
    const double binHz = static_cast<double>(rate) / size;
    std::array<std::vector<std::complex<float>>, 2> spectra;
    std::vector<float> x(static_cast<std::size_t>(size));
    for (std::size_t e = 0; e < 2; ++e)
    {
        std::fill(x.begin(), x.end(), 0.0f);
        std::copy_n(ears[e].begin() + start, length, x.begin());
        spectra[e].resize(static_cast<std::size_t>(fft.bins()));
        fft.forward(x.data(), spectra[e].data());
    }
    std::vector<double> out;
    for (double centre = 200.0; centre <= 8100.0; centre *= std::pow(2.0, 1.0 / 3.0))
    {
        double pl = 0.0, pr = 0.0;
        for (std::size_t k = 0; k < spectra[0].size(); ++k)
            if (k * binHz >= centre * std::pow(2.0, -1.0 / 6.0) && k * binHz < centre * std::pow(2.0, 1.0 / 6.0))
            {
                pl += std::norm(spectra[0][k]);
                pr += std::norm(spectra[1][k]);
            }
        out.push_back(10.0 * std::log10(pl / pr));
    }
    return out;
}

// The largest dot product is the smallest angle to `d`; on ties the first measurement wins.
int nearestMeasurement(const HrirSet& set, const UnitVector& d)
{
    int best = 0;
    double bestDot = -2.0;
    for (int m = 0; m < set.measurementCount; ++m)
    {
        const UnitVector v = unitVector(set.azimuth[static_cast<std::size_t>(m)], set.elevation[static_cast<std::size_t>(m)]);
        const double dot = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
        if (dot > bestDot)
        {
            bestDot = dot;
            best = m;
        }
    }
    return best;
}

/** Adds a plane wave of `s` from `d` to the field, and to `wanted` the source convolved with
    the measured pair nearest to `d`. */
void addSource(Field& field, Ears& wanted, const Signal& s, const UnitVector& d, const HrirSet& set)
{
    // The field gets the ideal plane wave, while `wanted` gets the measured pair at the nearest
    // direction, which may differ from `d`.
    const auto gains = planeWaveGains(d);
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t t = 0; t < s.size(); ++t)
            field[c][t] += static_cast<float>(gains[c]) * s[t];
    const auto ears = reference(s, set, nearestMeasurement(set, d));
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t t = 0; t < s.size(); ++t)
            wanted[e][t] += ears[e][t];
}

/** Two uncorrelated noises: azimuth and elevation of each, and the second's level re the first's. */
struct SourcePair
{
    // Degrees, first and second source.
    std::array<double, 2> azimuthDeg;
    std::array<double, 2> elevationDeg;
    // The second source's level in dB relative to the first; its rms is derived in main.
    double secondLevelDb;
};

/** Pairs apart by 20 to 120 degrees, in front, to the side, behind and off the horizontal plane,
    of equal and unequal level. */
const std::array<SourcePair, 6> sourcePairs { {
    { { 30.0, -60.0 }, { 0.0, 0.0 }, 0.0 },
    { { 0.0, 90.0 }, { 0.0, 0.0 }, 0.0 },
    { { 45.0, -20.0 }, { 20.0, -10.0 }, 0.0 },
    { { 30.0, -60.0 }, { 0.0, 0.0 }, -6.0 },
    { { 150.0, -110.0 }, { 0.0, 30.0 }, -3.0 },
    { { 10.0, -10.0 }, { 0.0, 0.0 }, 0.0 },
} };

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Nearest rank after rounding: p = 0.5 on four values takes index 2, the upper of the middle
    // two, and p = 1 takes the largest.
    return v[static_cast<std::size_t>(std::min<double>(v.size() - 1, std::floor(p * (v.size() - 1) + 0.5)))];
}
} // namespace

int main(int argc, char** argv)
{
    // Every tenth measurement: m = 0, 10, 20 and so on.
    const int stride = 10;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string(argv[i]) == "--rate" && i + 1 < argc)
        {
            // Moves the analysis start with the rate, so it stays 125 ms in.
            rate = std::stoi(argv[++i]);
            analysisStart = rate / 8;
            continue;
        }
        HrirSet loaded;
        if (!bench::readBenchSet(argv[i], loaded))
            return 1;
        // Every set is resampled to the working rate; the filter design also gets the set's own
        // rate.
        const auto set = resampleHrirSet(loaded, rate);
        const double level = builtinDiffuseFieldPower;
        const SofaFilters designed = SofaFilterDesign::prepare(*set, loaded.sampleRate, SofaDecoder::design);
        std::vector<double> lateral[2], ild[2];
        ParametricRenderer parametric;
        parametric.prepare(rate, *set, level);
        BinauralEngine linear(*designed.filters);
        linear.prepare(rate);
        const auto renderLinear = [&](const float* const* in, float* const* out, int n) { linear.render(in, out, 4, n); };
        const auto renderParametric = [&](const float* const* in, float* const* out, int n) { parametric.render(in, out, n); };
        const auto renderWith = [&](std::size_t mode, const Field& field) {
            return mode == 0 ? renderInBlocks(renderLinear, field) : renderInBlocks(renderParametric, field);
        };
        // The linear engine's delay is taken as one partition; each mode's analysis window starts
        // this much later in its output.
        const std::array<int, 2> latencies { partitionSize, parametric.latencySamples() };
        // Half a second, and long enough for the analysed stretch behind the longer delay, which
        // half a second at 44.1 kHz is not.
        const int signalSamples = std::max(rate / 2, analysisStart + std::max(latencies[0], latencies[1]) + analysisSamples);
        for (int m = 0; m < set->measurementCount; m += stride)
        {
            // Seeding by measurement gives each direction its own noise.
            const Signal s = noise(static_cast<unsigned>(m), signalSamples, 0.1f);
            const UnitVector d = unitVector(set->azimuth[static_cast<std::size_t>(m)], set->elevation[static_cast<std::size_t>(m)]);
            const auto ref = reference(s, *set, m);
            // The wanted cues come from the measured pair itself, with no rendering delay, so they
            // start at `analysisStart` as they are.
            const Cues wanted = cuesOf(ref[0], ref[1], analysisStart);

            // Reset before every direction, so the previous direction's tail does not reach this
            // one's analysis.
            parametric.reset();
            linear.reset();
            const std::array<Ears, 2> outs { render(renderLinear, s, d), render(renderParametric, s, d) };
            for (std::size_t mode = 0; mode < 2; ++mode)
            {
                // The rendered stretch is shifted by that mode's latency, so it lines up with the
                // reference stretch.
                const Cues got = cuesOf(outs[mode][0], outs[mode][1], analysisStart + latencies[mode]);
                // The deviation is in degrees after mapping both delays through Woodworth's law,
                // not in seconds.
                lateral[mode].push_back(std::fabs(lateralDeg(got.itdSeconds) - lateralDeg(wanted.itdSeconds)));
                for (std::size_t b = 0; b < got.ildDb.size(); ++b)
                    ild[mode].push_back(std::fabs(got.ildDb[b] - wanted.ildDb[b]));
            }
        }
        // The diffuse field: 64 uncorrelated noises from a Fibonacci lattice.
        constexpr int sources = 64;
        // 3 s of sources; the analysed stretch runs from 0.5 s to 2.5 s.
        const int diffuseSamples = 3 * rate;
        Field field;
        Ears wantedEars { Signal(diffuseSamples), Signal(diffuseSamples) };
        for (auto& c : field)
            c.assign(diffuseSamples, 0.0f);
        for (int n = 0; n < sources; ++n)
        {
            // Heights are evenly spaced, from 1 − 1/64 down to −1 + 1/64.
            const double z = 1.0 - 2.0 * (n + 0.5) / sources;
            // The azimuth advances by the golden angle, π(3 − √5) rad or about 137.5 degrees, and
            // wraps into 0..360.
            const double azimuth = std::fmod(pi * (3.0 - std::sqrt(5.0)) * (n + 0.5) * 180.0 / pi, 360.0);
            const UnitVector d = unitVector(azimuth, std::asin(z) * 180.0 / pi);
            // Seeds from 1000 up keep the 64 noises apart from each other and from the direction
            // noises.
            addSource(field, wantedEars, noise(1000u + static_cast<unsigned>(n), diffuseSamples, 0.02f), d, *set);
        }
        // The wanted coherence over the same 2 s stretch that each mode is measured on, shifted by
        // its latency.
        const auto wantedIc = coherences(wantedEars[0], wantedEars[1], rate / 2, 2 * rate);
        parametric.reset();
        linear.reset();
        std::array<std::vector<double>, 2> icDeviation;
        std::array<double, 2> fluctuation {};
        for (std::size_t mode = 0; mode < 2; ++mode)
        {
            const Ears out = renderWith(mode, field);
            const int latency = latencies[mode];
            const auto got = coherences(out[0], out[1], rate / 2 + latency, 2 * rate);
            for (std::size_t b = 0; b < got.size(); ++b)
                icDeviation[mode].push_back(std::fabs(got[b] - wantedIc[b]));
            // Drops the latency from the front so the fluctuation is measured from the same 0.5 s
            // start in both modes.
            const Ears aligned { Signal(out[0].begin() + latency, out[0].end()), Signal(out[1].begin() + latency, out[1].end()) };
            fluctuation[mode] = bandLevelFluctuationDb(aligned, rate / 2, 2 * rate);
        }

        std::array<std::vector<std::vector<double>>, 2> pairIcDeviation, pairIldDeviation;
        for (const SourcePair& scene : sourcePairs)
        {
            Field pair;
            Ears pairWanted { Signal(diffuseSamples), Signal(diffuseSamples) };
            for (auto& c : pair)
                c.assign(diffuseSamples, 0.0f);
            // The second rms is 0.1·10^(dB/20): −6 dB gives about 0.050 and −3 dB about 0.071.
            const std::array<float, 2> rms { 0.1f, static_cast<float>(0.1 * std::pow(10.0, scene.secondLevelDb / 20.0)) };
            // Fixed seeds, so every pair and every set uses the same two noises.
            const std::array<unsigned, 2> pairSeeds { 30u, 300u };
            for (std::size_t n = 0; n < 2; ++n)
            {
                const UnitVector d = unitVector(scene.azimuthDeg[n], scene.elevationDeg[n]);
                addSource(pair, pairWanted, noise(pairSeeds[n], diffuseSamples, rms[n]), d, *set);
            }
            // Reference coherence and ILD from the pair convolved with their nearest measured
            // pairs.
            const auto pairIc = coherences(pairWanted[0], pairWanted[1], rate / 2, 2 * rate);
            const auto pairIld = thirdOctaveIlds(pairWanted, rate / 2, 2 * rate);
            // Reset so the diffuse field's tail does not carry into the pair's rendering.
            parametric.reset();
            linear.reset();
            for (std::size_t mode = 0; mode < 2; ++mode)
            {
                const Ears out = renderWith(mode, pair);
                const int latency = latencies[mode];
                const auto ic = coherences(out[0], out[1], rate / 2 + latency, 2 * rate);
                const auto levels = thirdOctaveIlds(out, rate / 2 + latency, 2 * rate);
                std::vector<double> icDev, ildDev;
                for (std::size_t b = 0; b < ic.size(); ++b)
                {
                    icDev.push_back(std::fabs(ic[b] - pairIc[b]));
                    ildDev.push_back(std::fabs(levels[b] - pairIld[b]));
                }
                pairIcDeviation[mode].push_back(icDev);
                pairIldDeviation[mode].push_back(ildDev);
            }
        }

        // The count printed is the number of directions analysed, M/10 rounded up.
        std::printf("%s (%zu of %d directions, %d Hz)\n", argv[i], lateral[0].size(), set->measurementCount, rate);
        const char* names[2] = { "linear    ", "parametric" };
        for (std::size_t mode = 0; mode < 2; ++mode)
            std::printf("  %s lateral deviation median %5.1f deg p90 %5.1f deg; ILD deviation median %4.2f dB p90 %4.2f dB\n", names[mode],
                        percentile(lateral[mode], 0.5), percentile(lateral[mode], 0.9), percentile(ild[mode], 0.5), percentile(ild[mode], 0.9));
        for (std::size_t mode = 0; mode < 2; ++mode)
        {
            double sum = 0.0;
            for (const double x : icDeviation[mode])
                sum += x;
            // Percentile 1.0 is the largest deviation over the 17 bands.
            std::printf("  %s diffuse field: IC deviation mean %.3f, largest %.3f; 20 ms band level deviation %.2f dB (third octaves 200 Hz - 8 kHz)\n",
                        names[mode], sum / static_cast<double>(icDeviation[mode].size()), percentile(icDeviation[mode], 1.0), fluctuation[mode]);
        }
        for (std::size_t p = 0; p < sourcePairs.size(); ++p)
        {
            const SourcePair& scene = sourcePairs[p];
            // For each pair the medians are taken over its 17 third-octave deviations.
            for (std::size_t mode = 0; mode < 2; ++mode)
                std::printf("  %s two sources at %+.0f/%+.0f and %+.0f/%+.0f deg, the second %+.0f dB: median |ILD dev| %.2f dB, median |IC dev| %.3f (third octaves)\n",
                            names[mode], scene.azimuthDeg[0], scene.elevationDeg[0], scene.azimuthDeg[1], scene.elevationDeg[1],
                            scene.secondLevelDb, percentile(pairIldDeviation[mode][p], 0.5), percentile(pairIcDeviation[mode][p], 0.5));
        }
    }
    return 0;
}
