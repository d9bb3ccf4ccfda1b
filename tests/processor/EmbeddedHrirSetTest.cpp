/*
 * Tests that EmbeddedHrirSet::encode turns an HRIR set into Base64 text over compressed bytes, and
 * that EmbeddedHrirSet::decode turns that text back into an optional set. A good encoding must
 * come back holding the same samples. Damaged or implausible text must give an empty optional
 * rather than a set. Every case starts from the one small set built below, so each refused text
 * differs from a good encoding in one respect only.
 */
#include "processor/EmbeddedHrirSet.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
// Four measurements of 64 taps each. Each sample is `peak` times a sine of a mix of the tap index
// and the lambda's other two arguments, so the measurements differ from one another. No sample's
// magnitude can exceed `peak`, and the default of 0.9 keeps every sample below full scale.
HrirSet smallSet(float peak = 0.9f)
{
    return makeHrirSet({ { 0, 0 }, { 90, 10 }, { 180, -20 }, { 270, 45 } }, 64,
                       [peak](int m, int e, int i) { return peak * std::sin(0.3f * static_cast<float>(i + 7 * m + 3 * e)); },
                       { 3, 11 });
}

/** The text with its compressed bytes changed by `change`, encoded again. */
template <typename Change>
juce::String withBytes(const juce::String& text, Change change)
{
    juce::MemoryOutputStream bytes;
    EXPECT_TRUE(juce::Base64::convertFromBase64(bytes, text));
    juce::MemoryBlock block = bytes.getMemoryBlock();
    // The block is edited in place before it is encoded again, so the result is well-formed Base64
    // whose payload is damaged.
    change(block);
    return juce::Base64::toBase64(block.getData(), block.getSize());
}
} // namespace

TEST(EmbeddedHrirSet, ASetComesBackSampleForSample)
{
    const auto set = smallSet();
    const auto text = EmbeddedHrirSet::encode(set);
    const auto back = EmbeddedHrirSet::decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->holdsTheSameAs(set));

    auto other = set;
    // Changing a single sample must make holdsTheSameAs fail, so the comparison has to look at
    // samples and not only at the sizes.
    other.ir[100] = 0.5f;
    EXPECT_FALSE(back->holdsTheSameAs(other)) << "one sample differs";
}

TEST(EmbeddedHrirSet, DamagedTextIsRefused)
{
    const auto good = EmbeddedHrirSet::encode(smallSet());
    auto tooLoud = smallSet();
    tooLoud.ir[5] = 1.5f;
    auto negativeDelay = smallSet();
    negativeDelay.delays[1] = -1;
    auto hugeHeader = smallSet();
    // 1 << 20 is 1048576.
    hugeHeader.measurementCount = 1 << 20;  // claims a million measurements it does not hold
    auto noMeasurements = smallSet();
    noMeasurements.measurementCount = 0;

    // Each case must be refused by decode. "cut short" keeps half of the characters. XOR with 0x5a
    // flips four bits of the middle compressed byte. The last three cases are encoded normally but
    // carry values outside what decode accepts.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "not base64", "this is not base64 at all!" },
        { "empty", "" },
        { "cut short", good.substring(0, good.length() / 2) },
        { "compressed bytes changed", withBytes(good, [](juce::MemoryBlock& b) { b[b.getSize() / 2] ^= 0x5a; }) },
        { "a byte less", withBytes(good, [](juce::MemoryBlock& b) { b.setSize(b.getSize() - 1); }) },
        { "a sample beyond full scale", EmbeddedHrirSet::encode(tooLoud) },
        { "a negative delay", EmbeddedHrirSet::encode(negativeDelay) },
        { "sizes beyond what follows", EmbeddedHrirSet::encode(hugeHeader) },
        { "no measurements", EmbeddedHrirSet::encode(noMeasurements) },
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(EmbeddedHrirSet::decode(text).has_value()) << name;
}
