#include "ProcessorHarness.h"
#include "processor/BassBoostSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;
using namespace vorlan::test;

TEST(BlockPipelineFormat, ConvertsFumaAndAmbixToTheRendererOrder)
{
    struct Case
    {
        int format;
        float in[4];
        float expected[4];  // W, X, Y, Z as the renderer sees them
    };
    const Case cases[] = {
        { 0, { 1.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { 1, { 1.0f, 0.0f, 0.0f, 0.0f }, { 0.70710677f, 0.0f, 0.0f, 0.0f } },
        { 1, { 0.0f, 0.1f, 0.2f, 0.3f }, { 0.0f, 0.3f, 0.1f, 0.2f } },
        { 0, { 0.0f, 0.1f, 0.2f, 0.3f }, { 0.0f, 0.1f, 0.2f, 0.3f } },
    };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        processor->setInputConfig(c.format);
        settle(*processor);
        processBlock(*processor, constantBlock(128, c.in[0], c.in[1], c.in[2], c.in[3]));
        // A gain rising toward 1 stops 6e-6 short of it: float rounding absorbs the last steps.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(processor->getConversionBuffer(ch)[127], c.expected[ch], 1e-5) << "format " << c.format << " channel " << ch;
    }
}

TEST(BlockPipelineFormat, SwitchingFormatsBlendsWithTheOnePoleTimeConstant)
{
    auto processor = makeProcessor();
    settle(*processor);
    processor->setInputConfig(0);
    for (int n = 1; n <= 2757; ++n)
    {
        processBlock(*processor, silentBlock(1));
        if (n == 2756)
        {
            EXPECT_GT(processor->getChannelOrderMixCurrent(), 1e-6f);
        }
    }
    EXPECT_LE(processor->getChannelOrderMixCurrent(), 1e-6f);
    EXPECT_GT(processor->getChannelOrderMixCurrent(), 0.0f);
    processBlock(*processor, silentBlock(1));
    EXPECT_EQ(processor->getChannelOrderMixCurrent(), 0.0f) << "settles exactly at the next block";

    // Back to ambiX: float rounding stops the blend just short of 1, so it keeps blending.
    processor->setInputConfig(1);
    settle(*processor, 20000);
    EXPECT_FLOAT_EQ(processor->getChannelOrderMixCurrent(), 0.99999404f);
    processBlock(*processor, constantBlock(16, 0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(processor->getConversionBuffer(2)[15], 0.99999404f, 1e-7) << "renderer Y from ambiX input 1";
    EXPECT_NEAR(processor->getConversionBuffer(1)[15], 1.0f - 0.99999404f, 1e-7);
}

TEST(BlockPipelineMeters, MapPeaksToLevelsAndFallSlowly)
{
    const std::vector<std::pair<float, float>> peakToLevel { { 1.0f, 0.857143f }, { 10.0f, 1.0f }, { 0.001f, 0.0f }, { 0.0f, 0.0f } };
    for (const auto& [peak, level] : peakToLevel)
    {
        auto processor = makeProcessor();
        auto block = silentBlock(480);
        for (int i = 0; i < 480; ++i)
            block.setSample(0, i, peak * std::sin(2.0f * juce::MathConstants<float>::pi * static_cast<float>(i) / 48.0f + 0.5f));
        block.setSample(0, 0, peak);
        processBlock(*processor, block);
        EXPECT_NEAR(processor->getMeterLevel(0), level, 1e-5) << "peak " << peak;
    }

    auto processor = makeProcessor();
    processBlock(*processor, constantBlock(64, 1.0f, 0.0f, 0.0f, 0.0f));
    const float start = processor->getMeterLevel(0);
    processBlock(*processor, silentBlock(64));
    EXPECT_NEAR(processor->getMeterLevel(0), start * 0.9f, 1e-6) << "falls by a tenth per block";
}

TEST(BlockPipelineOutputs, ScopeGainBassBoostAndSilentExtraOutputs)
{
    auto processor = makeProcessor(4);
    processor->setParameter(gainIndex, 1.0f);
    settle(*processor, 48000);
    EXPECT_NEAR(processor->getOutputGainCurrent(), 3.16225f, 2e-5) << "comes to rest just short of 3.1623";

    juce::AudioBuffer<float> noise(4, 1024);
    juce::Random random(42);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 1024; ++i)
            noise.setSample(c, i, random.nextFloat() - 0.5f);
    const auto out = processBlock(*processor, noise);

    for (int c = 2; c < 4; ++c)
        EXPECT_EQ(out.getMagnitude(c, 0, 1024), 0.0f) << "output " << c + 1 << " is silent";
    ASSERT_EQ(processor->getScopeLength(), 256);
    const float magnitude = out.getMagnitude(0, 1024);
    EXPECT_EQ(processor->getScopeMagnitude(), magnitude);
    for (int k = 0; k < 256; ++k)
        ASSERT_FLOAT_EQ(processor->getScopeSample(1, k), out.getSample(1, k) / (magnitude + 0.05f)) << k;
    processBlock(*processor, silentBlock(100));
    EXPECT_EQ(processor->getScopeLength(), 100);

    // Bass boost off: the low-pass states rest; on: they follow the output.
    const float restingState = processor->getBassLowpassState(0);
    processBlock(*processor, noise);
    EXPECT_EQ(processor->getBassLowpassState(0), restingState);
    processor->setBassBoost(2);
    EXPECT_EQ(processor->getBassBoostGainTarget(), 2.0f);
    processBlock(*processor, noise);
    processBlock(*processor, noise);
    EXPECT_NE(processor->getBassLowpassState(0), restingState);
}

TEST(BlockPipelineOutputs, LongHostBlocksAreProcessedWholeInChunks)
{
    constexpr int length = 20000;
    juce::AudioBuffer<float> input(4, length);
    juce::Random random(7);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample(c, i, random.nextFloat() - 0.5f);

    auto whole = makeProcessor();
    const auto wholeOut = processBlock(*whole, input);

    auto chunked = makeProcessor();
    juce::AudioBuffer<float> chunkedOut(4, length);
    for (int start = 0; start < length; start += maxBlockSamples)
    {
        const int n = std::min(maxBlockSamples, length - start);
        juce::AudioBuffer<float> part(4, n);
        for (int c = 0; c < 4; ++c)
            part.copyFrom(c, 0, input, c, start, n);
        const auto out = processBlock(*chunked, part);
        for (int c = 0; c < 4; ++c)
            chunkedOut.copyFrom(c, start, out, c, 0, n);
    }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GT(wholeOut.getMagnitude(c, 19000, 1000), 0.01f) << "the end of a long block is rendered";
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(wholeOut.getSample(c, i), chunkedOut.getSample(c, i)) << "channel " << c << " sample " << i;
    }
}

TEST(BlockPipelineOutputs, BypassPassesTheFirstInputsAndSilencesTheRest)
{
    auto processor = makeProcessor(4);
    auto block = constantBlock(64, 0.1f, 0.2f, 0.3f, 0.4f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 16, 0), 0);
    processor->processBlockBypassed(block, midi);
    EXPECT_EQ(block.getSample(0, 10), 0.1f);
    EXPECT_EQ(block.getSample(1, 10), 0.2f);
    EXPECT_EQ(block.getMagnitude(2, 0, 64), 0.0f);
    EXPECT_EQ(block.getMagnitude(3, 0, 64), 0.0f);
    EXPECT_EQ(processor->getParameter(yawIndex), 0.5f) << "bypass leaves MIDI alone";
    EXPECT_FALSE(midi.isEmpty());
}

// What each bass-boost choice says is what it does to the lowest frequencies.
TEST(BlockPipelineOutputs, BassBoostLabelsTellTheBoostHeard)
{
    constexpr int length = 48000;
    const auto lowTone = [] {
        juce::AudioBuffer<float> tone(4, length);
        tone.clear();
        for (int i = 0; i < length; ++i)
            tone.setSample(0, i, 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 10.0 * i / 48000.0)));
        return tone;
    }();
    const auto levelWith = [&](int index) {
        auto processor = makeProcessor(2);
        processor->setBassBoost(index);
        settle(*processor);
        const auto out = processBlock(*processor, lowTone);
        return out.getRMSLevel(0, length / 2, length / 2);
    };

    const float off = levelWith(0);
    ASSERT_GT(off, 0.0f);
    for (int index = 1; index < static_cast<int>(bassBoostSettings.size()); ++index)
    {
        const double heardDb = 20.0 * std::log10(levelWith(index) / off);
        const double labelDb = juce::String(bassBoostSettings[static_cast<std::size_t>(index)].label).getDoubleValue();
        EXPECT_NEAR(heardDb, labelDb, 0.3) << bassBoostSettings[static_cast<std::size_t>(index)].label;
    }
}

TEST(BlockPipelineReset, AfterResetTheOutputEqualsAFreshInstance)
{
    juce::Random random(21);
    const auto noiseBlock = [&random](int numSamples) {
        juce::AudioBuffer<float> block(4, numSamples);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample(c, i, random.nextFloat() - 0.5f);
        return block;
    };
    const auto probe = noiseBlock(3000);
    const auto prepared = [] {
        auto processor = makeProcessor();
        processor->setBassBoost(2);  // its low-pass holds state from before the jump too
        settle(*processor);
        return processor;
    };

    auto fresh = prepared();
    auto jumped = prepared();
    processBlock(*jumped, noiseBlock(1000));  // queued output and a part-filled block
    jumped->reset();

    const auto expected = processBlock(*fresh, probe);
    const auto actual = processBlock(*jumped, probe);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < probe.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(c, i), expected.getSample(c, i)) << "channel " << c << " sample " << i;
}
