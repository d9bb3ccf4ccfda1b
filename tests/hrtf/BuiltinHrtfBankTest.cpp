#include "support/EngineHarness.h"
#include "BuiltinTableDesigner.h"
#include "design/DecoderDesign.h"
#include "design/DesignFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
        const BuiltinTable table = builtinHrtfTable(1, rate);
        EXPECT_EQ(table.taps, builtinHrtfTables[1][band]) << rate << " Hz";
        EXPECT_EQ(table.length, builtinFilterTaps[band]) << rate << " Hz";
        EXPECT_EQ(table.rateHz, bandTableRatesHz[band]) << rate << " Hz";
    }
}

TEST(BuiltinHrtfBank, UnknownPresetsHaveNoTable)
{
    for (const int preset : { 3, -1 })
        EXPECT_EQ(builtinHrtfTable(preset, 44100).taps, nullptr) << preset;
    EXPECT_STREQ(builtinPresetLabel(0), "Quendal");
    EXPECT_STREQ(builtinPresetLabel(1), "Youtube 360");
    EXPECT_STREQ(builtinPresetLabel(2), "Neumann KU 100");
    EXPECT_STREQ(builtinPresetLabel(3), "");
}

// The filters last the design's 21 ms at every band, in whole partitions: at 192 kHz as long
// as at 48 kHz, not a quarter of it.
TEST(BuiltinHrtfBank, EveryBandHoldsTheDesignsLengthInSeconds)
{
    for (int band = 0; band < numRateBands; ++band)
    {
        const double seconds = static_cast<double>(builtinFilterTaps[band]) / bandTableRatesHz[band];
        EXPECT_EQ(builtinFilterTaps[band] % partitionSize, 0) << bandTableRatesHz[band];
        EXPECT_GE(seconds, DecoderDesign::filterSeconds) << bandTableRatesHz[band];
        EXPECT_LT(seconds - static_cast<double>(partitionSize) / bandTableRatesHz[band], DecoderDesign::filterSeconds)
            << bandTableRatesHz[band] << ": more than one partition beyond the design's length";
    }
}

// What the build embedded is what the design makes of the measured sets: the tool's output is
// compiled in, not a stale copy. Preset 1 at 44.1 kHz goes through every step the tool takes
// (the SH filters resampled and turned into plane waves, the KU 100 as its coherence target).
TEST(BuiltinHrtfBank, EmbeddedTablesAreWhatTheDesignMakesOfTheMeasuredSets)
{
    std::string error;
    const auto designer = BuiltinTableDesigner::load(VORLAN_BUILTIN_DATA_DIR, error);
    ASSERT_TRUE(designer.has_value()) << error;
    for (const auto& [preset, rate] : { std::pair { 1, 44100 }, std::pair { 0, 96000 } })
    {
        const DecoderFilters designed = designer->design(preset, rate);
        const BuiltinTable embedded = builtinHrtfTable(preset, rate);
        ASSERT_EQ(designed.length, embedded.length) << preset << " at " << rate;
        ASSERT_EQ(designed.sampleRateHz, embedded.rateHz);
        const std::size_t count = static_cast<std::size_t>(numEars * numAmbiChannels * embedded.length);
        ASSERT_EQ(designed.taps.size(), count);
        EXPECT_TRUE(std::equal(designed.taps.begin(), designed.taps.end(), embedded.taps))
            << "preset " << preset << " at " << rate << " Hz differs from the design";
    }
}

// Preset 1's stand-in measurement: a plane wave through first-order SN3D filters reaches the
// left ear as W + x X + y Y + z Z, and the right ear as the left ear of the mirrored direction.
TEST(BuiltinHrtfBank, PlaneWaveResponsesOfFirstOrderFilters)
{
    constexpr int length = 3;
    // [W, Y, Z, X][length]: each channel an impulse at its own tap, with its own gain.
    const float filters[4 * length] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.25f, 2.0f, 0.0f, 0.0f };
    const HrirSet set = BuiltinTableDesigner::planeWaveResponses(filters, length, 48000, 50);
    ASSERT_EQ(set.measurementCount, 50);
    for (int m = 0; m < set.measurementCount; ++m)
    {
        const double az = set.azimuth[static_cast<std::size_t>(m)] * M_PI / 180.0;
        const double el = set.elevation[static_cast<std::size_t>(m)] * M_PI / 180.0;
        const double x = std::cos(az) * std::cos(el), y = std::sin(az) * std::cos(el), z = std::sin(el);
        const float* left = set.ir.data() + static_cast<std::size_t>(2 * m * length);
        const float* right = left + length;
        EXPECT_NEAR(left[0], 1.0 + 2.0 * x, 1e-5) << m;
        EXPECT_NEAR(left[1], 0.5 * y, 1e-5) << m;
        EXPECT_NEAR(left[2], 0.25 * z, 1e-5) << m;
        EXPECT_NEAR(right[0], 1.0 + 2.0 * x, 1e-5) << m;
        EXPECT_NEAR(right[1], -0.5 * y, 1e-5) << m;
        EXPECT_NEAR(right[2], 0.25 * z, 1e-5) << m;
    }
}

namespace
{
enum Channel
{
    channelW,
    channelX,
    channelY,
    channelZ
};

double decibels(double power)
{
    return 10.0 * std::log10(power + 1e-30);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/** An ear's plane-wave response, W / sqrt(2) + x X + y Y + z Z, of a table for a direction. */
std::vector<float> planeWave(const BuiltinTable& table, int ear, double x, double y, double z)
{
    const double gains[numAmbiChannels] = { 1.0 / std::sqrt(2.0), x, y, z };
    std::vector<float> out(static_cast<std::size_t>(table.length), 0.0f);
    for (int c = 0; c < numAmbiChannels; ++c)
        for (int i = 0; i < table.length; ++i)
            out[static_cast<std::size_t>(i)] += static_cast<float>(gains[c] * table.filter(ear, c)[i]);
    return out;
}

constexpr int analysisSize = 16384;

/** Power per third octave (mean over its bins) of a response, bands 100 Hz .. 16 kHz. */
std::vector<double> thirdOctavePowers(const std::vector<float>& response, int rateHz)
{
    DesignFft fft(analysisSize);
    std::vector<float> frame(response);
    frame.resize(analysisSize, 0.0f);
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
    fft.forward(frame.data(), spectrum.data());
    const double binHz = static_cast<double>(rateHz) / analysisSize;
    std::vector<double> bands;
    for (int k = -10; k <= 12; ++k)
    {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        const auto low = static_cast<std::size_t>(std::ceil(centre * std::pow(2.0, -1.0 / 6.0) / binHz));
        const auto high = static_cast<std::size_t>(std::floor(centre * std::pow(2.0, 1.0 / 6.0) / binHz));
        double sum = 0.0;
        for (std::size_t b = low; b <= high; ++b)
            sum += std::norm(std::complex<double>(spectrum[b]));
        bands.push_back(sum / static_cast<double>(high - low + 1));
    }
    return bands;
}

/** Diffuse-field power (mean of both ears) per third octave: W's power / 2 plus a third of
    each of X, Y, Z's, as a plane wave's gains average over the sphere. */
std::vector<double> diffuseFieldThirdOctavesDb(const BuiltinTable& table)
{
    std::vector<double> sum;
    const double channelPower[numAmbiChannels] = { 0.5, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0 };
    for (int ear = 0; ear < numEars; ++ear)
        for (int c = 0; c < numAmbiChannels; ++c)
        {
            const float* taps = table.filter(ear, c);
            const auto bands = thirdOctavePowers(std::vector<float>(taps, taps + table.length), table.rateHz);
            sum.resize(bands.size(), 0.0);
            for (std::size_t b = 0; b < bands.size(); ++b)
                sum[b] += channelPower[c] * bands[b] / numEars;
        }
    std::vector<double> db;
    for (double p : sum)
        db.push_back(decibels(p));
    return db;
}

/** Directions of an even lattice that none of the sets was measured on. */
std::vector<std::array<double, 3>> latticeDirections(int count)
{
    std::vector<std::array<double, 3>> out;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i)
    {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        out.push_back({ r * std::cos(golden * i + 0.3), r * std::sin(golden * i + 0.3), z });
    }
    return out;
}
} // namespace

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Each band is the one design made at its own rate: a plane wave from directions none of the
// sets was measured on reaches each ear with the same third-octave spectrum (100 Hz to 16 kHz)
// as in the 48 kHz band. Bands more than 30 dB below the response's strongest are notches,
// where a small difference is many dB, and are left out.
// A band whose frequency grid is the 48 kHz band's (96 and 192 kHz: the filters' lengths
// scale with the rate) must agree everywhere within 1 dB. The 44.1 kHz family's grid is 8 %
// finer, and the magnitude fit, which continues each bin's phase from the bin below, takes a
// slightly different path on it: its spectra agree as a whole (median and 95th percentile of
// the differences), while single directions of preset 0 differ by up to about 6 dB around
// 5 kHz.
TEST(BuiltinHrtfTables, PlaneWavesSoundTheSameAtEveryRate)
{
    constexpr int referenceBand = 1;
    constexpr double sameGridLimitDb = 1.0;
    constexpr double medianLimitDb = 0.25;
    constexpr double p95LimitDb = 1.0;
    constexpr double notchDepthDb = 30.0;
    const BuiltinTable anyReference = builtinHrtfTable(0, bandTableRatesHz[referenceBand]);
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        for (int band = 0; band < numRateBands; ++band)
        {
            const BuiltinTable reference = builtinHrtfTable(preset, bandTableRatesHz[referenceBand]);
            const BuiltinTable table = builtinHrtfTable(preset, bandTableRatesHz[band]);
            const bool sameGrid = static_cast<long>(table.length) * anyReference.rateHz
                                  == static_cast<long>(anyReference.length) * table.rateHz;
            std::vector<double> differences;
            for (const auto& d : latticeDirections(24))
                for (int ear = 0; ear < numEars; ++ear)
                {
                    const auto expected = thirdOctavePowers(planeWave(reference, ear, d[0], d[1], d[2]), reference.rateHz);
                    const auto actual = thirdOctavePowers(planeWave(table, ear, d[0], d[1], d[2]), table.rateHz);
                    const double strongest = decibels(*std::max_element(expected.begin(), expected.end()));
                    for (std::size_t b = 0; b < actual.size(); ++b)
                        if (decibels(expected[b]) >= strongest - notchDepthDb)
                            differences.push_back(std::fabs(decibels(actual[b]) - decibels(expected[b])));
                }
            const std::string label = "preset " + std::to_string(preset) + " at " + std::to_string(table.rateHz) + " Hz";
            EXPECT_LE(percentile(differences, 0.5), medianLimitDb) << label;
            EXPECT_LE(percentile(differences, 0.95), p95LimitDb) << label;
            if (sameGrid)
            {
                EXPECT_LE(percentile(differences, 1.0), sameGridLimitDb) << label << ", on the 48 kHz band's grid";
            }
        }
}

TEST(BuiltinHrtfTables, DiffuseFieldIsFlatAndAtOneLevelForEveryPreset)
{
    // Every preset is equalised to the same flat diffuse field, so the presets share one timbre
    // and switching between them does not jump in level. An unequalised KEMAR set is 16 dB
    // from flat; 1 dB leaves room for the smoothing of the equalisation.
    constexpr double flatnessLimitDb = 1.0;
    constexpr double levelMatchDb = 0.5;
    constexpr std::size_t oneKilohertzBand = 10;
    const double reference = diffuseFieldThirdOctavesDb(builtinHrtfTable(0, 44100))[oneKilohertzBand];
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        for (int band = 0; band < numRateBands; ++band)
        {
            auto levels = diffuseFieldThirdOctavesDb(builtinHrtfTable(preset, bandTableRatesHz[band]));
            levels.resize(oneKilohertzBand + 11);  // up to 10 kHz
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
    engine->useFilters(builtinSpectra(preset, rate));
    engine->setFieldTransform({ yawTurns, 0.0f, 0.0f, 1.0f });
    settleOnSilence(*engine);

    const double az = azimuthDeg * M_PI / 180.0;
    const int n = static_cast<int>(source.size()) + builtinTable(preset, rate).length + partitionSize;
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

/** Left minus right energy of the source set's measurement nearest the front, in dB: what a
    faithful rendering of a front source keeps (a real head is not exactly symmetric). */
double sourceFrontImbalanceDb(const BuiltinTableDesigner& designer, int preset)
{
    const HrirSet set = designer.source(preset);
    std::size_t front = 0;
    double nearest = 1e300;
    for (std::size_t m = 0; m < static_cast<std::size_t>(set.measurementCount); ++m)
    {
        const double azimuth = std::remainder(static_cast<double>(set.azimuth[m]), 360.0);
        const double distance = std::fabs(azimuth) + std::fabs(set.elevation[m]);
        if (distance < nearest)
        {
            nearest = distance;
            front = m;
        }
    }
    const auto ear = [&](int e) {
        const float* taps = set.ir.data() + (2 * front + static_cast<std::size_t>(e)) * static_cast<std::size_t>(set.irLength);
        return energyDb(Signal(taps, taps + set.irLength));
    };
    return ear(0) - ear(1);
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
    std::string error;
    const auto designer = BuiltinTableDesigner::load(VORLAN_BUILTIN_DATA_DIR, error);
    ASSERT_TRUE(designer.has_value()) << error;
    constexpr double frontToleranceDb = 1.0;
    const Signal noise = randomSignal(7, 8192);
    Signal impulse(64, 0.0f);
    impulse[0] = 1.0f;
    for (int p = 0; p < numBuiltinPresets; ++p)
        for (int b = 0; b < numRateBands; ++b)
        {
            const int rate = bandTableRatesHz[b];
            const std::string label = "preset " + std::to_string(p) + " at " + std::to_string(rate) + " Hz";
            const double frontImbalance = sourceFrontImbalanceDb(*designer, p);

            const auto fromLeft = renderPlaneWave(p, rate, 90.0, 0.0f, noise);
            EXPECT_GT(energyDb(fromLeft.left) - energyDb(fromLeft.right), 6.0) << label << ": left source";

            const auto leftImpulse = renderPlaneWave(p, rate, 90.0, 0.0f, impulse);
            const int lag = interauralLag(lowPassed(leftImpulse.left, rate), lowPassed(leftImpulse.right, rate), rate / 1000);
            EXPECT_GT(lag, 0) << label << ": the left ear must hear a left source first";

            const auto fromFront = renderPlaneWave(p, rate, 0.0, 0.0f, noise);
            EXPECT_NEAR(energyDb(fromFront.left) - energyDb(fromFront.right), frontImbalance, frontToleranceDb)
                << label << ": front source, against the source set's front";

            // Yaw parameter 0.75 turns the head to the left, so the left source comes from the front.
            const auto facingLeft = renderPlaneWave(p, rate, 90.0, -0.25f, noise);
            EXPECT_NEAR(energyDb(facingLeft.left) - energyDb(facingLeft.right), frontImbalance, frontToleranceDb)
                << label << ": head turned to the source";

            const auto fromRight = renderPlaneWave(p, rate, -90.0, 0.0f, noise);
            EXPECT_GT(energyDb(fromRight.right) - energyDb(fromRight.left), 6.0) << label << ": right source";
        }
}
