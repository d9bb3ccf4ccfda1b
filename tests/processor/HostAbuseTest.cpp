// What hosts and bad audio do to a plug-in: it must keep rendering finite audio.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// Four channels of uniform noise in [-0.5, 0.5) from a seeded juce::Random, so the same seed gives
// two processors identical input.
juce::AudioBuffer<float> noiseBlock(int numSamples, int seed)
{
    juce::AudioBuffer<float> block(4, numSamples);
    juce::Random random(seed);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < numSamples; ++i)
            block.setSample(c, i, random.nextFloat() - 0.5f);
    return block;
}

// Checks only channels 0 and 1, the two outputs.
bool outputsFinite(const juce::AudioBuffer<float>& block)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (!std::isfinite(block.getSample(c, i)))
                return false;
    return true;
}
} // namespace

TEST(HostAbuse, NonFiniteInputLeavesNoLastingTrace)
{
    // Each value gets two freshly made processors that are set up identically.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto poisoned = makeProcessor();
        auto clean = makeProcessor();
        for (auto* p : { poisoned.get(), clean.get() })
        {
            p->setBassBoost(3);
            settle(*p);
        }
        auto badBlock = noiseBlock(512, 1);
        auto zeroBlock = silentBlock(512);
        badBlock.setSample(0, 100, bad);
        badBlock.setSample(2, 300, bad);
        // Makes zeroBlock a copy of badBlock, with the two poisoned samples set to 0 instead.
        for (int c = 0; c < 4; ++c)
            zeroBlock.copyFrom(c, 0, badBlock, c, 0, 512);
        zeroBlock.setSample(0, 100, 0.0f);
        zeroBlock.setSample(2, 300, 0.0f);
        processBlock(*poisoned, badBlock);
        processBlock(*clean, zeroBlock);

        // After the poisoned block, the latency and the filter length, only the bass boost's
        // memory may differ.
        const int blocksUntilClean = (latencySamples + poisoned->getBuiltinFilterTaps()) / 512 + 1;
        for (int block = 0; block < blocksUntilClean + 6; ++block)
        {
            const auto a = processBlock(*poisoned, noiseBlock(512, 10 + block));
            const auto b = processBlock(*clean, noiseBlock(512, 10 + block));
            if (block < blocksUntilClean)
                continue;
            ASSERT_TRUE(outputsFinite(a)) << "block " << block;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NEAR(a.getSample(c, i), b.getSample(c, i), 0.05) << "block " << block << " sample " << i;
        }
        // Meter levels and the scope magnitude must also come out finite.
        for (int m = 0; m < LumethAudioProcessor::numMeters; ++m)
            EXPECT_TRUE(std::isfinite(poisoned->getMeterLevel(m))) << m;
        EXPECT_TRUE(std::isfinite(poisoned->getScopeMagnitude()));
    }
}

TEST(HostAbuse, OddRatesBlockSizesAndCallOrders)
{
    {
        // A block sent before any prepareToPlay must still produce finite output.
        LumethAudioProcessor unprepared;
        auto block = noiseBlock(256, 2);
        juce::MidiBuffer midi;
        unprepared.processBlock(block, midi);
        EXPECT_TRUE(outputsFinite(block)) << "a block before prepareToPlay";
    }
    for (const double rate : { 8000.0, 22050.0, 44100.5, 384000.0 })
    {
        auto processor = makeProcessor(4, rate);
        // 44100.5 is expected to be reported as 44100, truncated by the int cast.
        EXPECT_EQ(processor->getSampleRateHz(), static_cast<int>(rate));
        // Block sizes include empty, a single sample, and 8193 and 20000, which are large. Each
        // block's seed equals its size.
        for (const int size : { 0, 1, 8193, 20000, 64 })
        {
            const auto out = processBlock(*processor, noiseBlock(size, size));
            EXPECT_TRUE(outputsFinite(out)) << rate << " Hz, block of " << size;
        }
        EXPECT_GT(impulseResponse(*processor, 0).getMagnitude(0, 1024), 0.01f) << rate << " Hz renders through the built-in filters";
    }
}

TEST(HostAbuse, LayoutChangeBetweenBlocks)
{
    auto processor = makeProcessor(4);
    processBlock(*processor, noiseBlock(512, 3));
    processor->releaseResources();
    juce::AudioProcessor::BusesLayout stereoOut;
    stereoOut.inputBuses.add(juce::AudioChannelSet::ambisonic(1));
    stereoOut.outputBuses.add(juce::AudioChannelSet::stereo());
    // Switches to four ambisonic inputs and stereo out between releaseResources and a new
    // prepareToPlay.
    ASSERT_TRUE(processor->setBusesLayout(stereoOut));
    processor->prepareToPlay(48000.0, 512);
    const auto out = processBlock(*processor, noiseBlock(512, 4));
    EXPECT_TRUE(outputsFinite(out));
    EXPECT_GT(impulseResponse(*processor, 3).getMagnitude(0, 1024), 0.01f) << "all four inputs are still rendered";
    // The buffer still has four channels, and channel 3 is expected to hold something other than
    // zero.
    EXPECT_NE(out.getSample(2, 10), 0.0f) << "with two outputs, channel 3 still carries its input";
}

TEST(HostAbuse, TwoInstancesOnTwoThreadsEachRenderTheirOwnPreset)
{
    // Each renders an impulse on W; its output must be its own preset's W filter.
    const auto renderImpulse = [](int preset, std::vector<float>& left) {
        auto processor = makeProcessor(2, 48000.0);
        processor->setInputConfig(0);
        processor->setDefaultFilterType(preset);
        for (int round = 0; round < 200; ++round)
            processBlock(*processor, silentBlock(512));
        auto impulse = silentBlock(1024);
        impulse.setSample(0, 0, 1.0f);
        const auto out = processBlock(*processor, impulse);
        left.assign(out.getReadPointer(0) + 512, out.getReadPointer(0) + 1024);
    };
    std::vector<float> first, second;
    std::thread a([&] { renderImpulse(1, first); });
    std::thread b([&] { renderImpulse(2, second); });
    a.join();
    b.join();
    for (int k = 0; k < 512; ++k)
    {
        // Each thread's output must match its own preset's table tap for tap, so two instances
        // running at once must not share or overwrite each other's filters.
        ASSERT_NEAR(first[static_cast<std::size_t>(k)], builtinHrtfTable(1, 48000).taps[k], 1e-4) << "preset 1 tap " << k;
        ASSERT_NEAR(second[static_cast<std::size_t>(k)], builtinHrtfTable(2, 48000).taps[k], 1e-4) << "preset 2 tap " << k;
    }
}
