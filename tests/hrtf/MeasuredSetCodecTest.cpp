#include "design/DesignFft.h"
#include "hrtf/BuiltinMeasuredSets.h"
#include "hrtf/MeasuredSetCodec.h"
#include "hrtf/SofaReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace vorlan;

namespace
{
constexpr int fftSize = 4096;
constexpr double pi = 3.14159265358979323846;

std::vector<float> ear(const HrirSet& set, int measurement, int which)
{
    const auto start = set.ir.begin() + static_cast<std::ptrdiff_t>((2 * measurement + which) * set.irLength);
    return { start, start + std::min(set.irLength, fftSize / 2) };
}

std::vector<std::complex<float>> spectrumOf(DesignFft& fft, const std::vector<float>& taps)
{
    std::vector<float> padded(static_cast<std::size_t>(fft.size()), 0.0f);
    std::copy(taps.begin(), taps.end(), padded.begin());
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
    fft.forward(padded.data(), spectrum.data());
    return spectrum;
}

/** How late b is against a, in fractional samples: the peak of their cross-correlation below
    `belowHz` (of the whole band when 0), refined with a parabola. Below 1.5 kHz it is the time
    difference hearing follows; above, the phase of an HRTF no longer carries it. */
double lagOf(DesignFft& fft, const std::vector<float>& a, const std::vector<float>& b, int rateHz = 0, double belowHz = 0.0)
{
    const auto sa = spectrumOf(fft, a), sb = spectrumOf(fft, b);
    std::vector<std::complex<float>> product(sa.size());
    for (std::size_t k = 0; k < sa.size(); ++k)
    {
        const bool inBand = belowHz <= 0.0 || static_cast<double>(k) * rateHz / fftSize < belowHz;
        product[k] = inBand ? sb[k] * std::conj(sa[k]) : 0.0f;
    }
    std::vector<float> correlation(static_cast<std::size_t>(fft.size()));
    fft.inverse(product.data(), correlation.data());
    const auto at = [&](int lag) { return static_cast<double>(correlation[static_cast<std::size_t>((lag + fft.size()) % fft.size())]); };
    int best = -fft.size() / 4;
    for (int lag = -fft.size() / 4; lag < fft.size() / 4; ++lag)
        if (at(lag) > at(best))
            best = lag;
    const double curvature = at(best - 1) - 2.0 * at(best) + at(best + 1);
    return best + (curvature < 0.0 ? 0.5 * (at(best - 1) - at(best + 1)) / curvature : 0.0);
}

/** Level in dB of the octave band around centreHz. */
double bandLevelDb(const std::vector<std::complex<float>>& spectrum, double centreHz, int rateHz)
{
    double power = 0.0;
    for (std::size_t k = 1; k < spectrum.size(); ++k)
    {
        const double hz = static_cast<double>(k) * rateHz / fftSize;
        if (hz >= centreHz / std::sqrt(2.0) && hz < centreHz * std::sqrt(2.0))
            power += std::norm(spectrum[k]);
    }
    return 10.0 * std::log10(power + 1e-30);
}

/** A small set whose responses, a smooth pulse and a resonance, start between samples at known
    times. */
HrirSet fixtureSet()
{
    HrirSet set;
    set.sampleRate = 48000;
    set.irLength = 256;
    set.measurementCount = 4;
    const double onsets[4][2] = { { 20.3, 20.3 }, { 12.25, 38.8 }, { 40.6, 11.1 }, { 25.5, 27.0 } };
    for (int m = 0; m < 4; ++m)
    {
        set.azimuth.push_back(90.0f * static_cast<float>(m));
        set.elevation.push_back(0.0f);
        set.radius.push_back(1.5f);
        for (int e = 0; e < 2; ++e)
        {
            set.delays.push_back(0);
            const double omega = 0.3 + 0.2 * m + 0.1 * e, decay = 6.0 + 2.0 * m, pulseTaps = 10.0;
            for (int t = 0; t < set.irLength; ++t)
            {
                const double since = t - onsets[m][e];
                const double pulse = since < pulseTaps ? 0.5 - 0.5 * std::cos(2.0 * pi * since / pulseTaps) : 0.0;
                const double ringing = std::exp(-since / decay) * std::sin(omega * since);
                set.ir.push_back(since < 0.0 ? 0.0f : static_cast<float>(0.4 * pulse + 0.4 * ringing));
            }
        }
    }
    set.loaded = true;
    return set;
}
} // namespace

TEST(MeasuredSetCodec, KeepsEachResponsesMagnitudeAndOnset)
{
    const HrirSet original = fixtureSet();
    const auto bytes = MeasuredSetCodec::encode(original);
    const auto decoded = MeasuredSetCodec::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->measurementCount, original.measurementCount);
    ASSERT_EQ(decoded->sampleRate, original.sampleRate);
    EXPECT_EQ(decoded->azimuth, original.azimuth);
    DesignFft fft(fftSize);
    for (int m = 0; m < original.measurementCount; ++m)
        for (int e = 0; e < 2; ++e)
        {
            const auto before = ear(original, m, e), after = ear(*decoded, m, e);
            EXPECT_NEAR(lagOf(fft, before, after, original.sampleRate, 1500.0), 0.0, 0.05) << "measurement " << m << " ear " << e;
            const auto a = spectrumOf(fft, before), b = spectrumOf(fft, after);
            float peak = 0.0f;
            for (const auto& bin : a)
                peak = std::max(peak, std::abs(bin));
            // The cut at -60 dB of remaining energy leaves errors 40 dB under bins 20 dB below the
            // peak: a tenth of a decibel at the most there.
            for (std::size_t k = 0; k < a.size() * 9 / 10; ++k)  // below the sinc's roll-off near Nyquist
            {
                if (std::abs(a[k]) < 0.1f * peak)
                    continue;
                ASSERT_NEAR(20.0 * std::log10(std::abs(b[k]) / std::abs(a[k])), 0.0, 0.1) << "measurement " << m << " ear " << e << " bin " << k;
            }
        }
}

TEST(MeasuredSetCodec, RefusesDamagedBytes)
{
    const auto bytes = MeasuredSetCodec::encode(fixtureSet());
    auto wrongMarker = bytes;
    wrongMarker[0] ^= 1;
    auto negativeDelay = bytes;
    negativeDelay[20 + 3 * 4 + 3] = 0xbf;  // the first left delay's sign and exponent: -1.5 or so
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {}, wrongMarker, negativeDelay, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), [&] { auto longer = bytes; longer.push_back(0); return longer; }(),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i)
        EXPECT_FALSE(MeasuredSetCodec::decode(damaged[i].data(), damaged[i].size())) << "case " << i;
}

// The packed sets in the binary against the files they were made from: every direction's
// interaural level difference per octave and interaural time difference.
class BuiltinMeasuredSets : public testing::TestWithParam<std::pair<int, const char*>>
{
};

TEST_P(BuiltinMeasuredSets, HoldTheMeasuredInterauralDifferences)
{
    const auto [preset, file] = GetParam();
    HrirSet original;
    ASSERT_EQ(SofaReader::load((std::string(VORLAN_TEST_DATA_DIR "/") + file).c_str(), original), SofaLoadResult::ok);
    const auto packed = builtinMeasuredSet(preset);
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(packed->measurementCount, original.measurementCount);
    ASSERT_EQ(packed->sampleRate, original.sampleRate);
    EXPECT_EQ(packed->elevation, original.elevation);

    DesignFft fft(fftSize);
    std::vector<double> itdErrors, ildErrors;
    for (int m = 0; m < original.measurementCount; ++m)
    {
        const auto itd = [&](const HrirSet& set) { return lagOf(fft, ear(set, m, 0), ear(set, m, 1), set.sampleRate, 1500.0); };
        itdErrors.push_back(std::fabs(itd(*packed) - itd(original)));
        for (const double hz : { 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
        {
            const auto ild = [&](const HrirSet& set) {
                return bandLevelDb(spectrumOf(fft, ear(set, m, 0)), hz, set.sampleRate) - bandLevelDb(spectrumOf(fft, ear(set, m, 1)), hz, set.sampleRate);
            };
            ildErrors.push_back(std::fabs(ild(*packed) - ild(original)));
        }
    }
    std::sort(itdErrors.begin(), itdErrors.end());
    std::sort(ildErrors.begin(), ildErrors.end());
    const auto p90 = [](const std::vector<double>& v) { return v[v.size() * 9 / 10]; };
    std::printf("preset %d: ITD error p90 %.3f max %.3f samples; ILD error p90 %.4f max %.4f dB\n", preset, p90(itdErrors),
                itdErrors.back(), p90(ildErrors), ildErrors.back());
    // A tenth of a decibel, and for nine directions in ten 15 us (30 at most): below what a
    // listener tells apart, 10 to 20 us in front and more to the sides.
    const double sampleUs = 1e6 / original.sampleRate;
    EXPECT_LT(ildErrors.back(), 0.1);
    EXPECT_LT(p90(itdErrors) * sampleUs, 15.0);
    EXPECT_LT(itdErrors.back() * sampleUs, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Presets, BuiltinMeasuredSets,
                         testing::Values(std::make_pair(0, "MIT_KEMAR_normal_pinna.sofa"), std::make_pair(2, "FHK_HRIR_L2354.sofa")));

TEST(BuiltinMeasuredSets, EveryPresetHasItsSetAndNothingElseDoes)
{
    EXPECT_EQ(builtinMeasuredSet(0)->measurementCount, 710);
    EXPECT_EQ(builtinMeasuredSet(1)->measurementCount, 2354) << "preset 1 plays the KU 100 set";
    EXPECT_EQ(builtinMeasuredSet(2)->measurementCount, 2354);
    EXPECT_EQ(builtinMeasuredSet(3), nullptr);
    EXPECT_EQ(builtinMeasuredSet(-1), nullptr);
}
