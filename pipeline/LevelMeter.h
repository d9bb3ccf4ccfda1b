#pragma once

#include <atomic>

namespace vorlan
{
/** One meter of the window: the block's peak as a display level 0..1, linear in dB from
    -60 dB to +10 dB, rising at once and falling by a tenth of the gap per block. process
    belongs to the audio thread; level may be read from any thread. */
class LevelMeter
{
public:
    void process(const float* samples, int numSamples) noexcept;
    float level() const noexcept { return displayLevel.load(std::memory_order_relaxed); }

private:
    std::atomic<float> displayLevel { 0.0f };
};
} // namespace vorlan
