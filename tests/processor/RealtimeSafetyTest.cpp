// Proves that the audio thread's work allocates, frees and locks nothing: this test binary's
// allocation functions and mutex lock count their calls (support/HeapCallCounter.h).

#include "ProcessorHarness.h"
#include "support/HeapCallCounter.h"
#include "support/SofaFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace
{
/** A SOFA file of four 51200-sample responses: a rebuild from it fills all 100 partitions. */
juce::File writeLongSofa()
{
    // An unused name in the temp folder, deleted once the long set has been loaded.
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-long", ".sofa");
    return vorlan::test::writeFourMeasurementSofa(file, 51200, 48000.0, [](std::size_t k) {
        // A decaying sine whose decay restarts every 51200 samples. Each measurement is still
        // nonzero at its end, which is why the last partitions can be heard at the check below.
        return 0.5f * std::exp(-0.0001f * static_cast<float>(k % 51200)) * std::sin(0.01f * static_cast<float>(k));
    });
}
} // namespace

using namespace vorlan;
using namespace vorlan::test;

// Checks the counter itself before its zeros are trusted: one new and one delete are two calls,
// and one lock_guard is one lock.
TEST(RealtimeSafety, CounterSeesAllocationsAndLocks)
{
    std::mutex mutex;
    HeapCallCounter counter;
    auto* p = new int(3);
    delete p;
    {
        const std::lock_guard<std::mutex> lock(mutex);
    }
    EXPECT_EQ(counter.calls(), 2);
    EXPECT_EQ(counter.locks(), 1);
}

TEST(RealtimeSafety, NoHeapCallsOnAnyPathOfTheAudioThread)
{
    auto processor = makeProcessor(4);
    // loadSofa returns 0 on success.
    ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa"), 0);
    // Seeded noise, so every run feeds the same samples. The first 512 of each channel feed each
    // counted block, and all 20000 make the oversized host block at the end.
    auto noise = silentBlock(20000);
    juce::Random random(3);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 20000; ++i)
            noise.setSample(c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    // Capacity is reserved up front. Events are only added in prepareBlock, before a counter
    // starts, and processBlock empties the buffer again.
    midi.ensureSize(64);
    juce::AudioBuffer<float> block(4, 512);

    const auto run = [&](const char* path, auto prepareBlock) {
        // Resizing with avoidReallocating keeps the same storage. The copy restores the noise that
        // the previous blocks overwrote with output.
        block.setSize(4, 512, false, false, true);
        for (int c = 0; c < 4; ++c)
            block.copyFrom(c, 0, noise, c, 0, 512);
        prepareBlock();
        // The counter starts after prepareBlock, so allocations the change makes on this thread
        // are not counted; only the two processBlock calls are.
        HeapCallCounter counter;
        processor->processBlock(block, midi);
        processor->processBlock(block, midi);  // the block after a rebuild cross-fades
        EXPECT_EQ(counter.calls(), 0) << path;
        EXPECT_EQ(counter.locks(), 0) << path;
    };

    run("steady state", [] {});
    run("preset change with rebuild", [&] { processor->setDefaultFilterType(2); });
    run("SOFA set in use", [&] { processor->setHrirType(1); });
    const auto longSofa = writeLongSofa();
    ASSERT_EQ(processor->loadSofa(longSofa.getFullPathName()), 0);
    run("rebuild from a 100-partition set", [&] { processor->setHrirType(1); });
    // maxFilterTaps samples, so the window spans the whole 100-partition filter.
    const auto longResponse = vorlan::test::impulseResponse(*processor, 0, maxFilterTaps);
    // Energy in the final 10000 samples shows the last partitions were built and played.
    EXPECT_GT(longResponse.getMagnitude(0, maxFilterTaps - 10000, 10000), 0.0f) << "the last partitions play";
    longSofa.deleteFile();
    run("rate change with rebuild", [&] { processor->prepareToPlay(96000.0, 512); });
    // Off the band rates the built-in tables and the SOFA set are resampled in prepareToPlay;
    // the audio thread only copies and rebuilds.
    run("built-in table resampled for 22.05 kHz", [&] {
        processor->setHrirType(0);
        processor->prepareToPlay(22050.0, 512);
    });
    ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa"), 0);
    run("SOFA set resampled to 22.05 kHz", [&] { processor->setHrirType(1); });
    run("MIDI control change", [&] { midi.addEvent(juce::MidiMessage::controllerEvent(1, 16, 90), 3); });
    run("14-bit MIDI control change", [&] {
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 17, 90), 3);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 49, 12), 4);
    });
    run("rotation and width turned: a new matrix", [&] {
        for (const auto index : { yawIndex, pitchIndex, rollIndex, widthIndex })
            processor->parameterModel().set(index, 0.3f);
    });
    // Head-tracker packets arrive on the receiver's thread while the audio thread renders.
    juce::DatagramSocket probe;
    // Port 0 lets the system pick a free port. The probe is shut before the processor binds that
    // port.
    ASSERT_TRUE(probe.bindToPort(0, "127.0.0.1"));
    const int oscPort = probe.getBoundPort();
    probe.shutdown();
    ASSERT_EQ(processor->setOscEndpoint(juce::String(oscPort)), OscHeadTracker::Status::listening);
    juce::OSCSender sender;
    ASSERT_TRUE(sender.connect("127.0.0.1", oscPort));
    // Four packets, at yaw 0, 10, 20 and 30 degrees, each sent just before its counted pair of
    // blocks.
    for (int packet = 0; packet < 4; ++packet)
        run("OSC head tracker turning the head", [&] {
            sender.send(juce::OSCMessage("/ypr", 10.0f * static_cast<float>(packet), 5.0f, 0.0f));
        });
    processor->setOscEndpoint({});
    // The headphone EQ: files read and filters made on this thread, the audio thread only
    // taking them over and cross-fading, and retiring the old ones for a later free.
    const auto eqFolder = juce::String(VORLAN_TEST_DATA_DIR) + "/headphone-eq/";
    const auto eqResponse = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-eq", ".wav");
    {
        // A 3000-tap stereo decaying cosine, offset by one sample between channels. It is written
        // at 44100 Hz, so loading it at 48 kHz needs resampling.
        juce::AudioBuffer<float> taps(2, 3000);
        for (int i = 0; i < 3000; ++i)
            for (int c = 0; c < 2; ++c)
                taps.setSample(c, i, std::exp(-0.003f * static_cast<float>(i)) * std::cos(0.05f * static_cast<float>(i + c)));
        // The writer is released at the end of this scope, so the file is complete before load
        // reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(new juce::FileOutputStream(eqResponse), 44100.0, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(taps, 0, 3000);
    }
    processor->prepareToPlay(48000.0, 512);  // the file's 18 kHz low-pass lies above Nyquist at 22.05 kHz
    run("parametric headphone EQ faded in", [&] { ASSERT_TRUE(processor->headphoneEq().load(eqFolder + "every-type.txt").ok()); });
    run("parametric headphone EQ playing", [] {});
    run("headphone EQ switched off", [&] { processor->headphoneEq().setEnabled(false); });
    run("headphone EQ switched on", [&] { processor->headphoneEq().setEnabled(true); });
    run("WAV headphone EQ, resampled, cross-faded from the parametric one", [&] {
        ASSERT_TRUE(processor->headphoneEq().load(eqResponse.getFullPathName()).ok());
    });
    run("WAV headphone EQ playing", [] {});
    // Even a refused file must leave the audio thread playing on without heap calls or locks.
    run("refused headphone EQ file", [&] { ASSERT_FALSE(processor->headphoneEq().load(eqFolder + "binary-junk.txt").ok()); });
    run("headphone EQ designed again for a new rate", [&] { processor->prepareToPlay(44100.0, 512); });
    run("headphone EQ cleared", [&] { processor->headphoneEq().clear(); });
    eqResponse.deleteFile();
    // The EQ is loaded again, so the remaining paths run with it in the chain.
    ASSERT_TRUE(processor->headphoneEq().load(eqFolder + "every-type.txt").ok());

    run("format and gain changes", [&] {
        processor->setInputConfig(0);
        processor->parameterModel().set(gainIndex, 0.5f);
        processor->setBassBoost(3);
    });
    {
        // reset is held to the same rule as processBlock.
        HeapCallCounter counter;
        processor->reset();
        EXPECT_EQ(counter.calls(), 0) << "reset";
        EXPECT_EQ(counter.locks(), 0) << "reset";
    }
    {
        HeapCallCounter counter;
        // Two bypassed blocks, then a processed one, cover the fade out, steady bypass and the
        // fade back in.
        processor->processBlockBypassed(block, midi);
        processor->processBlockBypassed(block, midi);
        processor->processBlock(block, midi);
        EXPECT_EQ(counter.calls(), 0) << "bypass, its fades in and out";
        EXPECT_EQ(counter.locks(), 0) << "bypass, its fades in and out";
    }
    {
        HeapCallCounter counter;
        // The whole 20000-sample buffer in one call, far above the prepared 512; the processor
        // must split it without allocating.
        processor->processBlock(noise, midi);
        EXPECT_EQ(counter.calls(), 0) << "a 20000-sample host block in chunks";
        EXPECT_EQ(counter.locks(), 0) << "a 20000-sample host block in chunks";
    }
}

TEST(RealtimeSafety, NoHeapCallsOrLocksInParametricRenderingAndItsSwitches)
{
    auto processor = makeProcessor(2);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(4, 512);
    juce::Random random(5);
    const auto fill = [&] {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample(c, i, random.nextFloat() - 0.5f);
    };
    // Every block until the fades are over, and a few after: the renderer's preparation runs
    // on its own thread, which is waited for here, outside the counted blocks.
    const auto runThrough = [&](const char* path, auto change) {
        change();
        // The renderer thread's preparation is waited for before the counter starts, so only the
        // blocks below are counted.
        ASSERT_TRUE(processor->waitForRendering(120000)) << path;
        int blocks = 0;
        HeapCallCounter counter;
        // At least five blocks and at most 400 are processed, stopping at the first settled state
        // after the fifth. The check below fails if 400 are not enough.
        for (; blocks < 400 && !(blocks > 4 && processor->isRenderingSettled()); ++blocks)
        {
            fill();
            processor->processBlock(block, midi);
        }
        // The counts are copied before the expectations, so nothing the test framework does while
        // reporting is counted.
        const long calls = counter.calls(), locks = counter.locks();
        EXPECT_EQ(calls, 0) << path;
        EXPECT_EQ(locks, 0) << path;
        EXPECT_TRUE(processor->isRenderingSettled()) << path << " after " << blocks << " blocks";
    };

    runThrough("switch to parametric: shift, wait for the renderer, blend", [&] { processor->setRendering(Rendering::parametric); });
    // Only after the switch has completed must a parametric renderer exist.
    ASSERT_TRUE(processor->hasParametricRenderer());
    runThrough("parametric with the head turning", [&] {
        for (const auto index : { yawIndex, pitchIndex, rollIndex, widthIndex })
            processor->parameterModel().set(index, 0.3f);
    });
    runThrough("a preset change while parametric: faded out, replaced, faded in", [&] { processor->setDefaultFilterType(2); });
    ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/LISTEN_1002_IRC_1002_C_HRIR.sofa"), 0);
    runThrough("a SOFA set while parametric", [&] { processor->setHrirType(1); });
    {
        HeapCallCounter counter;
        processor->processBlockBypassed(block, midi);
        processor->processBlockBypassed(block, midi);
        processor->processBlock(block, midi);
        // reset is counted here too, while parametric rendering is active.
        processor->reset();
        EXPECT_EQ(counter.calls(), 0) << "bypass and reset while parametric";
        EXPECT_EQ(counter.locks(), 0) << "bypass and reset while parametric";
    }
    runThrough("back to linear", [&] { processor->setRendering(Rendering::linear); });
    // Enabling, waiting and three blocks into the blend all happen inside change(), before the
    // counter. The counted blocks then cover leaving parametric rendering mid-blend.
    runThrough("parametric again, then linear before the blend ends", [&] {
        processor->setRendering(Rendering::parametric);
        ASSERT_TRUE(processor->waitForRendering(120000));
        for (int b = 0; b < 3; ++b)
            processor->processBlock(block, midi);
        processor->setRendering(Rendering::linear);
    });
}
