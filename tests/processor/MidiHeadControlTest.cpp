/*
 * Tests MidiHeadControl::handle, which reads three-byte MIDI control changes and may return a
 * parameter index with a value. Controllers 16, 17 and 18 alone set yaw, pitch and roll as value /
 * 127. Controllers 48, 49 and 50 supply seven fine bits that combine with the latest coarse value
 * of the same rotation into a 14-bit number over 16383. The cases are sent on channels 0 and 9 and
 * read the same on both.
 */
#include "processor/MidiHeadControl.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace vorlan;

namespace
{
// Status byte 0xB0 ORed with a channel from 0 to 15.
std::array<std::uint8_t, 3> controlChange(int channel, int controller, int value)
{
    return { static_cast<std::uint8_t>(0xb0 | channel), static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value) };
}

/** The value the last message of a sequence gives `index`, or -1 when none changed it. */
float lastValueFor(const std::vector<std::array<std::uint8_t, 3>>& messages, int index)
{
    MidiHeadControl control;
    float value = -1.0f;
    for (const auto& message : messages)
        if (const auto change = control.handle(message.data(), 3); change && change->parameterIndex == index)
            value = change->value;
    return value;
}
} // namespace

TEST(MidiHeadControl, SevenBitTrackersReadAsBeforeAndFinePartnersAddSteps)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<std::uint8_t, 3>> messages;
        int index;
        float expected;
    };
    // Worked values: coarse 64 with fine 1 gives (64·128 + 1) / 16383 = 8193 / 16383 ≈ 0.50009.
    // Coarse 127 with fine 127 gives 16383 / 16383 = 1. A fine value on 49 after yaw's coarse
    // value leaves yaw at 10 / 127. Controllers 7 and 32 report nothing.
    const std::vector<Case> cases {
        { "coarse alone is value / 127", { controlChange(0, 16, 64) }, yawIndex, 64.0f / 127.0f },
        { "coarse alone reaches 1", { controlChange(9, 17, 127) }, pitchIndex, 1.0f },
        { "coarse then fine is one 14-bit number", { controlChange(0, 18, 64), controlChange(0, 50, 1) }, rollIndex,
          (64 * 128 + 1) / 16383.0f },
        { "the top of the 14-bit range is 1", { controlChange(0, 16, 127), controlChange(0, 48, 127) }, yawIndex, 1.0f },
        { "a fine step moves by 1/16383", { controlChange(0, 16, 10), controlChange(0, 48, 5), controlChange(0, 48, 6) },
          yawIndex, (10 * 128 + 6) / 16383.0f },
        { "a new coarse value clears the fine part", { controlChange(0, 17, 10), controlChange(0, 49, 100), controlChange(0, 17, 11) },
          pitchIndex, (11 * 128) / 16383.0f },
        { "fine partners stay with their own rotation", { controlChange(0, 16, 10), controlChange(0, 49, 100) }, yawIndex,
          10.0f / 127.0f },
        { "other controllers change nothing", { controlChange(0, 7, 100), controlChange(0, 32, 5) }, yawIndex, -1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(lastValueFor(c.messages, c.index), c.expected) << c.name;

    MidiHeadControl control;
    const std::uint8_t noteOn[] = { 0x90, 16, 100 };
    // A status byte of 0x90 is a note-on, and a two-byte message has no value byte; both must
    // return an empty result.
    EXPECT_FALSE(control.handle(noteOn, 3)) << "a note-on is not a control change";
    const std::uint8_t truncated[] = { 0xb0, 16 };
    EXPECT_FALSE(control.handle(truncated, 2)) << "a message without its value";
}
