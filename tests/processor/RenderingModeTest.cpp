#include "ProcessorHarness.h"
#include "processor/StateBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// Preparing a renderer for the densest built-in set takes seconds on a loaded machine.
constexpr int preparationTimeoutMs = 120000;
constexpr int blockSize = 256;

juce::MemoryBlock stateOf(LumethAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restore(LumethAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

/** Chooses a rendering and runs silence until the fades are over. */
void switchTo(LumethAudioProcessor& processor, Rendering rendering)
{
    processor.setRendering(rendering);
    ASSERT_TRUE(processor.waitForRendering(preparationTimeoutMs));
    if (rendering == Rendering::parametric)
    {
        ASSERT_TRUE(processor.hasParametricRenderer()) << "a parametric renderer for the set in use";
    }
    for (int blocks = 0; blocks < 1000 && !(blocks > 2 && processor.isRenderingSettled()); ++blocks)
        processBlock(processor, silentBlock(blockSize));
    ASSERT_TRUE(processor.isRenderingSettled());
}

/** A plane wave from the front-left in ambiX (ACN order W, Y, Z, X; SN3D), the processor's
    default input. */
juce::AudioBuffer<float> planeWave(const std::vector<float>& signal)
{
    constexpr float azimuthRad = 0.5f;
    juce::AudioBuffer<float> buffer(4, static_cast<int>(signal.size()));
    buffer.clear();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float s = signal[static_cast<std::size_t>(i)];
        buffer.setSample(0, i, s);
        buffer.setSample(1, i, s * std::sin(azimuthRad));  // ambiX order: W, Y, Z, X
        buffer.setSample(3, i, s * std::cos(azimuthRad));
    }
    return buffer;
}

/** Runs `input` through in blocks, calling `beforeBlock(start)` first; returns the left ear. */
template <typename BeforeBlock>
std::vector<float> runLeft(LumethAudioProcessor& processor, const juce::AudioBuffer<float>& input, BeforeBlock beforeBlock)
{
    std::vector<float> left;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        beforeBlock(start);
        juce::AudioBuffer<float> block(4, blockSize);
        for (int c = 0; c < 4; ++c)
            block.copyFrom(c, 0, input, c, start, blockSize);
        const auto out = processBlock(processor, block);
        left.insert(left.end(), out.getReadPointer(0), out.getReadPointer(0) + blockSize);
    }
    return left;
}

int peakIndex(const std::vector<float>& samples)
{
    int best = 0;
    for (int i = 0; i < static_cast<int>(samples.size()); ++i)
        if (std::fabs(samples[static_cast<std::size_t>(i)]) > std::fabs(samples[static_cast<std::size_t>(best)]))
            best = i;
    return best;
}

float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    return step;
}
} // namespace

TEST(RenderingMode, TheStateCarriesParametricRenderingAndADefaultBlockStaysAsItWas)
{
    LumethAudioProcessor fresh;
    const auto defaultBlock = stateOf(fresh);

    LumethAudioProcessor first;
    first.setRendering(Rendering::parametric);
    const auto saved = stateOf(first);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName(StateBlock::renderingTag), nullptr);
    EXPECT_EQ(xml->getChildByName(StateBlock::renderingTag)->getAllSubText(), "parametric");

    LumethAudioProcessor second;
    restore(second, saved);
    EXPECT_EQ(second.getRendering(), Rendering::parametric);
    EXPECT_EQ(stateOf(second), saved) << "the round trip gives the same bytes";

    // A block without the element renders linearly, as the instance that saved it did.
    restore(second, defaultBlock);
    EXPECT_EQ(second.getRendering(), Rendering::linear);
    EXPECT_EQ(stateOf(second), defaultBlock);
    first.setRendering(Rendering::linear);
    EXPECT_EQ(stateOf(first), defaultBlock) << "back to linear, the block is the default one byte for byte";

    // A value this version does not know is dropped and renders linearly.
    auto unknown = xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    unknown = unknown.replace("<Rendering>parametric</Rendering>", "<Rendering>cubic</Rendering>");
    juce::MemoryBlock unknownBlock;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(unknown), unknownBlock);
    second.setRendering(Rendering::parametric);
    const auto result = second.restoreState(unknownBlock.getData(), static_cast<int>(unknownBlock.getSize()));
    EXPECT_TRUE(result.dropped.contains(StateBlock::renderingTag));
    EXPECT_EQ(second.getRendering(), Rendering::linear);
}

// The latency each mode reports is the delay it has: a click comes out that late plus the head's
// own onset, the same in both modes; and bypass plays the inputs exactly that late.
class RenderingLatency : public testing::TestWithParam<double>
{
};

TEST_P(RenderingLatency, ReportedLatencyIsTheDelayInEachModeAndBypassFollowsIt)
{
    const double rateHz = GetParam();
    auto processor = makeProcessor(2, rateHz, blockSize);
    constexpr int length = 8192, clickAt = 1000;
    std::vector<float> clickSignal(length, 0.0f);
    clickSignal[clickAt] = 1.0f;
    const auto click = planeWave(clickSignal);

    int onsetAfterLatency[2] = {};
    for (const auto rendering : { Rendering::linear, Rendering::parametric })
    {
        switchTo(*processor, rendering);
        const int reported = processor->getLatencySamples();
        EXPECT_EQ(reported, processor->getRenderingLatencySamples());
        EXPECT_LE(reported, maxLatencySamples);
        if (rendering == Rendering::linear)
        {
            EXPECT_EQ(reported, latencySamples);
        }
        onsetAfterLatency[rendering == Rendering::parametric] = peakIndex(runLeft(*processor, click, [](int) {})) - clickAt - reported;

        // Bypassed (after its fade), the first input comes out exactly the reported latency late.
        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b)
        {
            auto silence = silentBlock(blockSize);
            processor->processBlockBypassed(silence, midi);
        }
        auto bypassed = silentBlock(2048);
        bypassed.setSample(0, 0, 1.0f);
        processor->processBlockBypassed(bypassed, midi);
        std::vector<float> left(bypassed.getReadPointer(0), bypassed.getReadPointer(0) + 2048);
        EXPECT_EQ(peakIndex(left), reported) << (rendering == Rendering::parametric ? "parametric" : "linear");
        processBlock(*processor, silentBlock(blockSize));
    }
    // Both renderings start where the head's response starts, within a millisecond of each other;
    // a latency reported wrong is off by hundreds of samples.
    EXPECT_NEAR(onsetAfterLatency[1], onsetAfterLatency[0], 0.001 * rateHz) << "at " << rateHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderingLatency, testing::Values(48000.0, 96000.0));

// At 48 kHz both renderings are as late as each other; at 96 kHz the parametric one is later, and
// the switch shifts the linear output too.
class RenderingSwitch : public testing::TestWithParam<double>
{
};

TEST_P(RenderingSwitch, BothWaysHasNoStepLargerThanTheSoundsOwn)
{
    const double rateHz = GetParam();
    const int scale = static_cast<int>(rateHz / 48000.0);
    auto processor = makeProcessor(2, rateHz, blockSize);
    processor->setRendering(Rendering::parametric);
    ASSERT_TRUE(processor->waitForRendering(preparationTimeoutMs));
    ASSERT_TRUE(processor->hasParametricRenderer());
    processor->setRendering(Rendering::linear);
    switchTo(*processor, Rendering::linear);

    // A steady low tone: its own steps are small, and any cut shows far above them.
    const int length = 96000 * scale, toParametricAt = 24064 * scale, toLinearAt = 60160 * scale, settled = 24000 * scale;
    std::vector<float> tone(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        tone[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 150.0 * i / rateHz));
    const auto left = runLeft(*processor, planeWave(tone), [&](int start) {
        if (start == toParametricAt)
            processor->setRendering(Rendering::parametric);
        if (start == toLinearAt)
            processor->setRendering(Rendering::linear);
    });

    // The sound's own steps, in each mode once it has settled.
    const float linearStep = largestStep(left, static_cast<std::size_t>(8192 * scale), static_cast<std::size_t>(toParametricAt));
    const float parametricStep = largestStep(left, static_cast<std::size_t>(toParametricAt + settled), static_cast<std::size_t>(toLinearAt));
    ASSERT_GT(parametricStep, 0.2f * linearStep) << "the parametric rendering plays";
    const float switchStep = std::max(largestStep(left, static_cast<std::size_t>(toParametricAt), static_cast<std::size_t>(toParametricAt + settled)),
                                      largestStep(left, static_cast<std::size_t>(toLinearAt), left.size()));
    EXPECT_LE(switchStep, 1.1f * std::max(linearStep, parametricStep)) << "at " << rateHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderingSwitch, testing::Values(48000.0, 96000.0));

// The head's rotation and the output gain act in parametric rendering as in linear: a source in
// front turns to the side the head turns away from, and the gain scales the output.
TEST(RenderingMode, RotationAndGainActInParametricRendering)
{
    auto processor = makeProcessor(2, 48000.0, blockSize);
    switchTo(*processor, Rendering::parametric);
    std::vector<float> noise(16384);
    juce::Random random(11);
    for (auto& s : noise)
        s = random.nextFloat() - 0.5f;
    juce::AudioBuffer<float> front(4, static_cast<int>(noise.size()));
    front.clear();
    for (int i = 0; i < front.getNumSamples(); ++i)
    {
        front.setSample(0, i, noise[static_cast<std::size_t>(i)]);  // ambiX W, X: a plane wave from the front
        front.setSample(3, i, noise[static_cast<std::size_t>(i)]);
    }
    // Both ears' energy over the second half, once the turn and the gain have glided there.
    const auto earEnergies = [&](double yawDeg, double gainDb) {
        processor->parameterModel().set(yawIndex, static_cast<float>(toNormalisedValue(yawIndex, yawDeg)));
        processor->parameterModel().set(gainIndex, static_cast<float>(toNormalisedValue(gainIndex, gainDb)));
        settle(*processor);
        double energy[2] = {};
        for (int start = 0; start < front.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block(4, blockSize);
            for (int c = 0; c < 4; ++c)
                block.copyFrom(c, 0, front, c, start, blockSize);
            const auto out = processBlock(*processor, block);
            if (start >= front.getNumSamples() / 2)
                for (int ear = 0; ear < 2; ++ear)
                    for (int i = 0; i < blockSize; ++i)
                        energy[ear] += static_cast<double>(out.getSample(ear, i)) * out.getSample(ear, i);
        }
        return std::make_pair(energy[0], energy[1]);
    };
    const auto ahead = earEnergies(0.0, 0.0);
    const auto turnedLeft = earEnergies(90.0, 0.0);
    const auto turnedRight = earEnergies(-90.0, 0.0);
    const auto quieter = earEnergies(0.0, -12.0);
    const auto db = [](double a, double b) { return 10.0 * std::log10(a / b); };
    EXPECT_NEAR(db(ahead.first, ahead.second), 0.0, 3.0) << "a source ahead reaches both ears alike";
    EXPECT_GT(db(turnedLeft.second, turnedLeft.first), 6.0) << "head turned left: the source is on the right";
    EXPECT_GT(db(turnedRight.first, turnedRight.second), 6.0) << "head turned right: the source is on the left";
    EXPECT_NEAR(db(quieter.first + quieter.second, ahead.first + ahead.second), -12.0, 0.5);
}
