#include "hrtf/BuiltinTablesAtRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace vorlan;

namespace
{
double magnitude(const BuiltinTable& table, int filter, double frequencyHz)
{
    std::complex<double> sum;
    const float* taps = table.taps + filter * table.length;
    for (int n = 0; n < table.length; ++n)
        sum += static_cast<double>(taps[n]) * std::polar(1.0, -2.0 * M_PI * frequencyHz * n / table.rateHz);
    return std::abs(sum);
}
} // namespace

// Near its band's rate a host gets the stored tables themselves, so projects sound as before.
TEST(BuiltinTablesAtRate, StoredTablesAtAndNearTheBandRates)
{
    for (const int rate : { 44100, 44300, 48000, 47800, 88200, 96000, 96400, 192000, 191100 })
    {
        const BuiltinTablesAtRate tables(rate);
        EXPECT_FALSE(tables.isResampled()) << rate;
        for (int preset = 0; preset < numBuiltinPresets; ++preset)
        {
            EXPECT_EQ(tables.table(preset).taps, builtinHrtfTable(preset, rate).taps) << rate;
            EXPECT_EQ(tables.spectra(preset)->partitions(), builtinHrtfTable(preset, rate).length / partitionSize) << rate;
        }
        EXPECT_EQ(tables.table(3).taps, nullptr);
        EXPECT_EQ(tables.spectra(-1), nullptr);
    }
}

// Away from the band rates every filter keeps its frequency response in hertz (played
// unresampled at 22.05 kHz, the 2 kHz region of the 44.1 kHz table would land at 1 kHz) and
// its whole length in seconds, so the tail the plug-in reports follows the filters.
TEST(BuiltinTablesAtRate, ResampledTablesKeepTheResponseInHertzAndTheirLength)
{
    struct Case
    {
        int rate;
        int referenceBand;   // the stored table that is resampled for the rate
    };
    const Case cases[] = { { 22050, 0 }, { 32000, 0 }, { 64000, 2 }, { 80000, 2 }, { 120000, 4 }, { 384000, 4 } };
    // Error allowed, relative to the filter's loudest response: 0.35 dB there, and the same
    // small amount deep in a notch. The designed filters hold sound from their first taps (the
    // fit spreads some ahead of the lead), and the resampler's ringing ahead of the first
    // sample is dropped: at 22.05 kHz that costs up to 0.3 dB near the top of the band.
    constexpr double tolerance = 0.04;
    for (const auto& c : cases)
    {
        const BuiltinTablesAtRate tables(c.rate);
        ASSERT_TRUE(tables.isResampled()) << c.rate;
        EXPECT_EQ(tables.sampleRateHz(), c.rate);
        const double topHz = std::min(0.4 * c.rate, 18000.0);
        for (int preset = 0; preset < numBuiltinPresets; ++preset)
        {
            const BuiltinTable resampled = tables.table(preset);
            const BuiltinTable reference = builtinHrtfTable(preset, bandTableRatesHz[c.referenceBand]);
            ASSERT_EQ(resampled.rateHz, c.rate);
            EXPECT_EQ(resampled.length % partitionSize, 0) << c.rate;
            EXPECT_GE(static_cast<double>(resampled.length) / c.rate, static_cast<double>(reference.length) / reference.rateHz)
                << c.rate << " Hz: the filters keep their length in seconds";
            EXPECT_EQ(tables.spectra(preset)->partitions(), resampled.length / partitionSize);
            for (int filter = 0; filter < numEars * numAmbiChannels; ++filter)
            {
                double loudest = 0.0;
                for (double f = 100.0; f <= topHz; f *= 1.1)
                    loudest = std::max(loudest, magnitude(reference, filter, f));
                for (double f = 100.0; f <= topHz; f *= 1.1)
                    EXPECT_NEAR(magnitude(resampled, filter, f), magnitude(reference, filter, f), tolerance * loudest)
                        << c.rate << " Hz, preset " << preset << ", filter " << filter << ", at " << f << " Hz";
            }
        }
    }
}
