/*
 * Tests BinauralEngine through the harness by streaming B-format input and checking the stereo
 * output. Output is compared with a direct convolution of the same filters across host call sizes
 * and filter sets. Other tests cover the one-partition latency, the 8192-sample cap per call,
 * zero-channel calls, the cross-fade between filter sets, reset, and choosing the playing filters
 * again. Rotation and width are read back with probe filters that place each renderer channel at
 * its own delay. State carries across calls, so many tests feed one engine and a twin engine
 * differently and then require identical output from that point on.
 */
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
/** The filters a fresh engine starts with: preset 0 of the 44.1 kHz band, whole. */
FilterSet initialFilters()
{
    // Every ear's and channel's taps are copied whole, table.length each, into the nested vectors
    // the direct-convolution reference takes.
    const BuiltinTable table = builtinTable(0, 44100);
    FilterSet f;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
        {
            const float* taps = table.filter(e, c);
            f[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)].assign(taps, taps + table.length);
        }
    return f;
}

int initialPartitions()
{
    // The number of partitionSize blocks the built-in table fills, which the engine reports as
    // activePartitions until other filters take over.
    return builtinTable(0, 44100).length / partitionSize;
}

// Four measurements holding the W, X, Y, Z filters themselves: 1500 taps are three
// partitions, 400 taps one.
constexpr int threePartitionLength = 1500;
constexpr int onePartitionLength = 400;

// A decaying sine whose frequency rises with the measurement and whose phase shifts with the ear.
// The same function feeds the HRIR set given to the decoder and the taps given to the reference,
// so the two agree only if the decoder passes the four measurements through as the channel
// filters.
float fourMeasurementTap(int measurement, int ear, int i)
{
    return 0.3f * std::sin(0.05f * static_cast<float>(i * (measurement + 1) + ear * 7))
           * std::exp(-0.003f * static_cast<float>(i));
}

const FilterSpectra& fourMeasurementSpectra(int length)
{
    // One decoded set per length, kept for the whole run, so the reference returned and the
    // pointers stored in FilterCase stay valid.
    static std::map<int, std::unique_ptr<FilterSpectra>> made;
    auto& spectra = made[length];
    // operator[] has just inserted an empty pointer for a new length, so only the first request
    // for a length decodes.
    if (spectra == nullptr)
        spectra = HrirSetDecoder::decode(makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 } }, length, fourMeasurementTap));
    return *spectra;
}

const FilterSpectra& threePartitionSpectra()
{
    return fourMeasurementSpectra(threePartitionLength);
}

FilterSet fourMeasurementFilters(int length)
{
    FilterSet f;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
            for (int i = 0; i < length; ++i)
                f[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)].push_back(fourMeasurementTap(c, e, i));
    return f;
}

FilterSet threePartitionFilters()
{
    return fourMeasurementFilters(threePartitionLength);
}

/** The filters the engine tests play: the built-in start (nullptr: the engine's own), and
    four-measurement filters of one and of three partitions. */
struct FilterCase
{
    // Names the case in failure messages.
    std::string label;
    // nullptr means no useFilters call, so the engine keeps the filters it was built with.
    const FilterSpectra* spectra;
    // The same filters as time-domain taps, indexed [ear][channel], for the reference convolution.
    FilterSet taps;
    // The partition count activePartitions must report once these filters play.
    int partitions;
};

std::vector<FilterCase> filterCases()
{
    // The built-in start needs several partitions, while 400 taps fit one partition and 1500 taps
    // fill three.
    return { { "built-in start", nullptr, initialFilters(), initialPartitions() },
             { "P=1", &fourMeasurementSpectra(onePartitionLength), fourMeasurementFilters(onePartitionLength), 1 },
             { "P=3", &threePartitionSpectra(), threePartitionFilters(), 3 } };
}

BFormat randomBFormat(int numSamples)
{
    BFormat b;
    for (unsigned c = 0; c < numAmbiChannels; ++c)
        b[c] = randomSignal(100 + c, numSamples);
    return b;
}

// The tolerance scales with the reference's loudest sample; for example, a peak of 2.0 allows 2e-5
// per sample. The peak must exceed 0.1 so that a near-silent reference cannot pass any output.
// Only the first out[e].size() samples are compared.
void expectMatchesReference(const Stereo& out, const std::array<std::vector<double>, numEars>& reference,
                            const std::string& label)
{
    double peak = 0.0;
    for (const auto& ear : reference)
        for (double v : ear)
            peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1) << label;
    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t t = 0; t < out[e].size(); ++t)
            ASSERT_NEAR(out[e][t], reference[e][t], 1e-5 * peak) << label << " ear " << e << " sample " << t;
}

struct CallPattern
{
    const char* name;
    std::vector<int> sizes;
};

// The sizes fall below, at and above one partition, and reach the 8192-sample cap. The mixed list
// puts block boundaries at uneven places inside calls.
const std::vector<CallPattern> callPatterns {
    { "1", { 1 } },       { "64", { 64 } },     { "100", { 100 } },
    { "512", { 512 } },   { "4096", { 4096 } }, { "8192", { 8192 } },
    { "mixed", { 1, 511, 700, 8192, 3, 512, 1000, 64 } },
};
} // namespace

TEST(BinauralEngineRender, MatchesDirectConvolutionForEveryCallPatternAndPartitionCount)
{
    constexpr int length = 20000;
    const BFormat input = randomBFormat(length);

    for (const auto& filters : filterCases())
    {
        const auto reference = directBinauralReference(input, filters.taps);

        for (const auto& pattern : callPatterns)
        {
            auto engine = makeEngine();
            // Filters are chosen before settling, so the cross-fade and the start-up fade finish
            // on silence and the test input plays only through the chosen filters.
            if (filters.spectra != nullptr)
                engine->useFilters(*filters.spectra);
            settleOnSilence(*engine);

            const auto out = renderInCalls(*engine, input, pattern.sizes);
            expectMatchesReference(out, reference, filters.label + ", calls of " + pattern.name);
        }
    }
}

// With one impulse on W, the first partitionSize output samples must be exactly zero. The next
// partitionSize must reproduce the first partition of preset 0's W filter for each ear.
TEST(BinauralEngineRender, ImpulseOnWReturnsTheWFiltersAfterTheLatency)
{
    auto engine = makeEngine();
    BFormat input = silentBFormat(2 * partitionSize);
    input[0][0] = 1.0f;
    const auto out = renderInCalls(*engine, input, { 2 * partitionSize });
    for (int e = 0; e < numEars; ++e)
    {
        const float* w = builtinTable(0, 44100).filter(e, 0);
        for (int k = 0; k < partitionSize; ++k)
        {
            ASSERT_EQ(out[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)], 0.0f) << "ear " << e << " sample " << k;
            ASSERT_NEAR(out[static_cast<std::size_t>(e)][static_cast<std::size_t>(partitionSize + k)], w[k], 1e-6)
                << "ear " << e << " tap " << k;
        }
    }
}

// One call asks for 10000 samples. The output is prefilled with 7.0, so any sample written past
// maxBlockSamples shows up as a changed value.
TEST(BinauralEngineRender, ProcessesAndWritesAtMost8192SamplesPerCall)
{
    constexpr int callLength = 10000;
    const BFormat input = randomBFormat(callLength);

    auto engine = makeEngine();
    settleOnSilence(*engine);
    Stereo out { Signal(callLength, 7.0f), Signal(callLength, 7.0f) };
    const float* in[] = { input[0].data(), input[1].data(), input[2].data(), input[3].data() };
    float* o[] = { out[0].data(), out[1].data() };
    engine->render(in, o, numAmbiChannels, callLength);

    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t t = maxBlockSamples; t < callLength; ++t)
            ASSERT_EQ(out[e][t], 7.0f) << "ear " << e << " sample " << t << " was written";

    // Exactly 8192 samples were consumed: the output matches a call of 8192.
    auto twin = makeEngine();
    settleOnSilence(*twin);
    Stereo twinOut { Signal(maxBlockSamples), Signal(maxBlockSamples) };
    float* t[] = { twinOut[0].data(), twinOut[1].data() };
    twin->render(in, t, numAmbiChannels, maxBlockSamples);
    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t i = 0; i < maxBlockSamples; ++i)
            ASSERT_EQ(out[e][i], twinOut[e][i]) << "ear " << e << " sample " << i;
    // And nothing more: what follows plays on from the same place.
    const BFormat next = randomBFormat(3 * partitionSize);
    // Equal output on the next input shows the long call left the engine in the same state as a
    // call of exactly 8192.
    EXPECT_EQ(renderInCalls(*engine, next, { 3 * partitionSize }), renderInCalls(*twin, next, { 3 * partitionSize }));
}

// The fourth argument asks for zero input channels; 3000 samples go in calls of 700, 700, 700, 700
// and 200.
TEST(BinauralEngineRender, ZeroChannelsConsumesSamplesAndOutputsSilence)
{
    auto engine = makeEngine();
    const BFormat input = randomBFormat(3000);
    const auto out = renderInCalls(*engine, input, { 700 }, 0);
    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t t = 0; t < out[e].size(); ++t)
            ASSERT_EQ(out[e][t], 0.0f) << "ear " << e << " sample " << t;

    // The 3000 samples were taken as silence: what follows plays as after 3000 silent samples.
    auto twin = makeEngine();
    // The twin gets the same call sizes with all channels present but silent.
    renderInCalls(*twin, silentBFormat(3000), { 700 });
    const BFormat next = randomBFormat(3 * partitionSize);
    EXPECT_EQ(renderInCalls(*engine, next, { 256 }), renderInCalls(*twin, next, { 256 }));
}

// The choice waits until the next block. That block renders silence because of the latency, and
// the following block fades linearly from the old W filter to the new one.
TEST(BinauralEngineCrossFade, FadesFromOldToNewFiltersAndHandsOverTheHistory)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    const FilterSet oldFilters = initialFilters();
    const FilterSet newFilters = threePartitionFilters();
    engine->useFilters(threePartitionSpectra());
    // Before any render the new filters are only pending, and the old partition count still plays.
    ASSERT_TRUE(engine->hasPendingFilters());
    ASSERT_EQ(engine->activePartitions(), initialPartitions());

    BFormat firstBlock = silentBFormat(partitionSize);
    firstBlock[0][0] = 1.0f;
    const auto head = renderInCalls(*engine, firstBlock, { partitionSize });
    EXPECT_FALSE(engine->hasPendingFilters());
    EXPECT_EQ(engine->activePartitions(), 3);

    const auto rest = renderInCalls(*engine, silentBFormat(3 * partitionSize), { partitionSize });
    for (std::size_t e = 0; e < numEars; ++e)
    {
        for (std::size_t j = 0; j < partitionSize; ++j)
        {
            ASSERT_EQ(head[e][j], 0.0f);
            // For example, at j = 256 with 512-sample partitions, each filter contributes half.
            const double fade = static_cast<double>(j) / partitionSize;
            const double expected = (1.0 - fade) * oldFilters[e][0][j] + fade * newFilters[e][0][j];
            ASSERT_NEAR(rest[e][j], expected, 1e-6) << "cross-fade ear " << e << " sample " << j;
        }
        // After the fade the new filters play in full, partition by partition.
        for (std::size_t j = partitionSize; j < 3 * partitionSize; ++j)
        {
            // Three partitions hold 1536 taps, so taps 1500 to 1535 of the new filter are zero
            // padding.
            const double expected = j < static_cast<std::size_t>(threePartitionLength) ? newFilters[e][0][j] : 0.0;
            ASSERT_NEAR(rest[e][j], expected, 1e-6) << "new filter ear " << e << " tap " << j;
        }
    }
}

namespace
{
// Left-ear filters that delay each channel by a few taps of its own, so that the output shows
// how much of each input reached each of the renderer's channels after rotation and width.
constexpr int probeSpacing = 8;

// Built once; ear 0 of channel c holds a single 1 at tap c * probeSpacing, and ear 1 is all zeros.
const FilterSpectra& channelProbeFilters()
{
    static const auto filters = [] {
        std::vector<float> taps(numEars * numAmbiChannels * partitionSize, 0.0f);
        for (int c = 0; c < numAmbiChannels; ++c)
            taps[static_cast<std::size_t>(c * partitionSize + c * probeSpacing)] = 1.0f;
        return FilterSpectra::ofFilters(taps.data(), partitionSize);
    }();
    return *filters;
}

std::unique_ptr<BinauralEngine> makeProbeEngine(double sampleRateHz = 44100.0)
{
    // Unlike makeEngine, this engine is built on the probe filters and prepared at the rate given.
    auto engine = std::make_unique<BinauralEngine>(channelProbeFilters());
    engine->prepare(sampleRateHz);
    return engine;
}

using Gains = std::array<std::array<float, numAmbiChannels>, numAmbiChannels>;  // [renderer channel][input]

/** How much of one input (W, X, Y or Z) each of the renderer's channels takes at the first
    sample of the call. */
std::array<float, numAmbiChannels> gainsOfInput(BinauralEngine& engine, std::size_t input)
{
    // The first reset clears earlier audio so that only this impulse sounds. The glide test reads
    // gains partway through a glide, so reset must leave the current gains and the glide where
    // they are.
    engine.reset();
    BFormat impulse = silentBFormat(2 * partitionSize);
    impulse[input][0] = 1.0f;
    const auto out = renderInCalls(engine, impulse, { 2 * partitionSize });
    engine.reset();
    std::array<float, numAmbiChannels> gains {};
    for (std::size_t c = 0; c < numAmbiChannels; ++c)
        gains[c] = out[0][latencySamples + c * probeSpacing];
    return gains;
}

/** The gains of every input, for an engine that has settled. */
Gains appliedGains(BinauralEngine& engine)
{
    Gains gains {};
    for (std::size_t input = 0; input < numAmbiChannels; ++input)
    {
        // Each impulse yields one column: what every renderer channel took from that input.
        const auto column = gainsOfInput(engine, input);
        for (std::size_t c = 0; c < numAmbiChannels; ++c)
            gains[c][input] = column[c];
    }
    return gains;
}

/** A rotation and width settled on, read back from what is heard. */
Gains settledGains(const FieldTransform& transform)
{
    // The transform is set before settling so that its glide, and the start-up fade of X, Y and Z,
    // have finished when the gains are read.
    auto engine = makeProbeEngine();
    engine->setFieldTransform(transform);
    settleOnSilence(*engine);
    return appliedGains(*engine);
}
} // namespace

TEST(BinauralEngineRotation, TurnsAndNarrowsTheFieldAsYawPitchRollAndWidthSay)
{
    struct Case
    {
        const char* name;
        FieldTransform transform;
        float wGain;
        std::array<float, 9> xyz;  // row r: renderer channel X, Y or Z from inputs X, Y, Z
    };
    // Turns are given as fractions of a full turn, so 0.25 is a quarter turn. Under the yaw case,
    // renderer X takes -1 of input Y and renderer Y takes input X. The W gains 1, 1.2071 and
    // 1.4142 at widths 1, 0.5 and 0 lie on one line from 1 to the square root of 2.
    const Case cases[] = {
        { "identity", {}, 1.0f, { 1, 0, 0, 0, 1, 0, 0, 0, 1 } },
        { "yaw a quarter turn", { 0.25f, 0.0f, 0.0f, 1.0f }, 1.0f, { 0, -1, 0, 1, 0, 0, 0, 0, 1 } },
        { "pitch a quarter turn", { 0.0f, 0.25f, 0.0f, 1.0f }, 1.0f, { 0, 0, 1, 0, 1, 0, -1, 0, 0 } },
        { "roll a quarter turn", { 0.0f, 0.0f, 0.25f, 1.0f }, 1.0f, { 1, 0, 0, 0, 0, -1, 0, 1, 0 } },
        { "width 0 leaves W alone, raised", { 0.0f, 0.0f, 0.0f, 0.0f }, 1.4142f, { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "half width", { 0.0f, 0.0f, 0.0f, 0.5f }, 1.2071f, { 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f } },
    };
    for (const auto& c : cases)
    {
        const auto gains = settledGains(c.transform);
        EXPECT_NEAR(gains[0][0], c.wGain, 1e-6) << c.name;
        for (std::size_t r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(gains[r + 1][0], 0.0f, 1e-6) << c.name << ": W stays out of X, Y, Z";
            EXPECT_NEAR(gains[0][r + 1], 0.0f, 1e-6) << c.name << ": X, Y, Z stay out of W";
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(gains[r + 1][k + 1], c.xyz[r * 3 + k], 1e-6) << c.name << " row " << r << " column " << k;
        }
    }
}

// The same glide must take the same time at each rate, so its time constant is counted in
// milliseconds rather than samples. The expected gain after 10 ms is 1 - exp(-10 / 4.5238), about
// 0.890, at 441 samples for 44.1 kHz and at 1920 samples for 192 kHz alike.
TEST(BinauralEngineRotation, GlidesForTheSameTimeAtEveryRateAndEndsOnTheTarget)
{
    const FieldTransform turned { 0.25f, 0.0f, 0.0f, 1.0f };
    const auto exact = settledGains(turned);
    for (const double rateHz : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const int quarterSecond = static_cast<int>(rateHz / 4.0);
        auto engine = makeProbeEngine(rateHz);
        // A quarter second is 11025 samples at 44.1 kHz, enough for the start-up fade of X, Y and
        // Z to finish.
        renderInCalls(*engine, silentBFormat(quarterSecond), { 512 });
        // Input 1 is X, and index 1 is renderer X, which reads 1 after the fade.
        EXPECT_NEAR(gainsOfInput(*engine, 1)[1], 1.0f, 1e-6) << rateHz << " Hz: X, Y, Z have faded in";

        engine->setFieldTransform(turned);
        const int tenMilliseconds = static_cast<int>(rateHz / 100.0);
        renderInCalls(*engine, silentBFormat(tenMilliseconds), { tenMilliseconds });
        // A one-pole glide of 4.5 ms has covered 1 - exp(-10 / 4.5238) of the way after 10 ms.
        EXPECT_NEAR(gainsOfInput(*engine, 1)[2], 1.0 - std::exp(-10.0 / 4.5238), 2e-3) << rateHz << " Hz";

        renderInCalls(*engine, silentBFormat(quarterSecond), { 512 });
        // EXPECT_EQ on the floats: the glide must end exactly on the target, not just near it.
        EXPECT_EQ(appliedGains(*engine), exact) << rateHz << " Hz: the glide ends exactly on its target";
    }
}

TEST(BinauralEngineRotation, WidthZeroLeavesOnlyWWithRaisedGain)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    engine->setFieldTransform({ 0.0f, 0.0f, 0.0f, 0.0f });
    // The first settle finishes the start-up fade; the second finishes the glide to width 0.
    settleOnSilence(*engine);

    // X, Y, Z alone now produce nothing.
    BFormat input = randomBFormat(4 * partitionSize);
    // W is silenced, so any nonzero output would have come from X, Y or Z.
    input[0].assign(input[0].size(), 0.0f);
    const auto out = renderInCalls(*engine, input, { 256 });
    for (std::size_t e = 0; e < numEars; ++e)
        for (float v : out[e])
            ASSERT_EQ(v, 0.0f);
}

// The comparison is bitwise and the engines are not settled, so even the start-up fade and
// cross-fade must not depend on how the input is split into calls.
TEST(BinauralEngineRender, OutputIsIdenticalWhateverTheHostCallSizes)
{
    const BFormat input = randomBFormat(12000);
    std::vector<Stereo> outputs;
    for (const auto& pattern : callPatterns)
    {
        auto engine = makeEngine();
        engine->useFilters(threePartitionSpectra());
        outputs.push_back(renderInCalls(*engine, input, pattern.sizes));
    }
    for (std::size_t p = 1; p < outputs.size(); ++p)
        for (std::size_t e = 0; e < numEars; ++e)
            for (std::size_t t = 0; t < input[0].size(); ++t)
                ASSERT_EQ(outputs[p][e][t], outputs[0][e][t]) << "calls of " << callPatterns[p].name << " ear " << e << " sample " << t;
}

TEST(BinauralEngineReset, OutputAfterResetEqualsAFreshEngine)
{
    const BFormat noise = randomBFormat(5000);  // leaves a part-filled block and a full ring
    BFormat probe = randomBFormat(6000);
    probe[0][0] = 1.0f;
    // A multiple of three blocks, so that both engines walk their history from the same slot.
    const auto settle = [](BinauralEngine& engine) { renderInCalls(engine, silentBFormat(9 * partitionSize), { partitionSize }); };

    for (const auto& filters : filterCases())
    {
        const std::string& label = filters.label;
        // Each engine gets the same filters and the same number of settling samples, so all three
        // start from the same state.
        const auto prepared = [&] {
            auto engine = makeEngine();
            if (filters.spectra != nullptr)
                engine->useFilters(*filters.spectra);
            settle(*engine);
            return engine;
        };
        auto fresh = prepared();
        auto used = prepared();
        auto notReset = prepared();
        renderInCalls(*used, noise, { 100 });
        renderInCalls(*notReset, noise, { 100 });
        // Only this engine is reset; notReset shows what would remain without the reset.
        used->reset();

        // The probe is played in calls of 64 and 700 into all three engines.
        const auto expected = renderInCalls(*fresh, probe, { 64, 700 });
        const auto afterReset = renderInCalls(*used, probe, { 64, 700 });
        const auto withoutReset = renderInCalls(*notReset, probe, { 64, 700 });
        for (std::size_t e = 0; e < numEars; ++e)
            for (std::size_t t = 0; t < expected[e].size(); ++t)
                ASSERT_EQ(afterReset[e][t], expected[e][t]) << label << " ear " << e << " sample " << t;
        // Without this check the test would pass even if the noise had left no trace in the
        // engine.
        EXPECT_NE(withoutReset[0], expected[0]) << label << ": the noise must still be queued without a reset";
        EXPECT_EQ(used->activePartitions(), filters.partitions) << label << ": the filters stay";
    }
}

// Two choices are made before any block plays. Only the last one should take over, cross-fading
// from the filter that was already playing, and the first choice must never sound.
TEST(BinauralEngineCrossFade, ChoicesBeforeTheCrossFadeLeaveThePlayingFiltersAlone)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    engine->useFilters(builtinSpectra(2, 48000));
    engine->useFilters(builtinSpectra(1, 96000));

    // An impulse on Y in the block that cross-fades: the right ear fades from the filter that
    // played before the choices to the last one chosen.
    BFormat impulse = silentBFormat(2 * partitionSize);
    impulse[2][0] = 1.0f;
    const auto out = renderInCalls(*engine, impulse, { partitionSize });
    // Ear 1 and channel 2 (Y), taken from the same tables the two spectra were built from.
    const float* playing = builtinTable(0, 44100).filter(1, 2);
    const float* chosen = builtinTable(1, 96000).filter(1, 2);
    for (int j = 0; j < partitionSize; ++j)
    {
        const double fade = static_cast<double>(j) / partitionSize;
        ASSERT_NEAR(out[1][static_cast<std::size_t>(latencySamples + j)], (1.0 - fade) * playing[j] + fade * chosen[j], 1e-6)
            << "tap " << j;
    }
}

// Asking again for the filters playing (a host restoring the same state) changes nothing: a
// switch would start them afresh and drop their tail for a block. Asking for them while
// another choice is pending withdraws that choice.
TEST(BinauralEngineCrossFade, ThePlayingFiltersChosenAgainPlayOnUntouched)
{
    const BFormat before = randomBFormat(6 * partitionSize), after = randomBFormat(6 * partitionSize);
    auto untouched = makeEngine();
    untouched->useFilters(threePartitionSpectra());
    renderInCalls(*untouched, before, { 256 });
    const auto expected = renderInCalls(*untouched, after, { 256 });

    // The first scenario chooses the playing filters again directly; the second does so after
    // making another choice that is still pending.
    const std::vector<std::pair<const char*, const FilterSpectra*>> pendingFirst {
        { "chosen again", nullptr }, { "chosen again after another", &fourMeasurementSpectra(onePartitionLength) } };
    for (const auto& [label, other] : pendingFirst)
    {
        auto engine = makeEngine();
        engine->useFilters(threePartitionSpectra());
        renderInCalls(*engine, before, { 256 });
        if (other != nullptr)
            engine->useFilters(*other);
        engine->useFilters(threePartitionSpectra());
        EXPECT_FALSE(engine->hasPendingFilters()) << label;
        if (other != nullptr)
        {
            // After being withdrawn, the other set must no longer be held by the engine.
            EXPECT_FALSE(engine->isUsing(*other)) << label << ": the withdrawn filters are free";
        }
        EXPECT_EQ(renderInCalls(*engine, after, { 256 }), expected) << label;
    }
}
