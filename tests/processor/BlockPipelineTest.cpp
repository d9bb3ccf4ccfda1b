/*
 * Drives LumethAudioProcessor through the test harness and checks the block pipeline end to end.
 * It covers how each input format is mapped before rendering, what the meters and the scope show,
 * gain, bass boost and the silent extra outputs, long host blocks against the same audio fed in
 * pieces, bypass timing against the reported latency, and reset. Most checks compare one processor
 * with a second, either by the relative difference of impulse responses or sample for sample.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;
using namespace vorlan::test;

// ambiX orders W, Y, Z, X with W 3 dB lower; FuMa W, X, Y, Z. Unknown formats read as FuMa.
TEST(BlockPipelineFormat, EachFormatReachesTheRendererAsTheSameField)
{
    struct Case
    {
        int format;
        int input;
        int fumaInput;  // the FuMa input that carries the same component
        float gain;     // of the FuMa response
    };
    // Each row says that an impulse on `input` in `format` must give the FuMa processor's response
    // to `fumaInput` times `gain`. The ambiX W row uses 0.70710677, which is 1/√2 or -3 dB, and
    // the format 2 rows check that an unknown format maps its inputs one to one, as FuMa does.
    const Case cases[] = {
        { 1, 0, 0, 0.70710677f }, { 1, 1, 2, 1.0f }, { 1, 2, 3, 1.0f }, { 1, 3, 1, 1.0f },
        { 0, 0, 0, 1.0f }, { 0, 1, 1, 1.0f }, { 0, 3, 3, 1.0f }, { 2, 0, 0, 1.0f }, { 2, 1, 1, 1.0f },
    };
    auto fuma = makeProcessor();
    fuma->setInputConfig(0);
    settle(*fuma);
    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        processor->setInputConfig(c.format);
        settle(*processor);
        auto expected = impulseResponse(*fuma, c.fumaInput);
        expected.applyGain(c.gain);
        EXPECT_LT(relativeDifference(impulseResponse(*processor, c.input), expected), 1e-5f)
            << "format " << c.format << " input " << c.input;
    }
}

TEST(BlockPipelineMeters, ShowTheFourInputsThenTheTwoEars)
{
    auto processor = makeProcessor();
    processBlock(*processor, constantBlock(1024, 1.0f, 0.1f, 0.01f, 0.0f));
    // 0 dB, -20 dB, -40 dB and silence on a scale from -60 dB to +10 dB.
    const float inputLevels[] = { 0.857143f, 0.571429f, 0.285714f, 0.0f };
    // Each level is (dB + 60) / 70: 0 dB gives 60/70 = 0.857143, -20 dB gives 40/70 = 0.571429 and
    // -40 dB gives 20/70 = 0.285714.
    for (int m = 0; m < 4; ++m)
        EXPECT_NEAR(processor->getMeterLevel(m), inputLevels[m], 1e-5) << "input " << m + 1;
    // A silent block after the loud one still drives the ear meters because the output lags the
    // input by the latency; index numMeters lies past the last meter and reads 0.
    processBlock(*processor, silentBlock(512));
    for (int ear = 0; ear < 2; ++ear)
        EXPECT_GT(processor->getMeterLevel(4 + ear), 0.0f) << "the latency's tail reaches ear " << ear;
    EXPECT_EQ(processor->getMeterLevel(LumethAudioProcessor::numMeters), 0.0f);
}

TEST(BlockPipelineOutputs, ScopeGainBassBoostAndSilentExtraOutputs)
{
    auto processor = makeProcessor(4);
    settle(*processor, 48000);
    const auto atUnity = impulseResponse(*processor, 0);
    // A gain value of 1.0 means +10 dB here, an amplitude factor of 10^(10/20) ≈ 3.16228, and the
    // impulse response must scale by it.
    processor->parameterModel().set(gainIndex, 1.0f);
    settle(*processor, 48000);
    auto louder = atUnity;
    louder.applyGain(3.16228f);
    EXPECT_LT(relativeDifference(impulseResponse(*processor, 0), louder), 2e-5f) << "+10 dB";

    juce::AudioBuffer<float> noise(4, 1024);
    juce::Random random(42);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 1024; ++i)
            noise.setSample(c, i, random.nextFloat() - 0.5f);
    const auto out = processBlock(*processor, noise);

    // Outputs 3 and 4 of the four-channel bus stay silent, so the block's peak over all channels
    // is the ears' peak.
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ(out.getMagnitude(c, 0, 1024), 0.0f) << "output " << c + 1 << " is silent";
    ASSERT_EQ(processor->getScopeLength(), 256);
    const float magnitude = out.getMagnitude(0, 1024);
    EXPECT_EQ(processor->getScopeMagnitude(), magnitude);
    // The scope keeps the first 256 output samples divided by the block's peak plus 0.05, the same
    // scaling ScopeCapture applies.
    for (int k = 0; k < 256; ++k)
        ASSERT_FLOAT_EQ(processor->getScopeSample(1, k), out.getSample(1, k) / (magnitude + 0.05f)) << k;

    // The bass boost works on the output: a 20 Hz tone comes out about 9.5 dB louder.
    const auto lowToneLevel = [&processor] {
        juce::AudioBuffer<float> tone(4, 24000);
        tone.clear();
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(0, i, 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 20.0 * i / 48000.0)));
        // The tone has amplitude 0.1, sits on input 1 only and lasts half a second; the RMS is
        // taken over its second half, away from the filters' start.
        return processBlock(*processor, tone).getRMSLevel(0, 12000, 12000);
    };
    const float withoutBoost = lowToneLevel();
    processor->setBassBoost(2);
    settle(*processor, 48000);
    // An amplitude ratio of 2.5 is about 8 dB, which leaves a margin under the expected 9.5 dB.
    EXPECT_GT(lowToneLevel(), withoutBoost * 2.5f);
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
    // Feeding the same noise to a second processor in pieces of at most maxBlockSamples must give
    // the same bits as one 20000-sample block. So a long block must be split into chunks exactly
    // as separate host calls would be.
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

// A host that compensates the reported latency must hear bypass and processing at the same
// time: the bypassed output is the first two inputs, late by the latency.
TEST(BlockPipelineOutputs, BypassKeepsTimeWithTheLatencyAndFadesAtTheSwitch)
{
    constexpr int blockSize = 256;
    constexpr int numBlocks = 24;
    const auto input = [](int channel, int i) { return std::sin(0.003f * static_cast<float>(i) * static_cast<float>(channel + 1)); };
    auto processor = makeProcessor(4, 48000.0, blockSize);
    juce::AudioBuffer<float> out(4, numBlocks * blockSize);
    for (int k = 0; k < numBlocks; ++k)
    {
        juce::AudioBuffer<float> block(4, blockSize);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample(c, i, input(c, k * blockSize + i));
        juce::MidiBuffer midi;
        // Each block carries a controller 16 event on MIDI channel 1; after processBlock the
        // buffer must be empty, while the bypassed path must leave it as it was.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 16, 0), 0);
        const bool bypassed = k >= 8 && k < 16;
        if (bypassed)
            processor->processBlockBypassed(block, midi);
        else
            processor->processBlock(block, midi);
        EXPECT_EQ(midi.isEmpty(), !bypassed) << "bypass leaves MIDI alone, block " << k;
        for (int c = 0; c < 4; ++c)
            out.copyFrom(c, k * blockSize, block, c, 0, blockSize);
    }
    // 480 samples is 10 ms at 48 kHz; from the end of the fade to the end of the bypass, the first
    // two outputs must equal the first two inputs delayed by exactly latencySamples.
    const int fadeSamples = 480;  // 10 ms
    for (int i = 8 * blockSize + fadeSamples; i < 16 * blockSize; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(out.getSample(c, i), input(c, i - latencySamples)) << "channel " << c << " sample " << i;
    EXPECT_EQ(out.getMagnitude(2, 0, out.getNumSamples()), 0.0f);
    EXPECT_EQ(out.getMagnitude(3, 0, out.getNumSamples()), 0.0f);
    EXPECT_EQ(processor->parameterModel().get(yawIndex), 0.0f) << "MIDI applied only while processing";

    // No step at either switch: neighbouring samples differ no more than the signals' own slopes allow.
    for (const int at : { 8 * blockSize, 16 * blockSize })
        for (int c = 0; c < 2; ++c)
            for (int i = at - 8; i < at + fadeSamples; ++i)
                ASSERT_LT(std::fabs(out.getSample(c, i + 1) - out.getSample(c, i)), 0.05f) << "channel " << c << " sample " << i;
}

TEST(BlockPipelineReset, AfterResetTheOutputEqualsAFreshInstance)
{
    juce::Random random(21);
    // The generator is shared, so the probe is drawn first and the 1000-sample block fed before
    // reset gets different noise.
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
    // After reset the probe must give exactly the fresh processor's ear samples, so nothing from
    // those 1000 samples may survive in any buffer or filter.
    jumped->reset();

    const auto expected = processBlock(*fresh, probe);
    const auto actual = processBlock(*jumped, probe);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < probe.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(c, i), expected.getSample(c, i)) << "channel " << c << " sample " << i;
}
