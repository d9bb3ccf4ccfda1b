#include "ProcessorHarness.h"
#include "support/ZeroPhaseLowPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
constexpr int renderLength = 4096;

/** The two ears' responses to an ambiX impulse from the left (azimuth 90 degrees), below
    1.5 kHz, where the interaural delay is heard. */
std::array<std::vector<double>, 2> leftSourceResponses(LumethAudioProcessor& processor, double rateHz)
{
    settle(processor, 4096);
    auto block = silentBlock(renderLength);
    block.setSample(0, 0, 1.0f);  // W
    block.setSample(1, 0, 1.0f);  // Y: to the left
    const auto out = processBlock(processor, block);
    std::array<std::vector<double>, 2> ears;
    for (int ear = 0; ear < 2; ++ear)
    {
        auto& response = ears[static_cast<std::size_t>(ear)];
        response.assign(out.getReadPointer(ear), out.getReadPointer(ear) + renderLength);
        zeroPhaseLowPass(response, 1500.0, rateHz);
    }
    return ears;
}

double crossCorrelation(const std::vector<double>& a, const std::vector<double>& b, int lag)
{
    double sum = 0.0;
    for (int i = std::max(0, -lag); i < renderLength && i + lag < renderLength; ++i)
        sum += a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i + lag)];
    return sum;
}

/** How long the right ear lags the left, in microseconds: the peak of their cross-correlation
    within 1 ms, refined with a parabola through its neighbours. */
double interauralDelayMicroseconds(LumethAudioProcessor& processor, double rateHz)
{
    const auto ears = leftSourceResponses(processor, rateHz);
    const int maxLag = static_cast<int>(rateHz / 1000.0);
    int best = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
        if (crossCorrelation(ears[0], ears[1], lag) > crossCorrelation(ears[0], ears[1], best))
            best = lag;
    const double before = crossCorrelation(ears[0], ears[1], best - 1);
    const double peak = crossCorrelation(ears[0], ears[1], best);
    const double after = crossCorrelation(ears[0], ears[1], best + 1);
    const double offset = 0.5 * (before - after) / (before - 2.0 * peak + after);
    return (best + offset) / rateHz * 1e6;
}

struct RateCase
{
    const char* name;
    int preset;          // built-in preset, or -1 for the SOFA file
    double referenceRate;
    double hostRate;
    double toleranceMicroseconds;
};
} // namespace

// A set keeps its interaural delay in seconds at any host rate: played unresampled at another
// rate, the 44.1 kHz set's 0.7 ms would come out 8 % short at 48 kHz, and the built-in tables
// twice too long at 22.05 kHz.
TEST(HostRate, InterauralDelayIsKeptInSecondsAtAnyHostRate)
{
    const RateCase cases[] = {
        { "44.1 kHz SOFA set at a 48 kHz host", -1, 44100.0, 48000.0, 10.0 },
        { "44.1 kHz SOFA set at a 96 kHz host", -1, 44100.0, 96000.0, 10.0 },
        { "preset 0 at a 22.05 kHz host", 0, 44100.0, 22050.0, 15.0 },
        // Compared with the band table that is resampled for the host.
        { "preset 2 at a 64 kHz host", 2, 88200.0, 64000.0, 10.0 },
        { "preset 1 at a 32 kHz host", 1, 44100.0, 32000.0, 15.0 },
    };
    for (const auto& c : cases)
    {
        double delays[2] {};
        const double rates[2] = { c.referenceRate, c.hostRate };
        for (int i = 0; i < 2; ++i)
        {
            auto processor = makeProcessor(2, rates[i]);
            if (c.preset < 0)
            {
                ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa"), 0) << c.name;
                processor->setHrirType(1);
            }
            else
            {
                processor->setDefaultFilterType(c.preset);
            }
            delays[i] = interauralDelayMicroseconds(*processor, rates[i]);
        }
        EXPECT_GT(delays[0], 300.0) << c.name << ": a source on the left reaches the left ear first";
        EXPECT_NEAR(delays[1], delays[0], c.toleranceMicroseconds) << c.name;
    }
}
