#include "support/EngineHarness.h"
#include "hrtf/DefaultHrtfBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace vorlan;
using namespace vorlan::test;

TEST(BuiltinHrtfBank, RateBandEdges)
{
    const std::vector<std::pair<int, int>> rateToBand {
        { 22050, 0 },  { 44100, 0 },  { 45999, 0 }, { 46000, 1 },  { 48000, 1 },  { 67999, 1 },
        { 68000, 2 },  { 88200, 2 },  { 91999, 2 }, { 92000, 3 },  { 96000, 3 },  { 143999, 3 },
        { 144000, 4 }, { 176400, 4 }, { 192000, 4 }, { 384000, 4 },
    };
    for (const auto& [rate, band] : rateToBand)
    {
        EXPECT_EQ(rateBandForSampleRate(rate), band) << rate << " Hz";
        EXPECT_EQ(builtinHrtfTable(1, rate), builtinHrtfTables[1][band]) << rate << " Hz";
    }
}

TEST(BuiltinHrtfBank, UnknownPresetKeepsThePreviousSelection)
{
    DefaultHrtfBuffer buffer;
    EXPECT_EQ(buffer.filter(0, 0)[0], builtinHrtfTables[0][0][0]);
    ASSERT_TRUE(buffer.select(2, 96000));
    for (const int preset : { 3, -1 })
    {
        EXPECT_FALSE(buffer.select(preset, 44100));
        EXPECT_EQ(builtinHrtfTable(preset, 44100), nullptr);
    }
    EXPECT_TRUE(std::equal(buffer.filter(0, 0), buffer.filter(0, 0) + builtinTableSize, builtinHrtfTables[2][3]));
    EXPECT_STREQ(builtinPresetLabel(0), "Quendal");
    EXPECT_STREQ(builtinPresetLabel(1), "Youtube 360");
    EXPECT_STREQ(builtinPresetLabel(2), "Neumann KU 100");
    EXPECT_STREQ(builtinPresetLabel(3), "");
}

TEST(BuiltinHrtfBank, TablesStayWithinTheirRange)
{
    // The same response at 192 kHz spreads over 4.35 times the taps it has at 44.1 kHz, so the
    // largest tap of a weak channel (the KU 100's Z, about 0.04 at 44.1 kHz) falls to about 0.01
    // there; the lower bound only says that no filter is empty.
    for (int p = 0; p < numBuiltinPresets; ++p)
        for (int b = 0; b < numRateBands; ++b)
            for (int f = 0; f < 8; ++f)
            {
                const float* filter = builtinHrtfTables[p][b] + f * builtinFilterTaps;
                float peak = 0.0f;
                for (int i = 0; i < builtinFilterTaps; ++i)
                    peak = std::max(peak, std::fabs(filter[i]));
                EXPECT_LE(peak, 0.51f) << "preset " << p << " band " << b << " filter " << f;
                EXPECT_GT(peak, 0.005f) << "preset " << p << " band " << b << " filter " << f;
            }
}

namespace
{
constexpr int bandRates[numRateBands] = { 44100, 48000, 88200, 96000, 192000 };
enum Channel
{
    channelW,
    channelX,
    channelY,
    channelZ
};

const float* tableFilter(int preset, int band, int ear, int channel)
{
    return builtinHrtfTables[preset][band] + (ear * numAmbiChannels + channel) * builtinFilterTaps;
}

double powerAt(const float* filter, double hz, int rate)
{
    double re = 0.0, im = 0.0;
    for (int n = 0; n < builtinFilterTaps; ++n)
    {
        const double phase = 2.0 * M_PI * hz * n / rate;
        re += filter[n] * std::cos(phase);
        im -= filter[n] * std::sin(phase);
    }
    return re * re + im * im;
}

double decibels(double power)
{
    return 10.0 * std::log10(power + 1e-30);
}

// Frequencies from 100 Hz up, in steps of a sixth of an octave.
std::vector<double> sixthOctavesFrom100Hz(double topHz)
{
    std::vector<double> hz;
    for (double f = 100.0; f <= topHz; f *= std::pow(2.0, 1.0 / 6.0))
        hz.push_back(f);
    return hz;
}

// Power of both ears for sound arriving equally from every direction: a plane wave gives
// W/sqrt(2) + x X + y Y + z Z, and x^2, y^2, z^2 each average 1/3 over the sphere.
double diffuseFieldPower(int preset, int band, double hz)
{
    const int rate = bandRates[band];
    double sum = 0.0;
    for (int ear = 0; ear < numEars; ++ear)
    {
        sum += powerAt(tableFilter(preset, band, ear, channelW), hz, rate) / 2.0;
        for (const int c : { channelX, channelY, channelZ })
            sum += powerAt(tableFilter(preset, band, ear, c), hz, rate) / 3.0;
    }
    return sum / numEars;
}

// Third-octave bands 100 Hz to 10 kHz, each the mean of seven points across the band, in dB.
std::vector<double> diffuseFieldThirdOctavesDb(int preset, int band)
{
    std::vector<double> levels;
    for (int k = -10; k <= 10; ++k)
    {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        double sum = 0.0;
        for (int i = -3; i <= 3; ++i)
            sum += diffuseFieldPower(preset, band, centre * std::pow(2.0, i / 18.0));
        levels.push_back(decibels(sum / 7.0));
    }
    return levels;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

TEST(BuiltinHrtfTables, PresetsZeroAndOneAreMirrorImagesOfTheHead)
{
    for (const int preset : { 0, 1 })
        for (int band = 0; band < numRateBands; ++band)
            for (int c = channelW; c <= channelZ; ++c)
            {
                const float sign = c == channelY ? -1.0f : 1.0f;
                const float* left = tableFilter(preset, band, 0, c);
                const float* right = tableFilter(preset, band, 1, c);
                for (int n = 0; n < builtinFilterTaps; ++n)
                    ASSERT_EQ(right[n], sign * left[n]) << "preset " << preset << " band " << band << " channel " << c
                                                        << " tap " << n;
            }
}

TEST(BuiltinHrtfTables, EveryBandHoldsTheSameResponseUpTo18kHz)
{
    // Each band is one design resampled: a filter's magnitude agrees across the five bands
    // within +-1 dB (2 dB from lowest to highest). Deep notches, more than 30 dB below the
    // filter's strongest frequency, are left out: there a tiny difference is many dB.
    constexpr double spreadLimitDb = 2.0;
    constexpr double notchDepthDb = 30.0;
    const auto frequencies = sixthOctavesFrom100Hz(18000.0);
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        for (int ear = 0; ear < numEars; ++ear)
            for (int c = channelW; c <= channelZ; ++c)
            {
                std::vector<std::array<double, numRateBands>> levels;
                double strongest = -1e300;
                for (const double hz : frequencies)
                {
                    std::array<double, numRateBands> perBand {};
                    for (int band = 0; band < numRateBands; ++band)
                        perBand[band] = decibels(powerAt(tableFilter(preset, band, ear, c), hz, bandRates[band]));
                    strongest = std::max(strongest, *std::max_element(perBand.begin(), perBand.end()));
                    levels.push_back(perBand);
                }
                for (std::size_t i = 0; i < frequencies.size(); ++i)
                {
                    const auto [low, high] = std::minmax_element(levels[i].begin(), levels[i].end());
                    if (*high < strongest - notchDepthDb)
                        continue;
                    EXPECT_LE(*high - *low, spreadLimitDb) << "preset " << preset << " ear " << ear << " channel " << c
                                                           << " at " << frequencies[i] << " Hz";
                }
            }
}

TEST(BuiltinHrtfTables, DiffuseFieldIsFlatAndAtOneLevelForEveryPreset)
{
    // The generator equalises every preset to the same flat diffuse field, so the presets share
    // one timbre and switching between them does not jump in level. An unequalised KEMAR table
    // is 16 dB from flat; 1 dB leaves room for the smoothing of the equalisation.
    constexpr double flatnessLimitDb = 1.0;
    constexpr double levelMatchDb = 1.0;
    constexpr std::size_t oneKilohertzBand = 10;
    const double reference = diffuseFieldThirdOctavesDb(0, 0)[oneKilohertzBand];
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        for (int band = 0; band < numRateBands; ++band)
        {
            const auto levels = diffuseFieldThirdOctavesDb(preset, band);
            const double middle = median(levels);
            for (std::size_t i = 0; i < levels.size(); ++i)
                EXPECT_NEAR(levels[i], middle, flatnessLimitDb) << "preset " << preset << " band " << band
                                                                << ", third octave " << i << " from 100 Hz";
            EXPECT_NEAR(levels[oneKilohertzBand], reference, levelMatchDb) << "preset " << preset << " band " << band;
        }
}

namespace
{

struct EarSignals
{
    Signal left, right;
};

// A plane wave from (azimuth, elevation) in degrees, FuMa-encoded, rendered through a preset.
EarSignals renderPlaneWave(int preset, int rate, double azimuthDeg, float yawTurns, const Signal& source)
{
    auto engine = makeEngine();
    engine->rebuildFilters(builtinTable(preset, rate));
    engine->setFieldTransform({ yawTurns, 0.0f, 0.0f, 1.0f });
    settleOnSilence(*engine);

    const double az = azimuthDeg * M_PI / 180.0;
    const int n = static_cast<int>(source.size()) + 2 * partitionSize;
    BFormat input = silentBFormat(n);
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        input[0][i] = static_cast<float>(source[i] / std::sqrt(2.0));
        input[1][i] = static_cast<float>(source[i] * std::cos(az));
        input[2][i] = static_cast<float>(source[i] * std::sin(az));
    }
    const auto out = renderInCalls(*engine, input, { 256 });
    return { out[0], out[1] };
}

double energyDb(const Signal& s)
{
    const double e = std::inner_product(s.begin(), s.end(), s.begin(), 0.0);
    return 10.0 * std::log10(e + 1e-30);
}

Signal lowPassed(const Signal& s, int rate)
{
    // The interaural time difference lives below about 1.5 kHz.
    const double a = std::exp(-2.0 * M_PI * 1500.0 / rate);
    Signal out(s.size());
    double state = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<float>(state = (1.0 - a) * s[i] + a * state);
    return out;
}

// Positive when the right ear lags the left.
int interauralLag(const Signal& left, const Signal& right, int maxLag)
{
    int bestLag = 0;
    double best = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max(0, -lag); i < static_cast<int>(left.size()) && i + lag < static_cast<int>(right.size()); ++i)
            sum += static_cast<double>(left[static_cast<std::size_t>(i)]) * right[static_cast<std::size_t>(i + lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}
} // namespace

TEST(BuiltinHrtfPhysics, EveryPresetAndBandPlacesSourcesOnTheRightSide)
{
    const Signal noise = randomSignal(7, 8192);
    Signal impulse(64, 0.0f);
    impulse[0] = 1.0f;
    for (int p = 0; p < numBuiltinPresets; ++p)
        for (int b = 0; b < numRateBands; ++b)
        {
            const int rate = bandRates[b];
            const std::string label = "preset " + std::to_string(p) + " at " + std::to_string(rate) + " Hz";

            const auto fromLeft = renderPlaneWave(p, rate, 90.0, 0.0f, noise);
            EXPECT_GT(energyDb(fromLeft.left) - energyDb(fromLeft.right), 6.0) << label << ": left source";

            const auto leftImpulse = renderPlaneWave(p, rate, 90.0, 0.0f, impulse);
            const int lag = interauralLag(lowPassed(leftImpulse.left, rate), lowPassed(leftImpulse.right, rate), rate / 1000);
            EXPECT_GT(lag, 0) << label << ": the left ear must hear a left source first";

            const auto fromFront = renderPlaneWave(p, rate, 0.0, 0.0f, noise);
            EXPECT_NEAR(energyDb(fromFront.left), energyDb(fromFront.right), 1.0) << label << ": front source";

            // Yaw parameter 0.75 turns the head to the left, so the left source comes from the front.
            const auto facingLeft = renderPlaneWave(p, rate, 90.0, -0.25f, noise);
            EXPECT_NEAR(energyDb(facingLeft.left), energyDb(facingLeft.right), 1.0) << label << ": head turned to the source";

            const auto fromRight = renderPlaneWave(p, rate, -90.0, 0.0f, noise);
            EXPECT_GT(energyDb(fromRight.right) - energyDb(fromRight.left), 6.0) << label << ": right source";
        }
}
