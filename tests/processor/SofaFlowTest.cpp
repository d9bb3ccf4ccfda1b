/*
 * Drives a processor through SOFA loads that succeed, fail or are cleared, and checks what it
 * plays against engines built straight from the same file or from the built-in tables. The
 * reference side goes file → `SofaReader::load` → `resampleHrirSet` → `SofaFilterDesign::prepare`
 * → engine, or built-in spectra → engine; `engineImpulseResponse` then takes an impulse response
 * from either. `playsAsExpected` takes the processor's response to the same impulse and compares
 * the two. Filter changes take effect at the next processed block, so most tests call `runBlock`
 * after `loadSofa` and `setHrirType` before checking anything.
 */
#include "ProcessorHarness.h"

#include "hrtf/HrirResampler.h"
#include "hrtf/SofaFilterDesign.h"
#include "hrtf/SofaReader.h"
#include "editor/HrtfStatusText.h"
#include "support/EngineHarness.h"
#include "support/SofaFixture.h"

#include <gtest/gtest.h>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// The status texts below show this file is sampled at 48 kHz. A 44.1 or 96 kHz host resamples it;
// a 48 kHz host plays it as stored.
const juce::String sofaFile = VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa";

/** What an engine plays, after its latency, for an impulse on W: both ears, 1024 samples. */
juce::AudioBuffer<float> engineImpulseResponse(BinauralEngine& engine)
{
    // Only the first 1024 samples after the latency are kept and compared.
    constexpr int length = 1024;
    // These buffers are one partition long. They are used only to push silence through until the
    // engine settles.
    std::vector<float> silence(partitionSize), left(partitionSize), right(partitionSize);
    const float* quiet[] = { silence.data(), silence.data(), silence.data(), silence.data() };
    float* out[] = { left.data(), right.data() };
    for (int block = 0; block < 32; ++block)  // completes the cross-fade and settles the gains
        engine.render(quiet, out, numAmbiChannels, partitionSize);
    // The reset comes after the settling renders, so the impulse run starts from a reset engine
    // rather than from the state left by the silent blocks.
    engine.reset();

    // The impulse buffer is the latency plus the kept length. Dropping the first `latencySamples`
    // samples then leaves exactly 1024 samples of response.
    std::vector<float> impulse(latencySamples + length), l(impulse.size()), r(impulse.size());
    impulse[0] = 1.0f;
    std::vector<float> zeros(impulse.size());
    const float* in[] = { impulse.data(), zeros.data(), zeros.data(), zeros.data() };
    float* ears[] = { l.data(), r.data() };
    // The whole impulse goes through in a single render call of `latencySamples + 1024` samples.
    engine.render(in, ears, numAmbiChannels, static_cast<int>(impulse.size()));
    juce::AudioBuffer<float> response(2, length);
    response.copyFrom(0, 0, l.data() + latencySamples, length);
    response.copyFrom(1, 0, r.data() + latencySamples, length);
    return response;
}

/** The file's set as it plays at a host rate: resampled from the file each time. */
juce::AudioBuffer<float> expectedFromSofa(int hostRateHz, SofaDecoder decoder = SofaDecoder::design)
{
    HrirSet set;
    // The set is read from the file on every call, so each expectation rebuilds from the file's
    // own responses at the requested host rate.
    EXPECT_EQ(SofaReader::load(sofaFile.toRawUTF8(), set), SofaLoadResult::ok);
    // `resampleHrirSet` returns an optional; an empty result is recorded as a test failure.
    const auto playable = resampleHrirSet(set, hostRateHz);
    EXPECT_TRUE(playable.has_value());
    // The design gets the resampled set, the file's own rate and the chosen decoder. The decoder
    // defaults to `design`, which is what a processor uses until told otherwise.
    const SofaFilters prepared = SofaFilterDesign::prepare(*playable, set.sampleRate, decoder);
    auto engine = makeEngine();
    engine->useFilters(*prepared.filters);
    return engineImpulseResponse(*engine);
}

// The built-in reference for a preset index at a rate, played through the same impulse path as the
// SOFA references.
juce::AudioBuffer<float> expectedFromTable(int preset, int rate)
{
    auto engine = makeEngine();
    engine->useFilters(builtinSpectra(preset, rate));
    return engineImpulseResponse(*engine);
}

/** Whether the processor, fed FuMa, plays what the expected filters play. */
bool playsAsExpected(LumethAudioProcessor& processor, const juce::AudioBuffer<float>& expected)
{
    // Input config 0 is the FuMa input. `impulseResponse` feeds its impulse on channel 0, matching
    // the W-only impulse of `engineImpulseResponse`.
    processor.setInputConfig(0);
    settle(processor);
    // A relative difference below 1e-4 counts as the same filters. Two different sets differ far
    // more; the Cartesian test requires more than 0.1 between a SOFA set and the built-in one.
    return relativeDifference(impulseResponse(processor, 0), expected) < 1e-4f;
}

// One silent 512-sample block. This is the point at which a pending HRTF rebuild or a finished
// request is taken up.
void runBlock(LumethAudioProcessor& processor)
{
    processBlock(processor, silentBlock(512));
}
} // namespace

TEST(SofaFlow, DropValidFileThenInvalidThenClear)
{
    // The host runs at 44.1 kHz while the file is at 48 kHz, so the first load must resample.
    auto processor = makeProcessor(2, 44100.0);
    runBlock(*processor);

    // A valid 48 kHz file at a 44.1 kHz host rate: resampled to the host's rate.
    EXPECT_EQ(processor->loadSofa(sofaFile), 0);
    // HRIR type 1 selects the SOFA set; type 0 selects the built-in tables.
    processor->setHrirType(1);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(44100)));
    // 471 is the file's 512 taps scaled to 44.1 kHz: 512 × 44100 / 48000 = 470.4, shown as 471.
    EXPECT_EQ(hrtfStatusText(*processor), "SOFA DRAG-AND-DROP ZONE\n\nSOFA loaded: " + sofaFile
                                               + "\n\nSampling freq: 48000 Hz, resampled to 44100 Hz\n\n"
                                                 "Filter size: 471 samples\n\n");

    // Preset and rate changes keep the SOFA set in use, resampled again from the file's own
    // responses; the built-in buffer follows them.
    processor->setDefaultFilterType(1);
    // Each rate change must rebuild from the file, not from the previously resampled set, so the
    // result matches `expectedFromSofa` at the new rate.
    processor->prepareToPlay(96000.0, 512);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(96000)));
    processor->prepareToPlay(48000.0, 512);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(48000)));
    EXPECT_EQ(hrtfStatusText(*processor), "SOFA DRAG-AND-DROP ZONE\n\nSOFA loaded: " + sofaFile
                                               + "\n\nSampling freq: 48000 Hz\n\nFilter size: 512 samples\n\n");
    // The test returns to 96 kHz so the failed load below falls back to preset 1 at 96 kHz.
    processor->prepareToPlay(96000.0, 512);
    runBlock(*processor);

    // An unreadable file: the built-in HRTF is used and the path is kept for the warning.
    const juce::String bad = VORLAN_TEST_DATA_DIR "/README.md";
    // The load fails, but the path is still stored, as checked two lines on, so the warning can
    // name it.
    EXPECT_EQ(processor->loadSofa(bad), -1);
    processor->setHrirType(1);
    runBlock(*processor);
    EXPECT_FALSE(processor->isSofaLoaded());
    EXPECT_EQ(processor->getSofaPath(), bad);
    // Preset 1 and 96 kHz still hold from `setDefaultFilterType(1)` and the last `prepareToPlay`.
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromTable(1, 96000)));
    EXPECT_EQ(hrtfStatusText(*processor),
              "SOFA DRAG-AND-DROP ZONE\n\nWarning ! \n\n Could not load " + bad
                  + "\n The file is missing or not a SOFA file\n\nUsing default HRTF instead\n\n");

    // Clear: back to the built-in HRTF with an empty path.
    EXPECT_EQ(processor->loadSofa({}), -1);
    // After Clear, both the path and the HRIR type return to their built-in values.
    processor->setHrirType(0);
    runBlock(*processor);
    EXPECT_EQ(processor->getSofaPath(), "");
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromTable(1, 96000)));
    EXPECT_EQ(hrtfStatusText(*processor), "SOFA DRAG-AND-DROP ZONE\n\nUsing default HRTF\n\nDrag-and-drop SOFA file here");
}

// A drop, Clear and the choice of decoding in the window run on a thread of their own, one after
// another: the window goes on meanwhile, and the last request is what plays.
TEST(SofaFlow, TheWindowsRequestsRunElsewhereInTheOrderMade)
{
    auto processor = makeProcessor(2, 48000.0);
    // Polls every 5 ms for up to 60 s until the request thread is idle. It then runs a block so
    // the finished request takes effect.
    const auto finish = [&] {
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (processor->isSofaRequestPending() && juce::Time::getMillisecondCounter() < giveUp)
            juce::Thread::sleep(5);
        ASSERT_FALSE(processor->isSofaRequestPending());
        runBlock(*processor);
    };

    // Three requests are queued at once: a file that cannot be read, a valid file, then a decoder
    // choice. Only the end state of all three, run in order, is checked.
    processor->requestSofa(VORLAN_TEST_DATA_DIR "/README.md");
    processor->requestSofa(sofaFile);
    processor->requestSofaDecoder(SofaDecoder::loudspeakers);
    // This holds right after queuing, which shows the requests return before the set is prepared.
    EXPECT_TRUE(processor->isSofaRequestPending()) << "the caller does not wait for the set";
    finish();
    EXPECT_EQ(processor->getSofaPath(), sofaFile);
    EXPECT_EQ(processor->getHrirType(), 1);
    EXPECT_EQ(processor->getSofaDecoding(), SofaDecoding::loudspeakers);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(48000, SofaDecoder::loudspeakers)));

    // A request with an empty path is Clear. It resets the path and returns to the built-in preset
    // 0.
    processor->requestSofa({});
    finish();
    EXPECT_EQ(processor->getSofaPath(), "");
    EXPECT_EQ(processor->getHrirType(), 0);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromTable(0, 48000)));
}

TEST(SofaFlow, TheLoudspeakerDecodingStaysSelectable)
{
    auto processor = makeProcessor(2, 48000.0);
    ASSERT_EQ(processor->loadSofa(sofaFile), 0);
    processor->setHrirType(1);
    runBlock(*processor);
    // With no decoder chosen, a fresh SOFA load plays the designed decoding.
    EXPECT_EQ(processor->getSofaDecoding(), SofaDecoding::designed);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(48000)));

    // Changing the decoder only marks a rebuild; the next block performs it.
    processor->setSofaDecoder(SofaDecoder::loudspeakers);
    EXPECT_TRUE(processor->isHrtfRebuildPending());
    runBlock(*processor);
    EXPECT_EQ(processor->getSofaDecoding(), SofaDecoding::loudspeakers);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(48000, SofaDecoder::loudspeakers)));

    // The choice holds for the next file and the next rate.
    ASSERT_EQ(processor->loadSofa(sofaFile), 0);
    processor->prepareToPlay(96000.0, 512);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(96000, SofaDecoder::loudspeakers)));
    // A project that chose the loudspeakers restores them, before its set is prepared.
    const auto decoderElement = [](const juce::MemoryBlock& state) {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        const auto* element = xml->getChildByName("SofaDecoder");
        return element != nullptr ? element->getAllSubText() : juce::String("(none)");
    };
    juce::MemoryBlock withLoudspeakers;
    processor->getStateInformation(withLoudspeakers);
    EXPECT_EQ(decoderElement(withLoudspeakers), "loudspeakers");
    auto reopened = makeProcessor(2, 96000.0);
    // `restoreState` reports the names of any elements it could not use. An empty list means
    // everything restored.
    const auto restored = reopened->restoreState(withLoudspeakers.getData(), static_cast<int>(withLoudspeakers.getSize()));
    EXPECT_TRUE(restored.dropped.isEmpty()) << restored.dropped.joinIntoString(", ");
    EXPECT_EQ(reopened->getSofaDecoder(), SofaDecoder::loudspeakers);
    runBlock(*reopened);
    EXPECT_TRUE(playsAsExpected(*reopened, expectedFromSofa(96000, SofaDecoder::loudspeakers)));

    processor->setSofaDecoder(SofaDecoder::design);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(96000)));
    juce::MemoryBlock withDesign;
    processor->getStateInformation(withDesign);
    EXPECT_EQ(decoderElement(withDesign), "(none)") << "written only when the loudspeakers are chosen";
    // `reopened` was set to loudspeakers above, so this checks that a state without the element
    // switches it back to design.
    reopened->setStateInformation(withDesign.getData(), static_cast<int>(withDesign.getSize()));
    EXPECT_EQ(reopened->getSofaDecoder(), SofaDecoder::design) << "a state without the element chose the design";
}

TEST(SofaFlow, RateChangeSwitchesTheBuiltinBand)
{
    auto processor = makeProcessor(2, 44100.0);
    runBlock(*processor);
    // Built-in preset 0 is expected at each rate, so a rate change must pick the table for the new
    // rate band.
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromTable(0, 44100)));
    processor->prepareToPlay(96000.0, 512);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromTable(0, 96000)));
}

TEST(SofaFlow, RestoredStateRebuildsFromTheFileAtTheNextBlock)
{
    auto source = makeProcessor();
    ASSERT_EQ(source->loadSofa(sofaFile), 0);
    source->setHrirType(1);
    juce::MemoryBlock state;
    // State is saved from a processor that never ran a block.
    source->getStateInformation(state);

    auto restored = makeProcessor();
    runBlock(*restored);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(restored->isSofaLoaded());
    // Restoring marks the SOFA set as loaded at once; the filters themselves wait for the next
    // block.
    EXPECT_TRUE(restored->isHrtfRebuildPending()) << "the filters change at the next block, on the audio thread";
    runBlock(*restored);
    EXPECT_TRUE(playsAsExpected(*restored, expectedFromSofa(48000)));
}

TEST(SofaFlow, AFileThatCrashesTheReaderIsRefusedLikeAnyUnreadableFile)
{
    auto processor = makeProcessor(2, 44100.0);
    ASSERT_EQ(processor->loadSofa(sofaFile), 0);
    processor->setHrirType(1);
    runBlock(*processor);

    // netCDF/HDF5 crash on this file: only the reader program goes down with it.
    const juce::String damaged = VORLAN_DAMAGED_SOFA_DIR "/hdf5-segfault-reading-attribute.sofa";
    // A reader crash surfaces as an ordinary failed load (-1). The processor keeps working, as the
    // later reload shows.
    EXPECT_EQ(processor->loadSofa(damaged), -1);
    processor->setHrirType(1);
    runBlock(*processor);
    // The reader dies; under ThreadSanitizer its crash handling hangs and it is stopped instead.
    const auto result = processor->getSofaLoadResult();
    // Either result is accepted: the reader failed, or it timed out and was stopped.
    EXPECT_TRUE(result == SofaLoadResult::readerFailed || result == SofaLoadResult::readerTimedOut) << static_cast<int>(result);
    EXPECT_FALSE(processor->isSofaLoaded());
    // No preset was chosen here, so the fallback is preset 0 at the 44.1 kHz host rate.
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromTable(0, 44100)));
    EXPECT_EQ(hrtfStatusText(*processor),
              "SOFA DRAG-AND-DROP ZONE\n\nWarning ! \n\n Could not load " + damaged
                  + "\n The file is damaged\n\nUsing default HRTF instead\n\n");

    ASSERT_EQ(processor->loadSofa(sofaFile), 0);
    processor->setHrirType(1);
    runBlock(*processor);
    EXPECT_TRUE(playsAsExpected(*processor, expectedFromSofa(44100))) << "loading goes on working";
}

// Hosts that stop rendering at the end of the material keep this much more, or they cut the
// filters' decay.
TEST(SofaFlow, TheTailIsTheLengthOfTheFiltersInUse)
{
    // The built-in filters last the design's length in seconds at every rate, resampled ones too.
    for (const int rate : { 48000, 192000, 32000 })
    {
        auto atRate = makeProcessor(2, rate);
        runBlock(*atRate);
        const double tail = atRate->getTailLengthSeconds();
        // The tail must be at least the design's filter length and less than one more partition.
        // The check is repeated at 48, 192 and 32 kHz.
        EXPECT_GE(tail, DecoderDesign::filterSeconds) << rate << " Hz";
        EXPECT_LT(tail, DecoderDesign::filterSeconds + static_cast<double>(partitionSize) / rate) << rate << " Hz";
        // Only when the rate is exactly a band table's rate can the tail be checked against the
        // stored table length in samples.
        if (rate == bandTableRatesHz[rateBandForSampleRate(rate)])
        {
            EXPECT_DOUBLE_EQ(tail * rate, builtinHrtfTable(0, rate).length) << rate << " Hz: the stored table";
        }
    }

    auto processor = makeProcessor(2, 48000.0);
    runBlock(*processor);
    // The built-in tail is the preset 0 table length divided by 48000.
    const double builtinTail = static_cast<double>(builtinHrtfTable(0, 48000).length) / 48000.0;
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), builtinTail) << "the built-in filters";

    ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa"), 0);
    processor->setHrirType(1);
    runBlock(*processor);
    const double tailSamples = processor->getTailLengthSeconds() * 48000.0;
    // The SOFA tail, in samples, lies between the set's IR length and that length plus one
    // partition.
    EXPECT_GE(tailSamples, processor->getSofaIrLength()) << "512 taps at 44.1 kHz, resampled";
    EXPECT_LT(tailSamples, processor->getSofaIrLength() + partitionSize);

    processor->setHrirType(0);
    runBlock(*processor);
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), builtinTail) << "back to the built-in filters";
}

// A project keeps its SOFA set: opened where the file is gone, or where another set now lies at
// its path, it plays the set it was saved with and says so.
TEST(SofaFlow, AProjectPlaysItsOwnCopyWhereTheFileIsGoneOrChanged)
{
    // The temp file's name is used for a new directory, so the copied set can be overwritten or
    // deleted without touching the test data.
    const auto folder = juce::File::createTempFile("vorlan-kept-set");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("listener.sofa");
    ASSERT_TRUE(juce::File(sofaFile).copyFileTo(file));
    juce::MemoryBlock state;
    {
        auto source = makeProcessor();
        ASSERT_EQ(source->loadSofa(file.getFullPathName()), 0);
        source->setHrirType(1);
        source->getStateInformation(state);
    }
    const auto restoreAndCheck = [&](const char* situation, bool fromProject) {
        auto restored = makeProcessor();
        const auto result = restored->restoreState(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_TRUE(result.dropped.isEmpty()) << situation << ": " << result.dropped.joinIntoString(", ");
        EXPECT_TRUE(restored->isSofaLoaded()) << situation;
        EXPECT_EQ(restored->isSofaSetFromProject(), fromProject) << situation;
        EXPECT_EQ(restored->getSofaPath(), file.getFullPathName()) << situation << ": the path is kept for the next save";
        runBlock(*restored);
        // All three situations must play the original set, because `expectedFromSofa` always reads
        // the original test file.
        EXPECT_TRUE(playsAsExpected(*restored, expectedFromSofa(48000))) << situation;
        EXPECT_TRUE(hrtfStatusText(*restored)->contains(fromProject ? "kept in the project" : "SOFA loaded:")) << situation;
    };

    // In turn: the same file at the path, a different set copied over it, then no file. Only the
    // first plays from disk.
    restoreAndCheck("the file as it was", false);
    ASSERT_TRUE(juce::File(VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa").copyFileTo(file));
    restoreAndCheck("another set at the path", true);
    ASSERT_TRUE(file.deleteFile());
    restoreAndCheck("the file deleted", true);
    folder.deleteRecursively();
}

TEST(SofaFlow, ADamagedKeptSetIsDroppedAndTheRestRestores)
{
    // The `SofaSet` text here is not a valid set. It sits between well-formed elements to check
    // that restoring carries on past it.
    const juce::String xml = "<Root><Gain>0.8</Gain><SofaPresetName>/nonexistent/listener.sofa</SofaPresetName>"
                             "<idxHrirType>1</idxHrirType><SofaSet>bm90IGEgc2V0</SofaSet><Width>0.5</Width></Root>";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), block);

    auto restored = makeProcessor();
    const auto result = restored->restoreState(block.getData(), static_cast<int>(block.getSize()));
    // Both the path and the damaged set are dropped; the gain and width elements are not.
    EXPECT_EQ(result.dropped, juce::StringArray({ "SofaPresetName", "SofaSet" }));
    EXPECT_FALSE(restored->isSofaLoaded());
    EXPECT_EQ(restored->parameterModel().get(gainIndex), 0.8f);
    EXPECT_EQ(restored->parameterModel().get(widthIndex), 0.5f) << "elements after the damaged one still restore";
    // Gain and width are put back to their defaults, so the response compared with the built-in
    // table is not scaled or widened.
    restored->parameterModel().set(gainIndex, parameterTable[gainIndex].defaultValue);
    restored->parameterModel().set(widthIndex, parameterTable[widthIndex].defaultValue);
    runBlock(*restored);
    EXPECT_TRUE(playsAsExpected(*restored, expectedFromTable(0, 48000))) << "the built-in HRTF plays";
}

namespace
{
/** A folder of its own for written SOFA files, removed with the test. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    // `getNonexistentChildFile` gives a fresh name under the temp directory. The destructor
    // removes the folder and everything written into it.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-frames", "");
};

// Every measurement and ear distinct, so a direction read wrongly plays other responses.
float distinctTap(std::size_t k)
{
    // `k` is treated as a flat index over 256-tap responses: `k / 256` picks the response and `k %
    // 256` the tap. For example, k = 300 gives response 1, tap 44. The phase shift of 1.7 per
    // response makes each response differ.
    const auto response = static_cast<float>(k / 256);
    const auto sample = static_cast<float>(k % 256);
    return 0.4f * std::sin(0.3f * sample + 1.7f * response) * std::exp(-sample / 40.0f);
}
} // namespace

TEST(SofaFlow, CartesianPositionsPlayAsTheirSphericalTwin)
{
    const TemporaryFolder temp;
    // Both files hold the same four measurements. One states the positions in spherical degrees,
    // the other in Cartesian metres.
    const auto spherical = writeFourMeasurementSofa(temp.folder.getChildFile("spherical.sofa"), 256, 48000.0, distinctTap,
                                                    { "spherical", "degree, degree, metre" });
    const auto cartesian = writeFourMeasurementSofa(temp.folder.getChildFile("cartesian.sofa"), 256, 48000.0, distinctTap,
                                                    { "cartesian", "metre" });
    auto processor = makeProcessor(2, 48000.0);
    processor->setInputConfig(0);
    ASSERT_EQ(processor->loadSofa(spherical.getFullPathName()), 0);
    processor->setHrirType(1);
    settle(*processor);
    const auto fromSpherical = impulseResponse(*processor, 0);
    // This guards against a vacuous pass: the SOFA set must differ from the built-in one by more
    // than 0.1 before the two frames are compared.
    ASSERT_GT(relativeDifference(fromSpherical, expectedFromTable(0, 48000)), 0.1f) << "the SOFA set plays, not the built-in HRTF";

    // The Cartesian file must play exactly what the spherical one played.
    ASSERT_EQ(processor->loadSofa(cartesian.getFullPathName()), 0);
    processor->setHrirType(1);
    EXPECT_TRUE(playsAsExpected(*processor, fromSpherical));
}

TEST(SofaFlow, PositionsThatCannotBeReadAreRefusedWithTheReason)
{
    const TemporaryFolder temp;
    struct Case
    {
        PositionFrame frame;
        SofaLoadResult result;
        const char* words;
    };
    const Case cases[] = {
        { { "polar", "" }, SofaLoadResult::unknownPositionType, "Its source positions use an unknown coordinate system" },
        { { "spherical", "degree, degree, furlong" }, SofaLoadResult::unknownPositionUnits, "Its source positions are in unknown units" },
    };
    auto processor = makeProcessor(2, 48000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frame.type + " in " + c.frame.units);
        // Each case rewrites the same file name with its own position frame.
        const auto file = writeFourMeasurementSofa(temp.folder.getChildFile("frame.sofa"), 64, 48000.0, distinctTap, c.frame);
        EXPECT_EQ(processor->loadSofa(file.getFullPathName()), -1);
        processor->setHrirType(1);
        runBlock(*processor);
        EXPECT_EQ(processor->getSofaLoadResult(), c.result);
        EXPECT_EQ(hrtfStatusText(*processor), "SOFA DRAG-AND-DROP ZONE\n\nWarning ! \n\n Could not load " + file.getFullPathName()
                                                   + "\n " + c.words + "\n\nUsing default HRTF instead\n\n");
    }
}

TEST(SofaFlow, ASetTooSparseForTheDesignPlaysThroughTheLoudspeakersAndSaysSo)
{
    const TemporaryFolder temp;
    // Six positions at radius 1: four on the horizon at 90° steps, plus straight up and straight
    // down.
    const auto sparse = writeSofa(temp.folder.getChildFile("sparse.sofa"),
                                  { { 0, 0, 1 }, { 90, 0, 1 }, { 180, 0, 1 }, { 270, 0, 1 }, { 0, 90, 1 }, { 0, -90, 1 } }, 64,
                                  48000.0, distinctTap);
    auto processor = makeProcessor(2, 48000.0);
    ASSERT_EQ(processor->loadSofa(sparse.getFullPathName()), 0);
    processor->setHrirType(1);
    runBlock(*processor);
    // The design cannot use so few directions, so the processor falls back to the loudspeaker
    // decoding and records that it did.
    EXPECT_EQ(processor->getSofaDecoding(), SofaDecoding::designFellBack);
    EXPECT_TRUE(hrtfStatusText(*processor)->contains("too sparse for the design: five virtual loudspeakers"))
        << *hrtfStatusText(*processor);
}
