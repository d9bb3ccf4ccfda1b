#include "hrtf/BuiltinTablesAtRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace vorlan;

namespace
{
double magnitude(const float* taps, double frequencyHz, double rateHz)
{
    std::complex<double> sum;
    for (int n = 0; n < builtinFilterTaps; ++n)
        sum += static_cast<double>(taps[n]) * std::polar(1.0, -2.0 * M_PI * frequencyHz * n / rateHz);
    return std::abs(sum);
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
        int referenceBand;   // the stored table that is resampled for the rate
    };
    const Case cases[] = { { 22050, 0 }, { 32000, 0 }, { 64000, 2 }, { 80000, 2 }, { 120000, 4 } };
    // Error allowed, relative to the filter's loudest response: 0.26 dB there, and the same
    // small amount deep in a notch, where the resampler's dropped pre-ringing shows.
    constexpr double tolerance = 0.03;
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
                double loudest = 0.0;
                for (double f = 100.0; f <= topHz; f *= 1.1)
                    loudest = std::max(loudest, magnitude(reference, f, referenceRate));
                for (double f = 100.0; f <= topHz; f *= 1.1)
                    EXPECT_NEAR(magnitude(resampled, f, c.rate), magnitude(reference, f, referenceRate), tolerance * loudest)
                        << c.rate << " Hz, preset " << preset << ", filter " << filter << ", at " << f << " Hz";
            }
    }
}
