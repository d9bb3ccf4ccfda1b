#include "support/EngineHarness.h"

#include <gtest/gtest.h>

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
    for (int p = 0; p < numBuiltinPresets; ++p)
        for (int b = 0; b < numRateBands; ++b)
            for (int f = 0; f < 8; ++f)
            {
                const float* filter = builtinHrtfTables[p][b] + f * builtinFilterTaps;
                float peak = 0.0f;
                for (int i = 0; i < builtinFilterTaps; ++i)
                    peak = std::max(peak, std::fabs(filter[i]));
                EXPECT_LE(peak, 0.51f) << "preset " << p << " band " << b << " filter " << f;
                EXPECT_GT(peak, 0.01f) << "preset " << p << " band " << b << " filter " << f;
            }
}

namespace
{
constexpr int bandRates[numRateBands] = { 44100, 48000, 88200, 96000, 192000 };

struct EarSignals
{
    Signal left, right;
};

// A plane wave from (azimuth, elevation) in degrees, FuMa-encoded, rendered through a preset.
EarSignals renderPlaneWave(int preset, int rate, double azimuthDeg, float yawTurns, const Signal& source)
{
    auto engine = std::make_unique<BinauralEngine>();
    EXPECT_TRUE(engine->defaultHrtf().select(preset, rate));
    engine->rebuildFilters();
    engine->setYaw(yawTurns);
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
