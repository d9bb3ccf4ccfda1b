// Movement over time in vorlan-render: the CSV reader's rules, and whole renders driven by a
// CSV file and by a MIDI file.

#include "AudioFile.h"
#include "RenderProcess.h"
#include "cli/AutomationFile.h"
#include "support/ZeroPhaseLowPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;

namespace
{
// Every source written here and every seconds-to-samples step uses this rate, so 2.5 s is 120000
// samples.
constexpr double rate = 48000.0;

struct Run
{
    int exitCode;
    juce::String output;
};

Run runRender(const juce::StringArray& arguments, const juce::File& workDir)
{
    const auto result = test::RenderProcess::run(arguments, workDir);
    // Standard error comes first, followed by the process's output text, so an expected message
    // can be searched for in one string whichever stream carries it.
    return { result.exitCode, result.stdErr + result.outText() };
}

float yawDegreesAfter(const AutomationFile& file, double seconds)
{
    LumethAudioProcessor processor;
    file.applyAt(processor, seconds);
    // Yaw is stored normalised, with 0.5 as 0 degrees and the 0..1 range spanning 360 degrees; a
    // stored 0.625 reads back as 45 degrees. Each call uses a fresh processor, so earlier calls
    // leave nothing behind.
    return (processor.parameterModel().get(yawIndex) - 0.5f) * 360.0f;
}

class Automation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own folder, so runs never read each other's files. The ASSERT ends
        // the test early if the folder is missing.
        workDir = test::RenderProcess::createUniqueFolder("vorlan-automation");
        ASSERT_TRUE(workDir.isDirectory());
    }
    void TearDown() override { workDir.deleteRecursively(); }

    /** Seconds of noise from the front, first-order ambiX: W = X = s. */
    juce::File writeFrontSource(double seconds)
    {
        const auto file = workDir.getChildFile("front.wav");
        const int length = static_cast<int>(seconds * rate);
        juce::AudioBuffer<float> buffer(4, length);
        buffer.clear();
        // A fixed seed gives the same noise on every run. The values lie between -0.1 and 0.1.
        juce::Random random(5);
        for (int i = 0; i < length; ++i)
        {
            const float s = 0.2f * (random.nextFloat() - 0.5f);
            buffer.setSample(0, i, s);
            // Channel 3 is X in the ambiX channel order, with W in channel 0 and Y and Z left
            // silent.
            buffer.setSample(3, i, s);
        }
        // Float samples reach the renderer without being quantised.
        EXPECT_TRUE(test::AudioFile::write(file, buffer, static_cast<int>(rate), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        return file;
    }

    // An unreadable file gives an empty buffer, because read leaves it unsized.
    static juce::AudioBuffer<float> readAll(const juce::File& file) { return test::AudioFile::read(file).samples; }

    juce::File workDir;
};
} // namespace

TEST(AutomationFile, RefusesWhatItCannotUseWithTheLineAndReason)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    // Every case must be refused. The reason may start the error or appear anywhere in it. The
    // "Yaw" case shows that column names match without regard to case, and the "nan" case shows
    // that text which still parses as a float is rejected.
    const Case cases[] = {
        { "", "line 1: no header" },
        { "yaw,time\n0,0\n", "line 1: the first column must be 'time'" },
        { "time\n0\n", "line 1: no column to automate" },
        { "time,yaw,tilt\n0,0,0\n", "line 1: unknown column 'tilt'" },
        { "time,yaw,Yaw\n0,0,0\n", "line 1: column 'yaw' appears twice" },
        { "time,yaw\n", "no rows after the header" },
        { "time,yaw\n0,0\n2,10\n1,5\n", "line 4: times must not go backwards" },
        { "time,yaw\n0,0\n1\n", "line 3: expected 2 values, found 1" },
        { "time,yaw\n0,left\n", "line 2: 'left' is not a number (yaw)" },
        { "time,yaw\n-1,0\n", "line 2: '-1' is not a time in seconds" },
        { "time,width\n0,1.5\n", "line 2: width must lie between 0 and 1" },
        { "time,gain\n0,20\n", "line 2: gain must lie between -90 and 10 dB" },
        { "time,yaw\n0,nan\n", "line 2: 'nan' is not a number (yaw)" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE(AutomationFile::parse(c.text, error).has_value()) << c.text;
        EXPECT_TRUE(error.startsWith(c.reason) || error.contains(c.reason)) << c.text << " gave: " << error;
    }
}

TEST(AutomationFile, InterpolatesLinearlyAndAnglesTheShorterWayRound)
{
    juce::String error;
    // The blank line and the spaces after the commas are accepted, and the blank line does not
    // count as a row, so numRows is 4.
    const auto file = AutomationFile::parse("time, yaw, width, gain\n"
                                            "\n"
                                            "1, 179, 0, -90\n"
                                            "2, -179, 1, 10\n"
                                            "2, 0, 1, 10\n"
                                            "4, 90, 1, 10\n",
                                            error);
    ASSERT_TRUE(file.has_value()) << error;
    EXPECT_EQ(file->numRows(), 4);
    EXPECT_NEAR(yawDegreesAfter(*file, 0.0), 179.0f, 1e-3) << "the first row holds before it";
    // 179 and -179 lie 2 degrees apart through 180, so halfway is ±180. At 1.75 s, 179 + 0.75 * 2
    // = 180.5 wraps to -179.5.
    EXPECT_NEAR(std::abs(yawDegreesAfter(*file, 1.5)), 180.0f, 1e-3) << "179 to -179 passes through 180, not 0";
    EXPECT_NEAR(yawDegreesAfter(*file, 1.75), -179.5f, 1e-3);
    EXPECT_NEAR(yawDegreesAfter(*file, 2.0), 0.0f, 1e-3) << "rows at the same time step to the last one";
    // The time is halfway from the row (2, 0) to the row (4, 90).
    EXPECT_NEAR(yawDegreesAfter(*file, 3.0), 45.0f, 1e-3);
    EXPECT_NEAR(yawDegreesAfter(*file, 9.0), 90.0f, 1e-3) << "the last row holds after it";

    LumethAudioProcessor processor;
    file->applyAt(processor, 1.5);
    EXPECT_NEAR(processor.parameterModel().get(widthIndex), 0.5f, 1e-6);
    // Gain runs linearly from -90 to 90 over its range, so halfway gives -40 dB. That value
    // normalises to (-40 + 90) / 100 = 0.5 over the range -90 to 10 dB.
    EXPECT_NEAR(processor.parameterModel().get(gainIndex), 0.5f, 1e-6) << "-40 dB";
}

// Turning the head to the left from 0 to 90 degrees over 2 s moves a front source steadily to
// the right ear. Where the source is heard comes from the ears' time difference below 1.5 kHz:
// their level difference is no measure of it near 90 degrees, where a real head's far ear
// gets louder again (its bright spot).
TEST_F(Automation, YawRampMovesAFrontSourceSteadilyToTheRight)
{
    // The input lasts 2 s of ramp plus 0.5 s held at 90 degrees.
    const auto input = writeFrontSource(2.5);
    const auto csv = workDir.getChildFile("turn.csv");
    ASSERT_TRUE(csv.replaceWithText("time,yaw\n0,0\n2,90\n"));
    const auto output = workDir.getChildFile("turned.wav");
    const auto run = runRender({ input.getFullPathName(), "--automation", csv.getFullPathName(), "-o", output.getFullPathName() }, workDir);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto stereo = readAll(output);
    // The render keeps the input's length, 120000 samples.
    ASSERT_EQ(stereo.getNumSamples(), static_cast<int>(2.5 * rate));
    std::vector<double> ears[2];
    for (int ear = 0; ear < 2; ++ear)
    {
        ears[ear].assign(stereo.getReadPointer(ear), stereo.getReadPointer(ear) + stereo.getNumSamples());
        // Both ears are filtered alike, so the lag between them survives the filtering while the
        // level cues above 1.5 kHz are removed.
        test::zeroPhaseLowPass(ears[ear], 1500.0, rate);
    }
    // How long the left ear lags the right in a stretch, in microseconds: the peak of their
    // cross-correlation within 1 ms.
    const auto rightEarLeadUs = [&](int start, int length) {
        // maxLag is 48 samples, which is 1 ms. The sum skips maxLag samples at each end of the
        // stretch, so i + lag never leaves it. A positive lag means the left ear lags the right.
        // One sample is about 20.8 µs, so a lag of 10 samples reports about 208 µs.
        const int maxLag = static_cast<int>(rate / 1000.0);
        int best = 0;
        // Starting this low means the first lag tried always becomes the best one. The strict >
        // keeps the most negative lag when sums tie.
        double bestSum = -1e300;
        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;
            for (int i = start + maxLag; i < start + length - maxLag; ++i)
                sum += ears[1][static_cast<std::size_t>(i)] * ears[0][static_cast<std::size_t>(i + lag)];
            if (sum > bestSum)
                best = lag, bestSum = sum;
        }
        return best / rate * 1e6;
    };

    // A window is 9600 samples. The loop below covers 0 to 2 s in 10 windows, which ends exactly
    // at 96000.
    const int window = static_cast<int>(0.2 * rate);
    // The first 50 ms is 2400 samples. A tolerance of 25 µs allows just over one sample of lag.
    EXPECT_NEAR(rightEarLeadUs(0, static_cast<int>(0.05 * rate)), 0.0, 25.0) << "a front source starts in the middle";
    // On the plateau near 90 degrees the correlation's broad peak wanders by a few samples.
    constexpr double plateauWanderUs = 110.0;
    double furthest = -1e9, lead = 0.0;
    // The lead may never fall more than the wander below the furthest lead seen so far, so the
    // movement must be steady. lead keeps the value of the last window, 1.8 to 2.0 s.
    for (int start = 0; start + window <= static_cast<int>(2.0 * rate); start += window)
    {
        lead = rightEarLeadUs(start, window);
        EXPECT_GE(lead, furthest - plateauWanderUs) << "window at " << start / rate << " s";
        furthest = std::max(furthest, lead);
    }
    // The window from 0.9 s to 1.1 s is centred where the ramp reaches 45 degrees. 200 µs is about
    // 10 samples.
    EXPECT_GT(rightEarLeadUs(static_cast<int>(0.9 * rate), window), 200.0) << "halfway, well to the right";
    // 400 µs is about 19 samples.
    EXPECT_GT(lead, 400.0) << "and ends on the right";
}

// The same movement from a MIDI take and from a CSV file renders the same. The MIDI file
// changes its tempo halfway, so the times only agree if the tempo map is honoured.
TEST_F(Automation, MidiTakeAndCsvOfTheSameMovementRenderAlike)
{
    const auto input = writeFrontSource(2.0);

    // 960 ticks a quarter note; 1.28 s a quarter makes a tick 64 samples at 48 kHz, and after
    // the tempo change, 0.64 s a quarter makes it 32.
    constexpr int ticksPerQuarter = 960, changeTick = 600, eventSpacingSamples = 640;
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(1280000), 0);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(640000), changeTick);
    juce::String csvText = "time,yaw\n";
    const auto secondsAt = [](juce::int64 sample) { return static_cast<double>(sample) / rate; };
    const int numEvents = 100;
    for (int k = 0; k < numEvents; ++k)
    {
        const juce::int64 sample = static_cast<juce::int64>(k) * eventSpacingSamples;
        // Sample 38400 still uses the first tempo and gives tick 600. Sample 39040 gives 600 + 640
        // / 32 = 620. The 100 events span 64000 samples, which lies inside the 2 s input.
        const double tick = sample <= changeTick * 64 ? sample / 64.0 : changeTick + (sample - changeTick * 64) / 32.0;
        // A step of 7 modulo 128 makes the values jump about the range: k = 19 gives 5. The
        // renders must match, so controller 16 is expected to drive yaw as the CSV's column does.
        const int value = (k * 7) % 128;
        track.addEvent(juce::MidiMessage::controllerEvent(1, 16, value), tick);
        // A step, held until just before the next event.
        const double yawDeg = (value / 127.0 - 0.5) * 360.0;
        // Two rows of the same value, at the event's sample and one sample before the next event,
        // keep linear interpolation flat between events. Twelve digits keep the times on exact
        // samples.
        csvText << juce::String(secondsAt(sample), 12) << "," << juce::String(yawDeg, 9) << "\n"
                << juce::String(secondsAt(sample + eventSpacingSamples - 1), 12) << "," << juce::String(yawDeg, 9) << "\n";
    }
    track.updateMatchedPairs();
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote(ticksPerQuarter);
    midiFile.addTrack(track);
    const auto midiPath = workDir.getChildFile("take.mid");
    {
        // The stream sits in its own scope, so the file is closed before the renderer reads it.
        juce::FileOutputStream stream(midiPath);
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(midiFile.writeTo(stream));
    }
    const auto csvPath = workDir.getChildFile("take.csv");
    ASSERT_TRUE(csvPath.replaceWithText(csvText));

    const auto fromMidi = workDir.getChildFile("midi.wav"), fromCsv = workDir.getChildFile("csv.wav");
    // Both renders write float output, so they are compared without quantisation.
    const auto midiRun = runRender({ input.getFullPathName(), "--midi", midiPath.getFullPathName(), "--float", "-o", fromMidi.getFullPathName() }, workDir);
    const auto csvRun = runRender({ input.getFullPathName(), "--automation", csvPath.getFullPathName(), "--float", "-o", fromCsv.getFullPathName() }, workDir);
    ASSERT_EQ(midiRun.exitCode, 0) << midiRun.output;
    ASSERT_EQ(csvRun.exitCode, 0) << csvRun.output;

    const auto a = readAll(fromMidi), b = readAll(fromCsv), still = readAll(input);
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    // The tolerance scales with the loudest sample of the MIDI render in either ear.
    const float peak = std::max(a.getMagnitude(0, a.getNumSamples()), a.getMagnitude(1, a.getNumSamples()));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR(a.getSample(c, i), b.getSample(c, i), 1e-4f * peak) << "ear " << c << ", sample " << i;

    // And the movement is really there: the take differs from a render that holds still.
    const auto stillOut = workDir.getChildFile("still.wav");
    // The still render has no movement, so a difference of more than 10% of the peak in the left
    // ear shows that the take moved the sound.
    ASSERT_EQ(runRender({ input.getFullPathName(), "--float", "-o", stillOut.getFullPathName() }, workDir).exitCode, 0);
    const auto s = readAll(stillOut);
    float largestDifference = 0.0f;
    for (int i = 0; i < s.getNumSamples(); ++i)
        largestDifference = std::max(largestDifference, std::abs(s.getSample(0, i) - a.getSample(0, i)));
    EXPECT_GT(largestDifference, 0.1f * peak);
}

TEST_F(Automation, UnusableMovementFilesFailWithNoOutput)
{
    const auto input = writeFrontSource(0.2);
    const auto badCsv = workDir.getChildFile("bad.csv");
    // Row 3 holds a value that is not a number, which gives the line number in the expected
    // message.
    ASSERT_TRUE(badCsv.replaceWithText("time,yaw\n0,0\n1,x\n"));
    juce::MidiFile silentTake;
    juce::MidiMessageSequence notes;
    // The take holds a note and a controller 7 but none of 16, 17 or 18, so it must be refused.
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    notes.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 10);
    silentTake.setTicksPerQuarterNote(960);
    silentTake.addTrack(notes);
    const auto noControllers = workDir.getChildFile("notes.mid");
    {
        juce::FileOutputStream stream(noControllers);
        ASSERT_TRUE(silentTake.writeTo(stream));
    }
    const auto notMidi = workDir.getChildFile("fake.mid");
    ASSERT_TRUE(notMidi.replaceWithText("not a MIDI file"));

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    const Case cases[] = {
        { { "--automation", badCsv.getFullPathName() }, "line 3: 'x' is not a number (yaw)" },
        { { "--automation", workDir.getChildFile("missing.csv").getFullPathName() }, "cannot read the automation file" },
        { { "--midi", noControllers.getFullPathName() }, "holds no control change 16, 17 or 18" },
        { { "--midi", notMidi.getFullPathName() }, "is not a Standard MIDI File" },
    };
    for (const auto& c : cases)
    {
        const auto output = workDir.getChildFile("out.wav");
        // Every case writes to the same output name. The case's own options follow the input and
        // "-o".
        auto arguments = juce::StringArray { input.getFullPathName(), "-o", output.getFullPathName() };
        arguments.addArray(c.arguments);
        const auto run = runRender(arguments, workDir);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_FALSE(output.exists()) << c.message;
        // front.wav, written above, is the only WAV expected, so a count of 1 shows that nothing
        // was left behind.
        EXPECT_EQ(workDir.getNumberOfChildFiles(juce::File::findFiles, "*.wav"), 1) << "no partial file: " << c.message;
    }
}
