/*
 * Tests the processor as a host sees it: the five parameters, their display and parsing, how they
 * shape the rendered sound, and out-of-range indices, input formats, prepareToPlay, MIDI control
 * changes and bus layouts. Each test builds its own processor, mostly through makeProcessor and
 * settle from the harness, so smoothed values reach their targets before impulseResponse probes
 * them. Values are compared in the normalised 0 to 1 range that hosts use, and the juce parameter
 * objects and parameterModel are read side by side, so the two must agree.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace vorlan;
using namespace vorlan::test;

TEST(ProcessorParameters, FreshInstanceReportsIdsNamesDefaultsAndTexts)
{
    LumethAudioProcessor processor;
    // Hosts match saved automation by ID (VST3 hashes it, LV2 makes its URI from it) and by
    // order: these must never change.
    const char* ids[] = { "yaw", "width", "gain", "pitch", "roll" };
    const char* names[] = { "Yaw", "Width", "Gain", "Pitch", "Roll" };
    // Each default normalises to the neutral setting shown in texts: 0.5 is 0 degrees on every
    // rotation, 1.0 is full width and 0.9 is 0 dB of gain.
    const float defaults[] = { 0.5f, 1.0f, 0.9f, 0.5f, 0.5f };
    const char* texts[] = { "0.0\u00b0", "100 %", "0.0 dB", "0.0\u00b0", "0.0\u00b0" };

    ASSERT_EQ(processor.getParameters().size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        // The test stops if a parameter does not carry an ID, since every later check reads it
        // through this cast.
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[i]);
        ASSERT_NE(parameter, nullptr) << i;
        EXPECT_EQ(parameter->getParameterID(), ids[i]) << i;
        EXPECT_EQ(parameter->getVersionHint(), 1) << i;
        EXPECT_EQ(parameter->getName(100), names[i]) << i;
        EXPECT_EQ(parameter->getDefaultValue(), defaults[i]) << i;
        EXPECT_EQ(parameter->getCurrentValueAsText(), juce::String::fromUTF8(texts[i])) << i;
        EXPECT_EQ(processor.parameterModel().get(i), defaults[i]) << i;
    }
    // get answers 0 for an index just outside 0..4 on either side, rather than reading past the
    // table.
    for (const int bad : { -1, 5 })
        EXPECT_EQ(processor.parameterModel().get(bad), 0.0f);
    EXPECT_EQ(processor.getName(), "Vorlan");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    EXPECT_EQ(processor.getLatencySamples(), 512);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_EQ(processor.getTotalNumInputChannels(), 4);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 4);
}

TEST(ProcessorParameters, HostsShowUnitsAndTakeTypedValues)
{
    LumethAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    struct Case
    {
        ParameterIndex index;
        float normalised;
        const char* shown;
    };
    // The cases pin the display mappings. Rotations show 360 v - 180 degrees, so 0.625 is 45 and
    // 0.4 is -36. Gain shows 100 v - 90 dB, so 0.93 is +3.0 and 0.8999 rounds to 0.0. Width shows
    // 100 v percent.
    const Case shownCases[] = {
        { yawIndex, 0.625f, "45.0\u00b0" },    { yawIndex, 0.0f, "-180.0\u00b0" },  { pitchIndex, 0.4f, "-36.0\u00b0" },
        { rollIndex, 1.0f, "180.0\u00b0" },    { gainIndex, 0.93f, "+3.0 dB" },     { gainIndex, 0.0f, "-90.0 dB" },
        { gainIndex, 1.0f, "+10.0 dB" },       { gainIndex, 0.8999f, "0.0 dB" },     { widthIndex, 0.8f, "80 %" },
        { widthIndex, 0.0f, "0 %" },
    };
    for (const auto& c : shownCases)
        EXPECT_EQ(parameters[c.index]->getText(c.normalised, 100), juce::String::fromUTF8(c.shown))
            << c.index << " at " << c.normalised;

    struct Typed
    {
        ParameterIndex index;
        const char* text;
        float normalised;
    };
    // Parsing inverts those mappings, and units are optional. Yaw 270 wraps to -90 and so gives
    // 0.25, and gain -6 gives 0.84. Out-of-range text clamps to the ends, so 30 dB gives 1.0 and
    // -5 % gives 0.0.
    const Typed typedCases[] = {
        { yawIndex, "45", 0.625f },       { yawIndex, "45\u00b0", 0.625f }, { yawIndex, "270", 0.25f },  // the short way round
        { gainIndex, "+3 dB", 0.93f },   { gainIndex, "-6", 0.84f },       { gainIndex, "30 dB", 1.0f },   // held to +10 dB
        { widthIndex, "80 %", 0.8f },    { widthIndex, "-5", 0.0f },
    };
    for (const auto& c : typedCases)
        EXPECT_NEAR(parameters[c.index]->getValueForText(juce::String::fromUTF8(c.text)), c.normalised, 1e-6f)
            << c.index << " typed " << c.text;
}

TEST(ProcessorParameters, GainWidthAndYawShapeWhatIsHeard)
{
    // FuMa input (config 0), values written straight to the model, then 48000 samples of silence
    // so gain, width and rotation have finished smoothing.
    const auto settledFuma = [](std::initializer_list<std::pair<ParameterIndex, float>> values) {
        auto processor = makeProcessor();
        processor->setInputConfig(0);
        for (const auto& [index, value] : values)
            processor->parameterModel().set(index, value);
        settle(*processor, 48000);
        return processor;
    };
    const auto reference = settledFuma({});
    const auto scaled = [](juce::AudioBuffer<float> response, float gain) {
        response.applyGain(gain);
        return response;
    };

    // The model does not clamp gain at 1. With 100 v - 90 dB, 1.0 is +10 dB (3.16228), 0.0 is -90
    // dB and 1.5 is +60 dB (1000). Each must be an exact scaling of the reference, whose default
    // 0.9 is 0 dB.
    const std::vector<std::pair<float, float>> gainToLinear { { 1.0f, 3.16228f }, { 0.0f, 3.16228e-5f }, { 1.5f, 1000.0f } };
    for (const auto& [value, linear] : gainToLinear)
    {
        const auto processor = settledFuma({ { gainIndex, value } });
        EXPECT_LT(relativeDifference(impulseResponse(*processor, 0), scaled(impulseResponse(*reference, 0), linear)), 1e-4f)
            << "gain " << value;
    }

    const auto narrow = settledFuma({ { widthIndex, 0.0f } });
    EXPECT_LT(relativeDifference(impulseResponse(*narrow, 0), scaled(impulseResponse(*reference, 0), 1.4142f)), 1e-5f)
        << "width 0 raises W to make up for X, Y and Z";
    EXPECT_LT(impulseResponse(*narrow, 1).getMagnitude(0, 1024), 1e-6f) << "and silences X";

    // A quarter turn of the head brings one direction to where another was: FuMa inputs X front,
    // Y left, Z up.
    struct Turn
    {
        ParameterIndex index;
        int source;
        int heardAs;
        const char* meaning;
    };
    const Turn turns[] = {
        { yawIndex, 2, 1, "yaw +90 degrees turns the head to the left: a source on the left is heard in front" },
        { pitchIndex, 3, 1, "pitch +90 degrees looks up: a source above is heard in front" },
        { rollIndex, 2, 3, "roll +90 degrees tilts the head to the left shoulder: a source on the left is heard above" },
    };
    for (const auto& turn : turns)
    {
        // 0.75 normalised is +90 degrees on each axis, so the turned processor's response to
        // source must match the unturned one's response to heardAs.
        const auto turned = settledFuma({ { turn.index, 0.75f } });
        EXPECT_LT(relativeDifference(impulseResponse(*turned, turn.source), impulseResponse(*reference, turn.heardAs)), 1e-4f)
            << turn.meaning;
    }
}

TEST(ProcessorParameters, OutOfRangeIndicesChangeNothing)
{
    LumethAudioProcessor processor;
    // A fresh processor has its change flag raised, and taking it clears it, so the false below
    // shows the two bad writes raised nothing.
    ASSERT_TRUE(processor.takeParametersChanged());
    for (const int bad : { -1, 5 })
        processor.parameterModel().set(bad, 0.1f);
    EXPECT_FALSE(processor.takeParametersChanged());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(processor.parameterModel().get(i), parameterTable[i].defaultValue);
}

TEST(ProcessorOptions, InputFormatAndPrepareToPlay)
{
    LumethAudioProcessor processor;
    processor.setInputConfig(2);
    EXPECT_EQ(processor.getInputConfig(), 2);

    // An unknown format converts as FuMa: W passes unscaled in channel order.
    auto prepared = makeProcessor();
    prepared->setInputConfig(2);
    settle(*prepared);
    auto fuma = makeProcessor();
    fuma->setInputConfig(0);
    settle(*fuma);
    for (int input = 0; input < 4; ++input)
        EXPECT_LT(relativeDifference(impulseResponse(*prepared, input), impulseResponse(*fuma, input)), 1e-6f) << input;

    // The display flag is taken first, so the true read after prepareToPlay comes from the rate
    // change itself.
    prepared->takeHrtfDisplayPending();
    prepared->prepareToPlay(96000.7, 256);
    // 96000.7 Hz is reported as 96000, not 96001: the fraction is dropped rather than rounded.
    EXPECT_EQ(prepared->getSampleRateHz(), 96000);
    EXPECT_TRUE(prepared->isHrtfRebuildPending());
    EXPECT_TRUE(prepared->takeHrtfDisplayPending());
    EXPECT_EQ(prepared->getLatencySamples(), 512);
}

namespace
{
// Logs every value change in order and ignores gestures, so a case can demand exactly one
// notification with its value.
struct ChangeRecorder final : juce::AudioProcessorParameter::Listener
{
    std::vector<std::pair<int, float>> changes;
    void parameterValueChanged(int index, float value) override { changes.emplace_back(index, value); }
    void parameterGestureChanged(int, bool) override {}
};
} // namespace

TEST(ProcessorMidi, ControlChanges16To18DriveTheRotationsAndNotifyTheHost)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        int expectedIndex;  // -1: nothing changes
        float expectedValue;
    };
    // A CC value v maps to v / 127 on any MIDI channel: 127 is 1.0, 64 is about 0.504 and 0 is
    // 0.0. Other controllers and note messages change nothing.
    const std::vector<Case> cases {
        { "CC 16 on channel 10", juce::MidiMessage::controllerEvent(10, 16, 127), yawIndex, 1.0f },
        { "CC 17 value 64", juce::MidiMessage::controllerEvent(1, 17, 64), pitchIndex, 64.0f / 127.0f },
        { "CC 18 on channel 16", juce::MidiMessage::controllerEvent(16, 18, 0), rollIndex, 0.0f },
        { "CC 7 is not mapped", juce::MidiMessage::controllerEvent(1, 7, 100), -1, 0.0f },
        { "note-on is ignored", juce::MidiMessage::noteOn(1, 16, 1.0f), -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new processor for each case, so every case starts from the defaults.
        auto processor = makeProcessor();
        ChangeRecorder recorder;
        for (auto* parameter : processor->getParameters())
            parameter->addListener(&recorder);

        juce::MidiBuffer midi;
        midi.addEvent(c.message, 100);
        auto buffer = silentBlock(256);
        processor->processBlock(buffer, midi);
        // The processor consumes the incoming MIDI, in line with producesMidi being false.
        EXPECT_TRUE(midi.isEmpty()) << c.name;
        // The log is compared only after flushHostNotifications, so the case holds whether the
        // notification goes out inside processBlock or at the flush.
        processor->flushHostNotifications();

        for (int i = 0; i < numParameters; ++i)
        {
            const float expected = i == c.expectedIndex ? c.expectedValue : parameterTable[i].defaultValue;
            EXPECT_EQ(processor->parameterModel().get(i), expected) << c.name << ", parameter " << i;
        }
        if (c.expectedIndex < 0)
            EXPECT_TRUE(recorder.changes.empty()) << c.name;
        else
            EXPECT_EQ(recorder.changes, (std::vector<std::pair<int, float>> { { c.expectedIndex, c.expectedValue } })) << c.name;

        // recorder is destroyed before processor at the end of each pass, so it is unhooked first.
        for (auto* parameter : processor->getParameters())
            parameter->removeListener(&recorder);
    }
}

TEST(ProcessorLayouts, AcceptsFourInputsWithTwoOrFourOutputsOnly)
{
    LumethAudioProcessor processor;
    const auto layout = [](juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    // Any four-channel input is accepted with two or four outputs. Two or nine inputs, or a single
    // output, are refused.
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::ambisonic(1), Set::stereo())));
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::quadraphonic(), Set::quadraphonic())));
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::discreteChannels(4), Set::stereo())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::ambisonic(2), Set::stereo())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::ambisonic(1), Set::mono())));

    EXPECT_FALSE(processor.setBusesLayout(layout(Set::stereo(), Set::stereo())));
    // setBusesLayout returned false above, so the count of four must come from the layout already
    // in place.
    EXPECT_EQ(processor.getTotalNumInputChannels(), 4) << "a refused layout keeps the previous one";
}
