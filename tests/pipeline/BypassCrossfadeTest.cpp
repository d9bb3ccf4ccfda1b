/*
 * Tests a bypass that fades from the processed sound to the input, delayed by latencySamples, once
 * bypass is switched on. Each block's input is captured first and then overwritten with a constant
 * processed value before process runs. That order matters, because the dry sound has to come from
 * the buffers before processing replaces them. Both tests check only the first channel.
 */
#include "pipeline/BypassCrossfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorlan;

namespace
{
constexpr int numSamples = 4096;

// The per-channel phase offset makes the two channels differ, so a mix-up of channels would show.
float inputSample(int channel, int i)
{
    return std::sin(0.01f * static_cast<float>(i) + static_cast<float>(channel));
}

constexpr float processedSample = 0.25f;

/** Runs blocks of `blockSize` through the bypass: the inputs above, the processed sound a
    constant, bypassed from sample `switchAt` on. Returns the first channel. */
std::vector<float> run(double rateHz, int blockSize, int switchAt)
{
    BypassCrossfade bypass;
    bypass.prepare(rateHz);
    std::vector<float> out;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        std::vector<float> left(static_cast<std::size_t>(blockSize)), right(static_cast<std::size_t>(blockSize));
        for (int i = 0; i < blockSize; ++i)
        {
            left[static_cast<std::size_t>(i)] = inputSample(0, start + i);
            right[static_cast<std::size_t>(i)] = inputSample(1, start + i);
        }
        float* channels[] = { left.data(), right.data() };
        bypass.captureInputs(channels, blockSize);
        std::fill(left.begin(), left.end(), processedSample);
        std::fill(right.begin(), right.end(), processedSample);
        // Bypass turns on at the first block starting at or after switchAt. With blocks of 256, a
        // switchAt of 1024 falls exactly on a block start.
        bypass.process(channels, start >= switchAt, blockSize);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}
} // namespace

TEST(BypassCrossfade, PlaysTheInputsLateByTheLatencyAfterAShortFade)
{
    for (const double rateHz : { 44100.0, 96000.0 })
    {
        // The fade lasts 10 ms rounded up: 441 samples at 44.1 kHz and 960 at 96 kHz.
        const int fadeSamples = static_cast<int>(std::ceil(0.01 * rateHz));
        const int switchAt = 1024;
        const auto out = run(rateHz, 256, switchAt);
        for (int i = 0; i < switchAt; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], processedSample) << rateHz << " Hz: untouched before, sample " << i;
        for (int i = switchAt + fadeSamples; i < numSamples; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], inputSample(0, i - latencySamples)) << rateHz << " Hz, sample " << i;
        // In between, each sample lies between the two sounds, moving from one to the other.
        for (int i = switchAt; i < switchAt + fadeSamples; ++i)
        {
            const float dry = inputSample(0, i - latencySamples);
            const float share = (out[static_cast<std::size_t>(i)] - processedSample) / (dry - processedSample);
            // Sample k of the fade, counting from 0, should hold a dry share of (k+1)/(0.01·rate),
            // capped at 1. At 44.1 kHz the first sample of the fade is 1/441 dry.
            const float expected = static_cast<float>(i - switchAt + 1) / static_cast<float>(0.01 * rateHz);
            ASSERT_NEAR(share, std::min(expected, 1.0f), 1e-3) << rateHz << " Hz, sample " << i;
        }
    }
}

TEST(BypassCrossfade, TheDelayIsTheSameWhateverTheBlockSize)
{
    // Bypass is on from the first block. From sample 1024 on, blocks of 1, 64, 300 and 4096 must
    // give exactly the output of blocks of 512, so the delay cannot depend on where blocks begin.
    const auto reference = run(48000.0, 512, 0);
    for (const int blockSize : { 1, 64, 300, 4096 })
    {
        const auto out = run(48000.0, blockSize, 0);
        for (int i = 1024; i < numSamples; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], reference[static_cast<std::size_t>(i)]) << "blocks of " << blockSize;
    }
}
