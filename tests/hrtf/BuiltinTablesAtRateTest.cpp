#include "hrtf/BuiltinTablesAtRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace vorlan;

namespace
{
double magnitudeDb(const float* taps, double frequencyHz, double rateHz)
{
    std::complex<double> sum;
    for (int n = 0; n < builtinFilterTaps; ++n)
        sum += static_cast<double>(taps[n]) * std::polar(1.0, -2.0 * M_PI * frequencyHz * n / rateHz);
    return 20.0 * std::log10(std::abs(sum) + 1e-12);
}
} // namespace

// Near its band's rate a host gets the stored tables themselves, so projects sound as before.
TEST(BuiltinTablesAtRate, StoredTablesAtAndNearTheBandRates)
{
    for (const int rate : { 44100, 44300, 48000, 47800, 88200, 96000, 96400, 192000, 191100 })
    {
        BuiltinTablesAtRate tables;
        tables.prepare(rate);
        EXPECT_FALSE(tables.isResampled()) << rate;
        for (int preset = 0; preset < numBuiltinPresets; ++preset)
            EXPECT_EQ(tables.table(preset), builtinHrtfTable(preset, rate)) << rate;
        EXPECT_EQ(tables.table(3), nullptr);
        EXPECT_EQ(tables.table(-1), nullptr);
    }
}

// Away from the band rates every filter keeps its frequency response in hertz: played
// unresampled at 22.05 kHz, the 2 kHz region of the 44.1 kHz table would land at 1 kHz.
TEST(BuiltinTablesAtRate, ResampledTablesKeepTheResponseInHertz)
{
    struct Case
    {
        int rate;
        int referenceBand;   // a stored table to compare with
        double toleranceDb;
    };
    const Case cases[] = {
        { 22050, 0, 0.75 }, { 32000, 0, 0.75 }, { 64000, 2, 0.75 }, { 80000, 2, 0.75 }, { 120000, 4, 0.75 },
    };
    for (const auto& c : cases)
    {
        BuiltinTablesAtRate tables;
        tables.prepare(c.rate);
        ASSERT_TRUE(tables.isResampled()) << c.rate;
        EXPECT_EQ(tables.sampleRateHz(), c.rate);
        const double referenceRate = bandTableRatesHz[c.referenceBand];
        const double topHz = std::min(0.4 * c.rate, 18000.0);
        for (int preset = 0; preset < numBuiltinPresets; ++preset)
            for (int filter = 0; filter < 8; ++filter)
            {
                const float* resampled = tables.table(preset) + filter * builtinFilterTaps;
                const float* reference = builtinHrtfTables[preset][c.referenceBand] + filter * builtinFilterTaps;
                double loudest = -300.0;
                for (double f = 100.0; f <= topHz; f *= 1.1)
                    loudest = std::max(loudest, magnitudeDb(reference, f, referenceRate));
                for (double f = 100.0; f <= topHz; f *= 1.1)
                {
                    const double expected = magnitudeDb(reference, f, referenceRate);
                    // Far below the filter's loudest band the response is a cancellation between
                    // taps, and the resampler's dropped pre-ringing shows there; it is not heard.
                    if (expected < loudest - 20.0)
                        continue;
                    EXPECT_NEAR(magnitudeDb(resampled, f, c.rate), expected, c.toleranceDb)
                        << c.rate << " Hz, preset " << preset << ", filter " << filter << ", at " << f << " Hz";
                }
            }
    }
}
