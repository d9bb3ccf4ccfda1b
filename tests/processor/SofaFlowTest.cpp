#include "ProcessorHarness.h"

#include "hrtf/SofaReader.h"
#include "processor/HrtfStatusText.h"

#include <gtest/gtest.h>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
const juce::String sofaFile = VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa";

/** The first partition of the left W filter that an engine builds from `source`. */
std::vector<float> leftWSpectrum(const BinauralEngine& engine)
{
    const auto s = engine.activeFilter(0, 0, 0);
    std::vector<float> v(s.re, s.re + numBins);
    v.insert(v.end(), s.im, s.im + numBins);
    return v;
}

std::vector<float> filtersAfterCrossFade(BinauralEngine& engine)
{
    std::vector<float> silence(partitionSize), left(partitionSize), right(partitionSize);
    const float* in[] = { silence.data(), silence.data(), silence.data(), silence.data() };
    float* out[] = { left.data(), right.data() };
    engine.render(in, out, numAmbiChannels, partitionSize);
    return leftWSpectrum(engine);
}

std::vector<float> expectedFromSofa()
{
    HrirSet set;
    EXPECT_EQ(SofaReader::load(sofaFile.toRawUTF8(), set), SofaLoadResult::ok);
    auto engine = std::make_unique<BinauralEngine>();
    engine->rebuildFilters(set);
    return filtersAfterCrossFade(*engine);
}

std::vector<float> expectedFromTable(int preset, int rate)
{
    auto engine = std::make_unique<BinauralEngine>();
    engine->defaultHrtf().select(preset, rate);
    engine->rebuildFilters();
    return filtersAfterCrossFade(*engine);
}

void runBlock(LumethAudioProcessor& processor)
{
    processBlock(processor, silentBlock(512));
}
} // namespace

TEST(SofaFlow, DropValidFileThenInvalidThenClear)
{
    auto processor = makeProcessor(2, 44100.0);
    runBlock(*processor);

    // A valid 48 kHz file at a 44.1 kHz host rate: used unresampled.
    EXPECT_EQ(processor->loadSofa(sofaFile), 0);
    processor->setHrirType(1);
    runBlock(*processor);
    EXPECT_EQ(leftWSpectrum(processor->getEngine()), expectedFromSofa());
    EXPECT_EQ(hrtfStatusText(*processor), "SOFA DRAG-AND-DROP ZONE\n\nSOFA loaded: " + sofaFile
                                               + "\n\nSampling freq: 48000 Hz\n\nFilter size: 512 samples\n\n");

    // Preset and rate changes keep the SOFA set in use; the built-in buffer follows them.
    processor->setDefaultFilterType(1);
    processor->prepareToPlay(96000.0, 512);
    runBlock(*processor);
    EXPECT_EQ(leftWSpectrum(processor->getEngine()), expectedFromSofa());
    EXPECT_EQ(processor->getEngine().defaultHrtf().filter(0, 0)[40], builtinHrtfTables[1][3][40]);

    // An unreadable file: the built-in HRTF is used and the path is kept for the warning.
    const juce::String bad = VORLAN_TEST_DATA_DIR "/README.md";
    EXPECT_EQ(processor->loadSofa(bad), -1);
    processor->setHrirType(1);
    runBlock(*processor);
    EXPECT_FALSE(processor->isSofaLoaded());
    EXPECT_EQ(processor->getSofaPath(), bad);
    EXPECT_EQ(leftWSpectrum(processor->getEngine()), expectedFromTable(1, 96000));
    EXPECT_EQ(hrtfStatusText(*processor),
              "SOFA DRAG-AND-DROP ZONE\n\nWarning ! \n\n Could not load " + bad + "\n\nUsing default HRTF instead\n\n");

    // Clear: back to the built-in HRTF with an empty path.
    EXPECT_EQ(processor->loadSofa({}), -1);
    processor->setHrirType(0);
    runBlock(*processor);
    EXPECT_EQ(processor->getSofaPath(), "");
    EXPECT_EQ(leftWSpectrum(processor->getEngine()), expectedFromTable(1, 96000));
    EXPECT_EQ(hrtfStatusText(*processor), "SOFA DRAG-AND-DROP ZONE\n\nUsing default HRTF\n\nDrag-and-drop SOFA file here");
}

TEST(SofaFlow, RateChangeSwitchesTheBuiltinBand)
{
    auto processor = makeProcessor(2, 44100.0);
    runBlock(*processor);
    EXPECT_EQ(leftWSpectrum(processor->getEngine()), expectedFromTable(0, 44100));
    processor->prepareToPlay(96000.0, 512);
    runBlock(*processor);
    EXPECT_EQ(leftWSpectrum(processor->getEngine()), expectedFromTable(0, 96000));
}

TEST(SofaFlow, RestoredStateRebuildsFromTheFileAtTheNextBlock)
{
    auto source = makeProcessor();
    ASSERT_EQ(source->loadSofa(sofaFile), 0);
    source->setHrirType(1);
    juce::MemoryBlock state;
    source->getStateInformation(state);

    auto restored = makeProcessor();
    runBlock(*restored);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(restored->isSofaLoaded());
    EXPECT_NE(leftWSpectrum(restored->getEngine()), expectedFromSofa()) << "nothing changes before the next block";
    runBlock(*restored);
    EXPECT_EQ(leftWSpectrum(restored->getEngine()), expectedFromSofa());
}
