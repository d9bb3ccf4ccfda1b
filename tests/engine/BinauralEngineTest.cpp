#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
/** The filters a fresh engine starts with. */
FilterSet initialFilters()
{
    FilterSet f;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
        {
            const float* taps = builtinTable(0, 44100).filter(e, c);
            f[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)].assign(taps, taps + partitionSize);
        }
    return f;
}

// Four measurements holding the W, X, Y, Z filters themselves, 1500 taps: three partitions.
constexpr int threePartitionLength = 1500;

float fourMeasurementTap(int measurement, int ear, int i)
{
    return 0.3f * std::sin(0.05f * static_cast<float>(i * (measurement + 1) + ear * 7))
           * std::exp(-0.003f * static_cast<float>(i));
}

const FilterSpectra& threePartitionSpectra()
{
    static const auto spectra = HrirSetDecoder::decode(
        makeHrirSet({ { 0, 0 }, { 90, 0 }, { 180, 0 }, { 270, 0 } }, threePartitionLength, fourMeasurementTap));
    return *spectra;
}

FilterSet threePartitionFilters()
{
    FilterSet f;
    for (int e = 0; e < numEars; ++e)
        for (int c = 0; c < numAmbiChannels; ++c)
            for (int i = 0; i < threePartitionLength; ++i)
                f[static_cast<std::size_t>(e)][static_cast<std::size_t>(c)].push_back(fourMeasurementTap(c, e, i));
    return f;
}

BFormat randomBFormat(int numSamples)
{
    BFormat b;
    for (unsigned c = 0; c < numAmbiChannels; ++c)
        b[c] = randomSignal(100 + c, numSamples);
    return b;
}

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

    for (const bool threePartitions : { false, true })
    {
        const FilterSet filters = threePartitions ? threePartitionFilters() : initialFilters();
        const auto reference = directBinauralReference(input, filters);

        for (const auto& pattern : callPatterns)
        {
            auto engine = makeEngine();
            if (threePartitions)
                engine->useFilters(threePartitionSpectra());
            settleOnSilence(*engine);
            ASSERT_EQ(engine->activePartitions(), threePartitions ? 3 : 1);

            const auto out = renderInCalls(*engine, input, pattern.sizes);
            expectMatchesReference(out, reference, std::string("P=") + (threePartitions ? "3" : "1")
                                                       + " calls of " + pattern.name);
        }
    }
}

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
    EXPECT_EQ(engine->framePosition(), twin->framePosition());
    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t i = 0; i < maxBlockSamples; ++i)
            ASSERT_EQ(out[e][i], twinOut[e][i]) << "ear " << e << " sample " << i;
}

TEST(BinauralEngineRender, PartialBlockOnlyCollectsSamples)
{
    auto fresh = makeEngine();
    renderInCalls(*fresh, randomBFormat(300), { 300 });
    ASSERT_EQ(fresh->framePosition(), 300);
    renderInCalls(*fresh, randomBFormat(100), { 100 });
    EXPECT_EQ(fresh->framePosition(), 400);
    EXPECT_EQ(fresh->historyPosition(), 0);
}

TEST(BinauralEngineRender, ZeroChannelsConsumesSamplesAndOutputsSilence)
{
    auto engine = makeEngine();
    const BFormat input = randomBFormat(3000);
    const auto out = renderInCalls(*engine, input, { 700 }, 0);
    EXPECT_EQ(engine->framePosition(), 3000 % partitionSize);
    for (std::size_t e = 0; e < numEars; ++e)
        for (std::size_t t = 0; t < out[e].size(); ++t)
            ASSERT_EQ(out[e][t], 0.0f) << "ear " << e << " sample " << t;
}

TEST(BinauralEngineCrossFade, FadesFromOldToNewFiltersAndHandsOverTheHistory)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    const FilterSet oldFilters = initialFilters();
    const FilterSet newFilters = threePartitionFilters();
    engine->useFilters(threePartitionSpectra());
    ASSERT_TRUE(engine->hasPendingFilters());
    ASSERT_EQ(engine->activePartitions(), 1);

    BFormat firstBlock = silentBFormat(partitionSize);
    firstBlock[0][0] = 1.0f;
    const auto head = renderInCalls(*engine, firstBlock, { partitionSize });
    EXPECT_FALSE(engine->hasPendingFilters());
    EXPECT_EQ(engine->activePartitions(), 3);
    EXPECT_EQ(engine->historyPosition(), 1);

    const auto rest = renderInCalls(*engine, silentBFormat(3 * partitionSize), { partitionSize });
    for (std::size_t e = 0; e < numEars; ++e)
    {
        for (std::size_t j = 0; j < partitionSize; ++j)
        {
            ASSERT_EQ(head[e][j], 0.0f);
            const double fade = static_cast<double>(j) / partitionSize;
            const double expected = (1.0 - fade) * oldFilters[e][0][j] + fade * newFilters[e][0][j];
            ASSERT_NEAR(rest[e][j], expected, 1e-6) << "cross-fade ear " << e << " sample " << j;
        }
        // After the fade the new filters play in full, partition by partition.
        for (std::size_t j = partitionSize; j < 3 * partitionSize; ++j)
        {
            const double expected = j < static_cast<std::size_t>(threePartitionLength) ? newFilters[e][0][j] : 0.0;
            ASSERT_NEAR(rest[e][j], expected, 1e-6) << "new filter ear " << e << " tap " << j;
        }
    }
}

TEST(BinauralEngineRotation, SetsTheMatrixOfYawPitchRollAndWidth)
{
    auto engine = makeEngine();
    const auto expectRows = [&](const std::array<float, 9>& expected, const char* label) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(engine->rotationTarget(r, c), expected[static_cast<std::size_t>(r * 3 + c)], 1e-6)
                    << label << " row " << r << " column " << c;
    };

    expectRows({ 1, 0, 0, 0, 1, 0, 0, 0, 1 }, "identity");
    EXPECT_EQ(engine->rotationCurrent(0, 0), 0.0f) << "X, Y, Z fade in from silence";

    engine->setYaw(0.25f);
    expectRows({ 0, -1, 0, 1, 0, 0, 0, 0, 1 }, "yaw a quarter turn");

    engine->setYaw(0.0f);
    engine->setPitch(0.25f);
    expectRows({ 0, 0, 1, 0, 1, 0, -1, 0, 0 }, "pitch a quarter turn");

    engine->setPitch(0.0f);
    engine->setRoll(0.25f);
    expectRows({ 1, 0, 0, 0, 0, -1, 0, 1, 0 }, "roll a quarter turn");

    engine->setRoll(0.0f);
    engine->setWidth(0.0f);
    expectRows({ 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "width 0");
    EXPECT_FLOAT_EQ(engine->wGainTarget(), 1.4142f);
    engine->setWidth(1.0f);
    EXPECT_FLOAT_EQ(engine->wGainTarget(), 1.0f);
}

TEST(BinauralEngineRotation, AppliedMatrixMovesExponentiallyThenSnaps)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    ASSERT_EQ(engine->rotationCurrent(0, 0), 1.0f);

    engine->setYaw(0.25f);
    renderInCalls(*engine, silentBFormat(200), { 200 });
    EXPECT_NEAR(engine->rotationCurrent(1, 0), 1.0 - std::pow(0.995, 200), 1e-3);
    EXPECT_NEAR(engine->rotationCurrent(0, 0), std::pow(0.995, 200), 1e-3);

    renderInCalls(*engine, silentBFormat(4000), { 4000 });
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(engine->rotationCurrent(r, c), engine->rotationTarget(r, c)) << r << "," << c;
}

TEST(BinauralEngineRotation, WidthZeroLeavesOnlyWWithRaisedGain)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    engine->setWidth(0.0f);
    settleOnSilence(*engine);
    EXPECT_NEAR(engine->wGainCurrent(), 1.4142f, 2e-5);

    // X, Y, Z alone now produce nothing.
    BFormat input = randomBFormat(4 * partitionSize);
    input[0].assign(input[0].size(), 0.0f);
    const auto out = renderInCalls(*engine, input, { 256 });
    for (std::size_t e = 0; e < numEars; ++e)
        for (float v : out[e])
            ASSERT_EQ(v, 0.0f);
}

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

    for (const bool threePartitions : { false, true })
    {
        const std::string label = threePartitions ? "P=3" : "P=1";
        const auto prepared = [&] {
            auto engine = makeEngine();
            if (threePartitions)
                engine->useFilters(threePartitionSpectra());
            settle(*engine);
            return engine;
        };
        auto fresh = prepared();
        auto used = prepared();
        auto notReset = prepared();
        renderInCalls(*used, noise, { 100 });
        renderInCalls(*notReset, noise, { 100 });
        used->reset();

        const auto expected = renderInCalls(*fresh, probe, { 64, 700 });
        const auto afterReset = renderInCalls(*used, probe, { 64, 700 });
        const auto withoutReset = renderInCalls(*notReset, probe, { 64, 700 });
        for (std::size_t e = 0; e < numEars; ++e)
            for (std::size_t t = 0; t < expected[e].size(); ++t)
                ASSERT_EQ(afterReset[e][t], expected[e][t]) << label << " ear " << e << " sample " << t;
        EXPECT_NE(withoutReset[0], expected[0]) << label << ": the noise must still be queued without a reset";
        EXPECT_EQ(used->framePosition(), fresh->framePosition()) << label;
        EXPECT_EQ(used->activePartitions(), threePartitions ? 3 : 1) << label << ": the filters stay";
    }
}

TEST(BinauralEngineCrossFade, BuiltinRebuildsBeforeTheCrossFadeLeaveThePlayingFiltersAlone)
{
    auto engine = makeEngine();
    settleOnSilence(*engine);
    const auto playing = tapsOfSpectrum(engine->activeFilter(1, 2, 0));

    engine->rebuildFilters(builtinTable(2, 48000));
    engine->rebuildFilters(builtinTable(1, 96000));
    EXPECT_EQ(tapsOfSpectrum(engine->activeFilter(1, 2, 0)), playing);

    renderInCalls(*engine, silentBFormat(partitionSize), { partitionSize });
    const float* chosen = builtinTable(1, 96000).filter(1, 2);
    const auto active = tapsOfSpectrum(engine->activeFilter(1, 2, 0));
    for (std::size_t i = 0; i < active.size(); ++i)
        ASSERT_NEAR(active[i], chosen[i], 1e-6) << "the last rebuild wins, tap " << i;
}
