// The headphone EQ through the whole processor: heard on both ears after the binaural stage,
// refused files leaving the EQ in use as it was, a new host rate, and the saved state.

#include "ProcessorHarness.h"
#include "pipeline/EqResponse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
constexpr double pi = 3.141592653589793;
const juce::String eqFolder = VORLAN_TEST_DATA_DIR "/headphone-eq";

// Creates a folder in the system temp directory when constructed and deletes it, with everything
// in it, when destroyed, so each test's files go away when the test ends. The text, bytes and wav
// helpers each write one file into it and return the full path that load expects.
class TemporaryFolder
{
public:
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::String text(const juce::String& name, const juce::String& contents) const
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithText(contents);
        return file.getFullPathName();
    }

    juce::String bytes(const juce::String& name, const char* contents, std::size_t size) const
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithData(contents, size);
        return file.getFullPathName();
    }

    /** A WAV file of `channels` responses; sample i of channel c is taps(c, i). */
    template <typename Taps>
    juce::String wav(const juce::String& name, int channels, int length, double rateHz, Taps taps) const
    {
        const auto file = folder.getChildFile(name);
        juce::AudioBuffer<float> buffer(channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample(c, i, taps(c, i));
        auto* stream = new juce::FileOutputStream(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream, rateHz, static_cast<unsigned>(channels), 32, {}, 0));
        EXPECT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(buffer, 0, length);
        return file.getFullPathName();
    }

private:
    // getNonexistentChildFile picks a name that is not yet taken, so leftover folders from earlier
    // runs cannot collide with this one.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-eq", "");
};

/** The processor's response to an impulse on W, after every fade has ended. */
juce::AudioBuffer<float> settledResponse(LumethAudioProcessor& processor, int length)
{
    settle(processor, 4096);
    return impulseResponse(processor, 0, length);
}

// A single-bin DFT at an arbitrary frequency: it sums each sample times e^(-j2πfi/rate) and
// returns the magnitude in dB. The tests only use the difference between two responses at the same
// frequency and ear, so the absolute scale of the result does not matter.
double levelDb(const juce::AudioBuffer<float>& response, int ear, double frequencyHz, double rateHz)
{
    std::complex<double> sum;
    for (int i = 0; i < response.getNumSamples(); ++i)
        sum += static_cast<double>(response.getSample(ear, i)) * std::polar(1.0, -2.0 * pi * frequencyHz * i / rateHz);
    return 20.0 * std::log10(std::abs(sum));
}

// A -2 dB preamp and one peaking filter of +6 dB at 1 kHz with Q 2. The tests expect +4 dB at the
// peak and -2 dB far from it.
const juce::String peakAt1k = "Preamp: -2 dB\nFilter 1: ON PK Fc 1000 Hz Gain 6 dB Q 2\n";
} // namespace

TEST(HeadphoneEq, AParametricEqIsHeardOnBothEars)
{
    TemporaryFolder temp;
    auto processor = makeProcessor(2, 48000.0);
    const int length = 16384;
    // The response is taken before any EQ is loaded, so the dB differences that follow isolate the
    // EQ's effect.
    const auto plain = settledResponse(*processor, length);

    ASSERT_TRUE(processor->headphoneEq().load(temp.text("peak.txt", peakAt1k)).ok());
    const auto equalised = settledResponse(*processor, length);
    for (int ear = 0; ear < 2; ++ear)
    {
        const auto change = [&](double f) { return levelDb(equalised, ear, f, 48000.0) - levelDb(plain, ear, f, 48000.0); };
        EXPECT_NEAR(change(1000.0), 4.0, 0.1) << "ear " << ear << ": the peak's 6 dB and the preamp's -2 dB";
        EXPECT_NEAR(change(100.0), -2.0, 0.1) << "ear " << ear << ": only the preamp far from the peak";
        EXPECT_NEAR(change(10000.0), -2.0, 0.1) << "ear " << ear;
    }

    // The file's own curve, as the panel draws it, says the same.
    const auto info = processor->headphoneEq().getInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, HeadphoneEqInfo::Kind::parametric);
    EXPECT_EQ(info->numFilters, 1);
    // 6 dB from the peak minus 2 dB from the preamp gives 4. With a positive peak gain, a
    // full-scale sine near 1 kHz would come out above full scale, so clipsFullScaleSine is
    // expected to be true.
    EXPECT_NEAR(info->response.peakGainDb, 4.0, 0.01);
    EXPECT_TRUE(info->response.clipsFullScaleSine());

    processor->headphoneEq().setEnabled(false);
    const auto switchedOff = settledResponse(*processor, length);
    EXPECT_LT(relativeDifference(switchedOff, plain), 1e-6f) << "switched off, the sound is as without an EQ";
}

TEST(HeadphoneEq, AWavEqIsHeardWithoutAddingDelay)
{
    TemporaryFolder temp;
    auto processor = makeProcessor(2, 48000.0);
    const int length = 2048;
    const auto plain = settledResponse(*processor, length);

    // 40 samples of silence before each ear's response: a delay the EQ leaves out.
    constexpr int lead = 40;
    // Channel 0 is 0.5 at tap 40 and channel 1 is -0.75 at tap 40, and both are 0.25 at tap 43.
    // Once the 40 silent lead taps are removed, each ear's filter is gain·δ[n] + 0.25·δ[n-3].
    const auto path = temp.wav("ir.wav", 2, 300, 48000.0, [](int c, int i) {
        if (i == lead)
            return c == 0 ? 0.5f : -0.75f;
        return i == lead + 3 ? 0.25f : 0.0f;
    });
    const auto status = processor->headphoneEq().load(path);
    ASSERT_TRUE(status.ok()) << static_cast<int>(status.error);
    const auto info = processor->headphoneEq().getInfo();
    EXPECT_EQ(info->kind, HeadphoneEqInfo::Kind::impulseResponse);
    EXPECT_EQ(info->numChannels, 2);
    EXPECT_EQ(info->removedLeadTaps, lead);

    const auto equalised = settledResponse(*processor, length);
    const float gains[] = { 0.5f, -0.75f };
    float worst = 0.0f;
    for (int ear = 0; ear < 2; ++ear)
        for (int i = 0; i < length; ++i)
        {
            // Rebuilds the expected output from the plain response. For ear 0 at i = 5 this is
            // 0.5·plain(5) + 0.25·plain(2), with no shift for the removed lead.
            const float expected = gains[ear] * plain.getSample(ear, i) + (i >= 3 ? 0.25f * plain.getSample(ear, i - 3) : 0.0f);
            worst = std::max(worst, std::fabs(equalised.getSample(ear, i) - expected));
        }
    // The tolerance scales with the plain response's peak, so it means the same thing whatever the
    // level of the built-in filters.
    EXPECT_LT(worst, 1e-5f * plain.getMagnitude(0, length)) << "each ear convolved with its own response, with no delay";
    // 512 + 300 - 40 = 772 samples: the test's 512 plus the 260 taps that remain once the lead is
    // removed.
    EXPECT_GE(processor->getTailLengthSeconds() * 48000.0, 512.0 + 300.0 - lead) << "the tail includes the EQ's";
}

TEST(HeadphoneEq, AMonoWavAtAnotherRateIsResampledForBothEars)
{
    TemporaryFolder temp;
    auto processor = makeProcessor(2, 48000.0);
    const int length = 8192;
    const auto plain = settledResponse(*processor, length);
    // A half-gain impulse at 44.1 kHz: -6 dB across the band once resampled to 48 kHz.
    ASSERT_TRUE(processor->headphoneEq().load(temp.wav("mono.wav", 1, 64, 44100.0, [](int, int i) { return i == 0 ? 0.5f : 0.0f; })).ok());
    const auto equalised = settledResponse(*processor, length);
    for (int ear = 0; ear < 2; ++ear)
        for (const double f : { 200.0, 2000.0, 12000.0 })
            EXPECT_NEAR(levelDb(equalised, ear, f, 48000.0) - levelDb(plain, ear, f, 48000.0), -6.02, 0.1) << ear << " at " << f;

    // The resampler's ringing ahead of the impulse is kept where it lies within 40 dB of the
    // peak: that, and no more, delays the sound. The delay is the phase difference's slope.
    const auto phase = [&](const juce::AudioBuffer<float>& response, double f) {
        std::complex<double> sum;
        for (int i = 0; i < response.getNumSamples(); ++i)
            sum += static_cast<double>(response.getSample(0, i)) * std::polar(1.0, -2.0 * pi * f * i / 48000.0);
        return std::arg(sum);
    };
    const double f = 300.0;
    // The phase difference at 300 Hz is wrapped into [-π, π] by std::remainder and then divided by
    // -2πf. For example, a 10-sample lag at 48 kHz (208 µs) shifts the phase by -0.393 rad, which
    // gives back +208 µs. The result is unambiguous only while the delay stays under 1/(2f), about
    // 1.67 ms, which covers the 1 ms limit checked below.
    const double delaySeconds = -std::remainder(phase(equalised, f) - phase(plain, f), 2.0 * pi) / (2.0 * pi * f);
    EXPECT_GT(delaySeconds, 0.0);
    EXPECT_LT(delaySeconds, 0.001) << "under a millisecond";
    const int lag = static_cast<int>(std::lround(delaySeconds * 48000.0));
    // Records the lag, rounded to whole samples, in the test report as information; nothing is
    // asserted on it.
    RecordProperty("resamplingDelaySamples", lag);
}

TEST(HeadphoneEq, RefusedFilesLeaveTheEqInUsePlaying)
{
    TemporaryFolder temp;
    auto processor = makeProcessor(2, 48000.0);
    const auto good = temp.text("good.txt", peakAt1k);
    ASSERT_TRUE(processor->headphoneEq().load(good).ok());
    const auto before = settledResponse(*processor, 4096);

    struct Case
    {
        juce::String name;
        juce::String path;
        EqLoadError error;
        int line;
    };
    // A band at exactly 24000 Hz, the Nyquist frequency at 48 kHz, is expected to be refused. "no
    // such file" appends ".missing" to a file that was written, so that path never exists. The
    // damaged WAV starts with a RIFF/WAVE header but has nothing valid after it.
    const Case cases[] = {
        { "binary junk", eqFolder + "/binary-junk.txt", EqLoadError::notText, 0 },
        { "unknown type", temp.text("type.txt", "Preamp: -1 dB\nFilter 1: ON QQ Fc 100 Hz Gain 1 dB Q 1\n"), EqLoadError::unknownFilterType, 2 },
        { "missing Q", temp.text("q.txt", "Filter 1: ON PK Fc 100 Hz Gain 1 dB\n"), EqLoadError::missingField, 1 },
        { "Q of zero", temp.text("q0.txt", "# c\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 0\n"), EqLoadError::nonPositiveQ, 2 },
        { "above Nyquist at 48 kHz", temp.text("fc.txt", "Filter 1: ON PK Fc 1000 Hz Gain 1 dB Q 1\nFilter 2: ON HS Fc 24000 Hz Gain 1 dB\n"),
          EqLoadError::frequencyAboveNyquist, 2 },
        { "no such file", temp.text("gone.txt", "") + ".missing", EqLoadError::cannotRead, 0 },
        { "three channels", temp.wav("3ch.wav", 3, 64, 48000.0, [](int, int i) { return i == 0 ? 1.0f : 0.0f; }), EqLoadError::tooManyChannels, 0 },
        { "over-long", temp.wav("long.wav", 1, maxEqImpulseTaps + 1, 48000.0, [](int, int i) { return i == 0 ? 1.0f : 0.0f; }),
          EqLoadError::tooLong, 0 },
        { "a damaged WAV", temp.bytes("bad.wav", "RIFF\x10\x00\x00\x00WAVEjunk", 16), EqLoadError::unreadableAudio, 0 },
    };
    for (const auto& c : cases)
    {
        const auto status = processor->headphoneEq().load(c.path);
        EXPECT_EQ(status.error, c.error) << c.name;
        EXPECT_EQ(status.line, c.line) << c.name;
        EXPECT_EQ(processor->headphoneEq().getLastLoadStatus().error, c.error) << c.name;
        EXPECT_EQ(processor->headphoneEq().getLastLoadPath(), c.path) << c.name;
        // A refused load updates the last status and last path, but getPath and the rendered sound
        // must stay those of the good EQ.
        EXPECT_EQ(processor->headphoneEq().getPath(), good) << c.name << ": the EQ in use is kept";
        EXPECT_LT(relativeDifference(settledResponse(*processor, 4096), before), 1e-6f) << c.name << ": and still heard";
    }
}

TEST(HeadphoneEq, ANewHostRateDesignsTheFiltersAgain)
{
    TemporaryFolder temp;
    auto processor = makeProcessor(2, 48000.0);
    const auto path = temp.text("high.txt", "Filter 1: ON PK Fc 1000 Hz Gain 6 dB Q 2\nFilter 2: ON HS Fc 20000 Hz Gain -3 dB\n");
    ASSERT_TRUE(processor->headphoneEq().load(path).ok());

    processor->prepareToPlay(96000.0, 512);
    // The lambda is invoked at once: it switches the EQ off, records the plain response at 96 kHz,
    // and the next line switches the EQ back on.
    const auto plain96 = [&] {
        processor->headphoneEq().setEnabled(false);
        return settledResponse(*processor, 8192);
    }();
    processor->headphoneEq().setEnabled(true);
    const auto equalised96 = settledResponse(*processor, 8192);
    // This file has no preamp, so the full +6 dB is expected at 1 kHz after the filters are
    // designed again for 96 kHz.
    EXPECT_NEAR(levelDb(equalised96, 0, 1000.0, 96000.0) - levelDb(plain96, 0, 1000.0, 96000.0), 6.0, 0.1)
        << "the peak stays at 1 kHz at the new rate";

    // At 32 kHz the 20 kHz shelf lies above Nyquist: the EQ is kept but cannot play.
    processor->prepareToPlay(32000.0, 512);
    const auto info = processor->headphoneEq().getInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->playable.error, EqLoadError::frequencyAboveNyquist);
    EXPECT_EQ(info->playable.line, 2);
    EXPECT_EQ(processor->headphoneEq().getPath(), path);
    const auto at32 = settledResponse(*processor, 4096);
    processor->headphoneEq().setEnabled(false);
    EXPECT_LT(relativeDifference(at32, settledResponse(*processor, 4096)), 1e-6f) << "the sound passes unchanged";
}

TEST(HeadphoneEq, AProjectRestoredBeforeTheHostNamesItsRateKeepsBandsAboveTheDefaultNyquist)
{
    TemporaryFolder temp;
    const auto path = temp.text("air.txt", "Filter 1: ON PK Fc 1000 Hz Gain 6 dB Q 2\nFilter 2: ON PK Fc 23000 Hz Gain 2 dB Q 4\n");
    juce::MemoryBlock saved;
    {
        auto at48 = makeProcessor(2, 48000.0);
        ASSERT_TRUE(at48->headphoneEq().load(path).ok());
        at48->getStateInformation(saved);
    }
    // Hosts restore a project first and prepare afterwards.
    LumethAudioProcessor restored;
    // The processor has not been prepared yet, so the check runs at a default rate at which the 23
    // kHz band lies above Nyquist. The EQ must still be restored rather than dropped, so that it
    // becomes playable once the host's 48 kHz arrives.
    const auto result = restored.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_TRUE(result.applied.contains("HeadphoneEq"));
    ASSERT_NE(restored.headphoneEq().getInfo(), nullptr);
    EXPECT_EQ(restored.headphoneEq().getInfo()->playable.error, EqLoadError::frequencyAboveNyquist) << "not at 44.1 kHz";
    // Gives the rate before prepareToPlay, in the order a host would.
    restored.setRateAndBufferSizeDetails(48000.0, 512);
    restored.prepareToPlay(48000.0, 512);
    EXPECT_TRUE(restored.headphoneEq().getInfo()->playable.ok()) << "but at the host's 48 kHz";
}

TEST(HeadphoneEq, TheStateKeepsThePathAndTheSwitchOnlyWhileAnEqIsInUse)
{
    TemporaryFolder temp;
    const auto path = temp.text("state.txt", peakAt1k);
    LumethAudioProcessor fresh;
    juce::MemoryBlock defaultState;
    fresh.getStateInformation(defaultState);

    LumethAudioProcessor first;
    ASSERT_TRUE(first.headphoneEq().load(path).ok());
    first.headphoneEq().setEnabled(false);
    juce::MemoryBlock saved;
    first.getStateInformation(saved);
    // copyXmlToBinary writes a 4-byte magic number and a 4-byte size before the UTF-8 XML and a
    // null terminator after it. Skipping 8 bytes at the front and 1 at the end leaves only the XML
    // text.
    const auto text = juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8, static_cast<int>(saved.getSize()) - 9);
    // The path is saved as the element's text and the switch as its `enabled` attribute,
    // immediately followed by the project's own copy in HeadphoneEqData.
    EXPECT_TRUE(text.contains("<HeadphoneEq enabled=\"0\">" + path + "</HeadphoneEq><HeadphoneEqData>")) << text;

    LumethAudioProcessor second;
    const auto result = second.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_TRUE(result.applied.contains("HeadphoneEq"));
    EXPECT_EQ(second.headphoneEq().getPath(), path);
    EXPECT_FALSE(second.headphoneEq().isEnabled());
    juce::MemoryBlock again;
    second.getStateInformation(again);
    // Identical bytes show that restoring keeps everything that saving wrote.
    EXPECT_EQ(again, saved) << "a round trip gives the same bytes";

    // A state saved without an EQ plays none, and the block is the default one again.
    second.setStateInformation(defaultState.getData(), static_cast<int>(defaultState.getSize()));
    EXPECT_EQ(second.headphoneEq().getInfo(), nullptr);
    EXPECT_TRUE(second.headphoneEq().isEnabled());
    juce::MemoryBlock cleared;
    second.getStateInformation(cleared);
    EXPECT_EQ(cleared, defaultState);

    // An EQ file that has gone, or now holds another EQ, plays from the project's own copy.
    const auto withEq = [&](LumethAudioProcessor& p) {
        p.headphoneEq().setEnabled(true);
        return settledResponse(p, 2048);
    };
    auto original = makeProcessor();
    ASSERT_TRUE(original->headphoneEq().load(path).ok());
    const auto expected = withEq(*original);
    // Runs in order: first the file is overwritten with a different, preamp-only EQ, then it is
    // deleted. In both situations the restore must use the copy in the state, keep the saved "off"
    // switch and the path, and sound like the original once switched on.
    for (const auto* situation : { "another EQ at the path", "the file deleted" })
    {
        if (juce::String(situation) == "the file deleted")
            juce::File(path).deleteFile();
        else
            juce::File(path).replaceWithText("Preamp: -9 dB\n");
        auto third = makeProcessor();
        const auto restored = third->restoreState(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_TRUE(restored.dropped.isEmpty()) << situation << ": " << restored.dropped.joinIntoString(", ");
        ASSERT_NE(third->headphoneEq().getInfo(), nullptr) << situation;
        EXPECT_TRUE(third->headphoneEq().isFromProject()) << situation;
        EXPECT_FALSE(third->headphoneEq().isEnabled()) << situation << ": the switch as saved";
        EXPECT_EQ(third->headphoneEq().getPath(), path) << situation;
        EXPECT_LT(relativeDifference(withEq(*third), expected), 1e-6f) << situation;
    }

    // A damaged copy is dropped like a damaged file: no EQ, and the rest restores.
    auto damaged = text.replace("<HeadphoneEqData>", "<HeadphoneEqData>!!").replace("<Width>1</Width>", "<Width>0.5</Width>");
    juce::MemoryBlock damagedBlock;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(damaged), damagedBlock);
    LumethAudioProcessor fourth;
    const auto refused = fourth.restoreState(damagedBlock.getData(), static_cast<int>(damagedBlock.getSize()));
    EXPECT_EQ(refused.dropped, juce::StringArray({ "HeadphoneEq", "HeadphoneEqData" }));
    EXPECT_EQ(fourth.headphoneEq().getInfo(), nullptr);
    EXPECT_EQ(fourth.parameterModel().get(widthIndex), 0.5f);
}
