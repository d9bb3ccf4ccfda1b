// Loads, clears and restores on one thread while another renders: the audio thread must
// never see a half-built set or stop producing finite output. Run under ThreadSanitizer too.

#include "ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
/** The audio thread of these tests: blocks of noise through the processor for as long as
    `keepGoing` says, counted in `blocks`; `allFinite` turns false at any output sample that is not. */
template <typename KeepGoing>
void renderNoiseBlocks(LumethAudioProcessor& processor, int blockSize, int seed, std::atomic<int>& blocks,
                       std::atomic<bool>& allFinite, KeepGoing keepGoing)
{
    juce::AudioBuffer<float> block(4, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(seed);
    while (keepGoing())
    {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample(c, i, random.nextFloat() - 0.5f);
        processor.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite(block.getSample(c, i)))
                    allFinite = false;
        ++blocks;
    }
}
} // namespace

TEST(Concurrency, LoadingClearingAndRestoringWhileRendering)
{
    auto processor = makeProcessor(4);
    const juce::String files[] = { VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa", VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa",
                                   VORLAN_TEST_DATA_DIR "/README.md" };
    juce::MemoryBlock savedWithSofa;
    {
        LumethAudioProcessor other;
        ASSERT_EQ(other.loadSofa(files[1]), 0);
        other.setHrirType(1);
        other.getStateInformation(savedWithSofa);
    }

    std::atomic<bool> loading { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio([&] {
        renderNoiseBlocks(*processor, 256, 11, blocks, allFinite, [&] { return loading.load() || blocks.load() < 50; });
    });

    for (int round = 0; round < 12; ++round)
    {
        processor->loadSofa(files[round % 3]);
        processor->setHrirType(1);
        processor->parameterModel().set(yawIndex, static_cast<float>(round) / 12.0f);
        processor->setStateInformation(savedWithSofa.getData(), static_cast<int>(savedWithSofa.getSize()));
        processor->loadSofa({});
        processor->setHrirType(0);
        processor->setDefaultFilterType(round % 3);
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        (void) processor->getSofaPath();
    }
    loading = false;
    audio.join();

    EXPECT_TRUE(allFinite.load());
    EXPECT_GE(blocks.load(), 50);
}

// Threads that set the angles while the audio thread renders must never leave a rotation
// behind that no set of angles gives: once they stop, the field turns exactly as the last
// values say.
TEST(Concurrency, RotationFollowsTheLastAnglesWhateverThreadsSetThem)
{
    auto processor = makeProcessor();
    processor->setInputConfig(0);
    std::atomic<bool> setting { true };
    std::thread audio([&] {
        while (setting.load())
            processBlock(*processor, silentBlock(64));
    });
    std::vector<std::thread> setters;
    for (int t = 0; t < 3; ++t)
        setters.emplace_back([&, t] {
            juce::Random random(40 + t);
            for (int i = 0; i < 20000; ++i)
                for (const auto index : { yawIndex, pitchIndex, rollIndex })
                    processor->parameterModel().set(index, random.nextFloat());
        });
    for (auto& setter : setters)
        setter.join();
    setting = false;
    audio.join();

    auto twin = makeProcessor();
    twin->setInputConfig(0);
    for (const auto index : { yawIndex, pitchIndex, rollIndex })
        twin->parameterModel().set(index, processor->parameterModel().get(index));
    settle(*processor);
    settle(*twin);
    for (int input = 1; input < 4; ++input)
        EXPECT_LT(relativeDifference(impulseResponse(*processor, input), impulseResponse(*twin, input)), 1e-5f) << input;
}

// Headphone EQ files loaded, refused, switched and cleared on one thread, old filters freed on
// another (the processor's timer), while the audio thread renders: the last load wins.
TEST(Concurrency, HeadphoneEqChangesWhileRendering)
{
    const juce::String eqFolder = VORLAN_TEST_DATA_DIR "/headphone-eq/";
    const auto response = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-eq", ".wav");
    {
        juce::AudioBuffer<float> taps(2, 2000);
        for (int i = 0; i < 2000; ++i)
            for (int c = 0; c < 2; ++c)
                taps.setSample(c, i, (i == 0 ? 0.7f : 0.0f) + 0.1f * std::exp(-0.004f * static_cast<float>(i)) * std::sin(0.02f * static_cast<float>(i + c)));
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(new juce::FileOutputStream(response), 44100.0, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(taps, 0, 2000);
    }
    const juce::String files[] = { eqFolder + "every-type.txt", response.getFullPathName(), eqFolder + "binary-junk.txt",
                                   eqFolder + "clipping.txt" };

    auto processor = makeProcessor(2);
    std::atomic<bool> changing { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    std::thread audio([&] {
        renderNoiseBlocks(*processor, 128, 12, blocks, allFinite, [&] { return changing.load() || blocks.load() < 50; });
    });
    std::thread collector([&] {
        while (changing.load())
            processor->headphoneEq().collectGarbage();
    });
    for (int round = 0; round < 40; ++round)
    {
        processor->headphoneEq().load(files[round % 4]);
        processor->headphoneEq().setEnabled(round % 3 != 0);
        if (round % 5 == 4)
            processor->headphoneEq().clear();
        (void) processor->headphoneEq().getInfo();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(processor->headphoneEq().load(files[1]).ok());
    processor->headphoneEq().setEnabled(true);
    changing = false;
    audio.join();
    collector.join();
    EXPECT_TRUE(allFinite.load());

    auto twin = makeProcessor(2);
    ASSERT_TRUE(twin->headphoneEq().load(files[1]).ok());
    settle(*processor);
    settle(*twin);
    EXPECT_LT(relativeDifference(impulseResponse(*processor, 0, 4096), impulseResponse(*twin, 0, 4096)), 1e-6f);
    response.deleteFile();
}

// The rendering switched and the set changed on one thread while another renders: parametric
// renderers are prepared on the flow's own thread and handed over, faded and let go of without
// either side waiting. Once the changes stop, the output settles on the last choice.
TEST(Concurrency, RenderingSwitchesAndSetChangesWhileRendering)
{
    auto processor = makeProcessor(2);
    std::atomic<bool> changing { true };
    std::atomic<bool> allFinite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        renderNoiseBlocks(*processor, 256, 13, blocks, allFinite, [&] { return changing.load() || !processor->isRenderingSettled() || blocks.load() < 50; });
    });

    ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa"), 0);
    for (int round = 0; round < 6; ++round)
    {
        processor->setRendering(round % 2 == 0 ? Rendering::parametric : Rendering::linear);
        processor->setDefaultFilterType(round % 3);
        processor->setHrirType(round % 3 == 1 ? 1 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    processor->setRendering(Rendering::parametric);
    processor->setHrirType(0);
    ASSERT_TRUE(processor->waitForRendering(120000));
    changing = false;
    audio.join();

    EXPECT_TRUE(allFinite.load());
    EXPECT_TRUE(processor->isRenderingSettled());
    EXPECT_EQ(processor->getLatencySamples(), processor->getRenderingLatencySamples()) << "the host is told where the output ended";
}
