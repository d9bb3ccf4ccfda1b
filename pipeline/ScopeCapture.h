#pragma once

#include <array>
#include <atomic>

namespace vorlan
{
/** The goniometer's picture of the last block: up to 256 samples of each ear, scaled by the
    block's peak so that quiet passages still fill the display. process belongs to the audio
    thread; the read-outs may be polled from any thread. */
class ScopeCapture
{
public:
    static constexpr int capacity = 256;

    /** Captures the first two channels; the peak is taken over all of them. */
    void process(const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Sample `index` of ear 0 (left) or 1 (right), divided by the block's peak plus 0.05. */
    float sample(int ear, int index) const noexcept;
    float magnitude() const noexcept { return peak.load(std::memory_order_relaxed); }
    int length() const noexcept { return numCaptured.load(std::memory_order_relaxed); }

private:
    std::array<std::array<std::atomic<float>, capacity>, 2> samples {};
    std::atomic<float> peak { 0.0f };
    std::atomic<int> numCaptured { capacity };
};
} // namespace vorlan
