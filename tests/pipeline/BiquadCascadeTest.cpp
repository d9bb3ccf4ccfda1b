// The EQ's biquads against the analogue prototypes they come from: each is the bilinear
// transform, warped to meet at the band's frequency, of a second-order analogue filter, so
// its response at f is the prototype's at s = j tan(pi f / rate) / tan(pi fc / rate). The
// prototypes are evaluated here; the cascade is measured from its impulse response.

#include "pipeline/BiquadCascade.h"
#include "pipeline/EqResponse.h"
#include "pipeline/ParametricEqFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vorlan;

namespace
{
constexpr double pi = 3.141592653589793;
using Complex = std::complex<double>;

/** The analogue prototype's level in dB at f, for a band read from a file. */
double prototypeDb(const EqBand& band, double frequencyHz, double rateHz)
{
    const Complex s(0.0, std::tan(pi * frequencyHz / rateHz) / std::tan(pi * band.frequencyHz / rateHz));
    const double a = std::pow(10.0, band.gainDb / 40.0);
    const double q = band.q;
    Complex h;
    switch (band.type)
    {
        case EqFilterType::peak: h = (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0); break;
        case EqFilterType::lowShelf: h = a * (s * s + s * (std::sqrt(a) / q) + a) / (a * s * s + s * (std::sqrt(a) / q) + 1.0); break;
        case EqFilterType::highShelf: h = a * (a * s * s + s * (std::sqrt(a) / q) + 1.0) / (s * s + s * (std::sqrt(a) / q) + a); break;
        case EqFilterType::lowPass: h = 1.0 / (s * s + s / q + 1.0); break;
        case EqFilterType::highPass: h = s * s / (s * s + s / q + 1.0); break;
    }
    return 20.0 * std::log10(std::abs(h));
}

double prototypeDb(const ParametricEq& eq, double frequencyHz, double rateHz)
{
    double db = eq.preampDb;
    for (const auto& band : eq.bands)
        db += prototypeDb(band, frequencyHz, rateHz);
    return db;
}

/** The cascade's impulse response on both ears. */
std::vector<std::vector<float>> impulseResponse(const ParametricEq& eq, double rateHz, int length)
{
    BiquadCascade cascade(eq, rateHz);
    std::vector<std::vector<float>> ears(2, std::vector<float>(static_cast<std::size_t>(length), 0.0f));
    ears[0][0] = 1.0f;
    ears[1][0] = 1.0f;
    for (int start = 0; start < length; start += maxBlockSamples)
    {
        float* chunk[] = { ears[0].data() + start, ears[1].data() + start };
        cascade.process(chunk, std::min(maxBlockSamples, length - start));
    }
    return ears;
}

/** The level in dB of a response at one frequency: its discrete-time Fourier transform. */
double measuredDb(const std::vector<float>& response, double frequencyHz, double rateHz)
{
    Complex sum;
    const Complex step = std::polar(1.0, -2.0 * pi * frequencyHz / rateHz);
    Complex turn(1.0, 0.0);
    for (const float tap : response)
    {
        sum += static_cast<double>(tap) * turn;
        turn *= step;
    }
    return 20.0 * std::log10(std::abs(sum));
}

ParametricEq parse(const std::string& text)
{
    const auto parsed = ParametricEqFile::parse(text);
    EXPECT_TRUE(parsed.status.ok()) << text;
    return parsed.eq;
}

const double probeFrequenciesHz[] = { 31.5, 100.0, 440.0, 1000.0, 3150.0, 8000.0, 15000.0 };
constexpr int responseLength = 1 << 17;  // long enough for a 20 Hz high-pass to have rung out
constexpr double toleranceDb = 0.1;
} // namespace

TEST(BiquadCascade, EachFilterTypeGivesTheStandardResponse)
{
    struct Case
    {
        const char* line;
        double rateHz;
    };
    const Case cases[] = {
        { "Filter 1: ON PK Fc 105 Hz Gain 4.2 dB Q 0.70", 48000.0 },
        { "Filter 1: ON PK Fc 3000 Hz Gain -9.5 dB Q 4.0", 44100.0 },
        { "Filter 1: ON LSC Fc 105 Hz Gain 6.0 dB Q 0.71", 48000.0 },
        { "Filter 1: ON LS Fc 250 Hz Gain -4.0 dB Q 1.5", 96000.0 },
        { "Filter 1: ON HSC Fc 8000 Hz Gain -3.5 dB Q 0.71", 48000.0 },
        { "Filter 1: ON HS Fc 2500 Hz Gain 5.0 dB", 44100.0 },
        { "Filter 1: ON LP Fc 12000 Hz Q 0.71", 48000.0 },
        { "Filter 1: ON LP Fc 5000 Hz", 96000.0 },
        { "Filter 1: ON HP Fc 60 Hz Q 0.5", 48000.0 },
        { "Filter 1: ON HP Fc 200 Hz Q 2.0", 22050.0 },
    };
    for (const auto& c : cases)
    {
        const auto eq = parse(c.line);
        ASSERT_EQ(eq.bands.size(), 1u) << c.line;
        const auto response = impulseResponse(eq, c.rateHz, responseLength);
        std::vector<double> probes(std::begin(probeFrequenciesHz), std::end(probeFrequenciesHz));
        probes.push_back(eq.bands[0].frequencyHz);
        for (const double f : probes)
        {
            if (f >= c.rateHz / 2.0)
                continue;
            const double expected = prototypeDb(eq, f, c.rateHz);
            EXPECT_NEAR(measuredDb(response[0], f, c.rateHz), expected, toleranceDb) << c.line << " at " << f << " Hz";
            EXPECT_NEAR(measuredDb(response[1], f, c.rateHz), expected, toleranceDb) << c.line << " at " << f << " Hz, right";
        }
    }
}

TEST(BiquadCascade, KnownPointsOfTheFormulas)
{
    // Anchors that need no formula: a peak's gain at its centre, a Butterworth's -3.01 dB at
    // its corner, a shelf's full gain far from its midpoint and half of it at the midpoint.
    struct Case
    {
        const char* line;
        double frequencyHz;
        double expectedDb;
    };
    const Case cases[] = {
        { "Filter: ON PK Fc 1000 Hz Gain 6 dB Q 2", 1000.0, 6.0 },
        { "Filter: ON LP Fc 2000 Hz", 2000.0, -3.0103 },
        { "Filter: ON HP Fc 500 Hz Q 0.7071", 500.0, -3.0103 },
        { "Filter: ON LSC Fc 200 Hz Gain 8 dB Q 0.7071", 10.0, 8.0 },
        { "Filter: ON LSC Fc 200 Hz Gain 8 dB Q 0.7071", 200.0, 4.0 },
        { "Filter: ON HSC Fc 4000 Hz Gain -6 dB Q 0.7071", 4000.0, -3.0 },
        { "Filter: ON HSC Fc 4000 Hz Gain -6 dB Q 0.7071", 23000.0, -6.0 },
    };
    for (const auto& c : cases)
    {
        const auto response = impulseResponse(parse(c.line), 48000.0, responseLength);
        EXPECT_NEAR(measuredDb(response[0], c.frequencyHz, 48000.0), c.expectedDb, 0.05) << c.line;
    }
}

TEST(BiquadCascade, AWholeFileIsThePreampAndEveryBandInTurn)
{
    std::ifstream file(VORLAN_TEST_DATA_DIR "/headphone-eq/every-type.txt");
    ASSERT_TRUE(file) << "the fixture is missing";
    std::stringstream text;
    text << file.rdbuf();
    const auto eq = parse(text.str());
    ASSERT_EQ(eq.bands.size(), 7u);

    const double rateHz = 48000.0;
    const auto response = impulseResponse(eq, rateHz, responseLength);
    const auto curve = parametricEqResponse(eq, rateHz);
    for (const double f : probeFrequenciesHz)
        EXPECT_NEAR(measuredDb(response[0], f, rateHz), prototypeDb(eq, f, rateHz), toleranceDb) << f << " Hz";
    for (std::size_t i = 0; i < curve.frequenciesHz.size(); i += 20)
        EXPECT_NEAR(curve.gainsDb[0][i], prototypeDb(eq, curve.frequenciesHz[i], rateHz), toleranceDb)
            << "the panel's curve at " << curve.frequenciesHz[i] << " Hz";
}

TEST(EqResponse, SaysWhenTheGainsWouldClipAFullScaleSine)
{
    const auto clipping = parametricEqResponse(parse("Filter 1: ON PK Fc 3000 Hz Gain 6.0 dB Q 1.41"), 48000.0);
    EXPECT_TRUE(clipping.clipsFullScaleSine());
    EXPECT_NEAR(clipping.peakGainDb, 6.0, 0.01);
    EXPECT_NEAR(clipping.peakFrequencyHz, 3000.0, 1.0);

    const auto compensated = parametricEqResponse(parse("Preamp: -6 dB\nFilter 1: ON PK Fc 3000 Hz Gain 6.0 dB Q 1.41"), 48000.0);
    EXPECT_FALSE(compensated.clipsFullScaleSine()) << compensated.peakGainDb;

    // Two overlapping bands whose sum peaks between their centres, above each alone.
    const auto between = parametricEqResponse(
        parse("Preamp: -4.5 dB\nFilter 1: ON PK Fc 1000 Hz Gain 4 dB Q 0.5\nFilter 2: ON PK Fc 1400 Hz Gain 4 dB Q 0.5"), 48000.0);
    EXPECT_TRUE(between.clipsFullScaleSine()) << between.peakGainDb;
    EXPECT_GT(between.peakFrequencyHz, 1000.0);
    EXPECT_LT(between.peakFrequencyHz, 1400.0);

    const std::vector<float> halfAndDelayed = { 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f };
    const auto quiet = impulseEqResponse(halfAndDelayed.data(), 4, 48000.0);
    EXPECT_NEAR(quiet.peakGainDb, -6.0206, 0.001);
    EXPECT_FALSE(quiet.clipsFullScaleSine());
    const std::vector<float> doubled = { 2.0f, 0.0f, 1.0f, 0.0f };
    EXPECT_TRUE(impulseEqResponse(doubled.data(), 2, 48000.0).clipsFullScaleSine()) << "either ear counts";
}
