// How long a head tracker's OSC packet takes to become the processor's new rotation target:
// from the moment the packet is sent on loopback until Yaw holds its value. Prints figures.

#include "processor/LumethAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace vorlan;

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    LumethAudioProcessor processor;
    juce::DatagramSocket probe;
    if (!probe.bindToPort(0, "127.0.0.1"))
        return 1;
    const int port = probe.getBoundPort();
    probe.shutdown();
    if (processor.setOscEndpoint(juce::String(port)) != OscHeadTracker::Status::listening)
        return 1;
    juce::OSCSender sender;
    if (!sender.connect("127.0.0.1", port))
        return 1;

    constexpr int packets = 500;
    std::vector<double> microseconds;
    for (int i = 0; i < packets; ++i)
    {
        const float degrees = static_cast<float>(i % 170) + 1.0f;
        const float target = 0.5f + degrees / 360.0f;
        const auto sent = std::chrono::steady_clock::now();
        sender.send(juce::OSCMessage("/yaw", degrees));
        while (std::abs(processor.getParameter(yawIndex) - target) > 1e-6f)
            if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(1))
                break;
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
        processor.setParameter(yawIndex, 0.5f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) { return microseconds[static_cast<std::size_t>(fraction * (packets - 1))]; };
    std::printf("osc_to_target_us_median %.1f\n", at(0.5));
    std::printf("osc_to_target_us_p99 %.1f\n", at(0.99));
    std::printf("osc_to_target_us_max %.1f\n", microseconds.back());
    return 0;
}
