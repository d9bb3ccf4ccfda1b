// How long a head tracker's turn takes, through the real processor:
// - to become the processor's new rotation target: from the moment an OSC packet is sent on
//   loopback until Yaw holds its value;
// - to reach the ears: a host thread renders 256-sample blocks at 48 kHz, each when its time
//   comes, and each block is heard one block after it was rendered, as from an audio callback
//   with two buffers. A source in front plays a steady signal, so the ears settle on steady
//   values; the head turns by 90 degrees, by OSC or by MIDI CC, at a random moment, and the
//   figure is the time until the ears have made 90 % of their change.
// Prints figures; no pass/fail.

#include "processor/LumethAudioProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace vorlan;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRateHz = 48000.0;
constexpr int blockSize = 256;
constexpr int numTrials = 40;

void printPercentiles(const char* name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double fraction) { return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))]; };
    std::printf("%s_median %.1f\n", name, at(0.5));
    std::printf("%s_p90 %.1f\n", name, at(0.9));
    std::printf("%s_max %.1f\n", name, values.back());
}

int openOscPort(LumethAudioProcessor& processor)
{
    juce::DatagramSocket probe;
    if (!probe.bindToPort(0, "127.0.0.1"))
        return -1;
    const int port = probe.getBoundPort();
    probe.shutdown();
    return processor.setOscEndpoint(juce::String(port)) == OscHeadTracker::Status::listening ? port : -1;
}

std::vector<double> oscToTargetMicroseconds(LumethAudioProcessor& processor, juce::OSCSender& sender)
{
    constexpr int packets = 500;
    std::vector<double> microseconds;
    for (int i = 0; i < packets; ++i)
    {
        const float degrees = static_cast<float>(i % 170) + 1.0f;
        const float target = 0.5f + degrees / 360.0f;
        const auto sent = Clock::now();
        sender.send(juce::OSCMessage("/yaw", degrees));
        while (std::abs(processor.parameterModel().get(yawIndex) - target) > 1e-6f)
            if (Clock::now() - sent > std::chrono::seconds(1))
                break;
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        processor.parameterModel().set(yawIndex, 0.5f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return microseconds;
}

/** Renders blocks in real time on its own thread and keeps the left ear with the moment each
    sample is heard. MIDI messages handed to it go into the next block. */
class RealTimeHost
{
public:
    explicit RealTimeHost(LumethAudioProcessor& p) : processor(p)
    {
        heardAt.resize(capacity);
        left.resize(capacity);
        thread = std::thread([this] { run(); });
    }

    ~RealTimeHost()
    {
        running = false;
        thread.join();
    }

    void sendMidiController(int controller, int value) { pendingMidi = (controller << 8) | value; }

    /** The left ear from `since` on: (moment heard, sample) pairs rendered so far. */
    std::vector<std::pair<Clock::time_point, float>> leftEarSince(Clock::time_point since) const
    {
        std::vector<std::pair<Clock::time_point, float>> out;
        const auto end = std::min(samplesDone.load(), capacity);
        for (std::size_t i = 0; i < end; ++i)
            if (heardAt[i] >= since)
                out.emplace_back(heardAt[i], left[i]);
        return out;
    }

private:
    static constexpr std::size_t capacity = static_cast<std::size_t>(sampleRateHz * 60);

    void run()
    {
        const auto blockDuration = std::chrono::duration<double>(blockSize / sampleRateHz);
        const auto start = Clock::now();
        juce::AudioBuffer<float> buffer(4, blockSize);
        juce::MidiBuffer midi;
        for (std::size_t block = 0; running && (block + 1) * blockSize <= capacity; ++block)
        {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(blockDuration * static_cast<double>(block)));
            // A steady source in front, FuMa: W and X.
            buffer.clear();
            juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.5f, blockSize);
            juce::FloatVectorOperations::fill(buffer.getWritePointer(1), 0.5f, blockSize);
            midi.clear();
            if (const int message = pendingMidi.exchange(-1); message >= 0)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, message >> 8, message & 0x7f), 0);
            processor.processBlock(buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto index = block * blockSize + static_cast<std::size_t>(i);
                heardAt[index] = start + std::chrono::duration_cast<Clock::duration>(
                                             blockDuration * static_cast<double>(block + 1) + std::chrono::duration<double>(i / sampleRateHz));
                left[index] = buffer.getSample(0, i);
            }
            samplesDone = (block + 1) * blockSize;
        }
    }

    LumethAudioProcessor& processor;
    std::vector<Clock::time_point> heardAt;
    std::vector<float> left;
    std::atomic<std::size_t> samplesDone { 0 };
    std::atomic<int> pendingMidi { -1 };
    std::atomic<bool> running { true };
    std::thread thread;
};

/** Milliseconds from each turn until the left ear has made 90 % of its change. */
std::vector<double> turnToEarMilliseconds(RealTimeHost& host, const std::function<void(bool turned)>& turn)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitterUs(0, 10000);
    std::vector<double> milliseconds;
    for (int trial = 0; trial < numTrials; ++trial)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(150000 + jitterUs(random)));
        const auto sent = Clock::now();
        turn(trial % 2 == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto ear = host.leftEarSince(sent - std::chrono::milliseconds(20));
        if (ear.size() < 2)
            continue;
        const float before = ear.front().second;
        const float after = ear.back().second;
        const auto reached = std::find_if(ear.begin(), ear.end(), [&](const auto& s) {
            return std::abs(s.second - before) >= 0.9f * std::abs(after - before);
        });
        if (reached != ear.end())
            milliseconds.push_back(std::chrono::duration<double, std::milli>(reached->first - sent).count());
    }
    return milliseconds;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    LumethAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRateHz, blockSize);
    processor.prepareToPlay(sampleRateHz, blockSize);
    processor.setInputConfig(0);
    const int port = openOscPort(processor);
    juce::OSCSender sender;
    if (port < 0 || !sender.connect("127.0.0.1", port))
        return 1;

    printPercentiles("osc_to_target_us", oscToTargetMicroseconds(processor, sender));

    RealTimeHost host(processor);
    printPercentiles("osc_to_ear_ms", turnToEarMilliseconds(host, [&](bool turned) {
                         sender.send(juce::OSCMessage("/yaw", turned ? 90.0f : 0.0f));
                     }));
    // Yaw's coarse controller: 95 of 127 is about 89 degrees, 64 about 1 degree.
    printPercentiles("midi_to_ear_ms", turnToEarMilliseconds(host, [&](bool turned) {
                         host.sendMidiController(parameterTable[yawIndex].midiController, turned ? 95 : 64);
                     }));
    return 0;
}
