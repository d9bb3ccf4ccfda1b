/*
 * Tests a stereo low-frequency boost by running seeded noise and low sine tones through it and
 * comparing the output with the input or with each setting's label. Each helper-built processor
 * has its choice set and then takes 48000 samples of silence before anything is measured. Levels
 * are compared as RMS over the second half of a tone, which leaves out the filter's start-up
 * response.
 */
#include "pipeline/BassBoost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vorlan;

namespace
{
using Stereo = std::array<std::vector<float>, 2>;

// The same seed always gives the same two channels, so two processors can be fed identical blocks.
// Values lie in [-0.5, 0.5).
Stereo noise(unsigned seed, int numSamples)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    Stereo s;
    for (auto& channel : s)
        for (int i = 0; i < numSamples; ++i)
            channel.push_back(value(generator));
    return s;
}

// The block is taken by value and its copy is processed in place, so the caller's block stays
// unchanged for comparison with the result.
Stereo boosted(BassBoost& boost, Stereo block)
{
    float* channels[] = { block[0].data(), block[1].data() };
    boost.process(channels, 2, static_cast<int>(block[0].size()));
    return block;
}

std::unique_ptr<BassBoost> settledAt(int choice)
{
    auto boost = std::make_unique<BassBoost>();
    boost->setChoice(choice);
    boosted(*boost, Stereo { std::vector<float>(48000), std::vector<float>(48000) });
    return boost;
}

// `from` must be below s.size(); if they are equal, the mean is 0/0.
double rms(const std::vector<float>& s, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < s.size(); ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(s.size() - from));
}
} // namespace

TEST(BassBoost, OffLeavesEverySampleAsItIs)
{
    // Choices 0, -1 and 4 must each pass every sample through bit for bit.
    for (const int choice : { 0, -1, 4 })
    {
        auto boost = settledAt(choice);
        const auto input = noise(3, 1000);
        EXPECT_EQ(boosted(*boost, input), input) << "choice " << choice;
    }
}

// What each choice says is what it does to the lowest frequencies.
TEST(BassBoost, LabelsTellTheBoostHeard)
{
    // A 10 Hz tone at amplitude 0.1. `off` is its own RMS over the last 24000 samples, about
    // 0.0707, and is the 0 dB reference.
    constexpr int length = 48000;
    Stereo tone;
    for (int i = 0; i < length; ++i)
        tone[0].push_back(0.1f * static_cast<float>(std::sin(2.0 * M_PI * 10.0 * i / 48000.0)));
    tone[1] = tone[0];
    const double off = rms(tone[0], length / 2);
    // Choice 0 is skipped. Each label must start with a number std::stod can read as decibels: a
    // label starting with 6 expects a measured gain within 0.3 dB of 6.
    for (int choice = 1; choice < static_cast<int>(bassBoostSettings.size()); ++choice)
    {
        auto boost = settledAt(choice);
        const double heardDb = 20.0 * std::log10(rms(boosted(*boost, tone)[0], length / 2) / off);
        const auto& setting = bassBoostSettings[static_cast<std::size_t>(choice)];
        EXPECT_NEAR(heardDb, std::stod(setting.label), 0.3) << setting.label;
    }
}

// A project must sound the same at every rate: the low-pass corner is a frequency, not a
// coefficient per sample.
TEST(BassBoost, LiftsTheSameFrequenciesAtEveryRate)
{
    // The first pass settles the boost and the second is measured. Its second half is compared
    // with the RMS of the whole unprocessed tone.
    const auto boostDbAt = [](double frequencyHz, double rateHz) {
        const int length = static_cast<int>(rateHz);
        Stereo tone;
        for (int i = 0; i < length; ++i)
            tone[0].push_back(0.1f * static_cast<float>(std::sin(2.0 * M_PI * frequencyHz * i / rateHz)));
        tone[1] = tone[0];
        BassBoost boost;
        boost.prepare(rateHz);
        boost.setChoice(3);
        boosted(boost, tone);
        return 20.0 * std::log10(rms(boosted(boost, tone)[0], static_cast<std::size_t>(length / 2)) / rms(tone[0], 0));
    };
    // At each of these four frequencies, the gain at 48, 96 and 192 kHz must be within 0.1 dB of
    // the gain at 44.1 kHz.
    for (const double frequencyHz : { 40.0, 70.0, 150.0, 400.0 })
    {
        const double at44 = boostDbAt(frequencyHz, 44100.0);
        for (const double rateHz : { 48000.0, 96000.0, 192000.0 })
            EXPECT_NEAR(boostDbAt(frequencyHz, rateHz), at44, 0.1) << frequencyHz << " Hz at " << rateHz << " Hz";
    }
}

TEST(BassBoost, ResetForgetsEarlierSamplesAndANonFiniteSampleDoesNotRingOn)
{
    // One processor is run on 3000 noise samples and then reset. For the same probe, its output
    // must then equal that of an untouched processor, sample for sample.
    auto fresh = settledAt(2);
    auto used = settledAt(2);
    boosted(*used, noise(5, 3000));
    used->reset();
    const auto probe = noise(6, 2000);
    EXPECT_EQ(boosted(*used, probe), boosted(*fresh, probe));

    // A NaN on the left and an infinity on the right go through one block. The next block of
    // ordinary noise must come out finite on both channels.
    auto poisoned = settledAt(2);
    auto block = noise(7, 100);
    block[0][10] = std::numeric_limits<float>::quiet_NaN();
    block[1][20] = std::numeric_limits<float>::infinity();
    boosted(*poisoned, block);
    for (const auto& channel : boosted(*poisoned, noise(8, 100)))
        for (const float s : channel)
            ASSERT_TRUE(std::isfinite(s));
}
