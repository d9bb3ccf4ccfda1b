/*
 * Tests the OSC head-tracker path. OscHeadTracker::orientationFromMessage turns one OSC message
 * into optional yaw, pitch and roll in degrees, or refuses it. setOscEndpoint opens a UDP receiver
 * whose messages move the processor's yaw, pitch and roll parameters, and the host is told of the
 * changes when flushHostNotifications runs. Endpoint strings are checked before any socket is
 * opened, and the endpoint travels in the saved state only while it is set. All traffic uses the
 * loopback address and ports found free when the test runs.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace vorlan;
using namespace vorlan::test;

namespace
{
juce::OSCMessage message(const juce::String& address, std::initializer_list<juce::OSCArgument> arguments)
{
    juce::OSCMessage m { juce::OSCAddressPattern(address) };
    for (const auto& argument : arguments)
        m.addArgument(argument);
    return m;
}

/** A quaternion (w, x, y, z) for a turn of `degrees` about one axis (0 = X, 1 = Y, 2 = Z). */
juce::OSCMessage quaternionMessage(const juce::String& address, int axis, double degrees)
{
    // Half the angle in radians: degrees·π/360. For example, 90° about Z gives (cos 45°, 0, 0, sin
    // 45°) ≈ (0.7071, 0, 0, 0.7071).
    const double half = degrees * M_PI / 360.0;
    float q[4] = { static_cast<float>(std::cos(half)), 0.0f, 0.0f, 0.0f };
    q[axis + 1] = static_cast<float>(std::sin(half));
    return message(address, { q[0], q[1], q[2], q[3] });
}

/** A UDP port that nothing listens on now. */
int freePort()
{
    // Binding to port 0 lets the system choose a free port. The probe socket is closed on return,
    // so the port is free but is not reserved.
    juce::DatagramSocket probe;
    EXPECT_TRUE(probe.bindToPort(0, "127.0.0.1"));
    return probe.getBoundPort();
}

/** Waits for the receiver thread to deliver: the condition, or a timeout of two seconds. */
template <typename Condition>
bool eventually(Condition condition)
{
    // Polls every 2 ms until the condition holds or two seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

float degreesOf(const LumethAudioProcessor& processor, int index)
{
    // Parameters are normalised so that 0.5 is 0 degrees and the range spans 360: 0.75 is 90° and
    // 0 is -180°.
    return (processor.parameterModel().get(index) - 0.5f) * 360.0f;
}
} // namespace

// Each form head trackers send, in the knobs' degrees: yaw left, pitch up and roll towards
// the left shoulder positive. The quaternions turn the head about the frame's own axes, X to
// the front, Y to the left, Z up: looking up is a negative turn about Y.
TEST(OscHeadTracker, ReadsEveryMessageForm)
{
    struct Case
    {
        const char* name;
        juce::OSCMessage message;
        std::optional<float> yaw, pitch, roll;
    };
    // A turn of -30° about Y reads as pitch +30, and -30° about X reads as roll +30. (2, 0, 0, 0)
    // must read as no turn, so the quaternion is normalised before use. Single-axis messages leave
    // the other two axes empty.
    const Case cases[] = {
        { "/ypr", message("/ypr", { 30.0f, -10.0f, 5.0f }), 30.0f, -10.0f, 5.0f },
        { "/SceneRotator/ypr", message("/SceneRotator/ypr", { -120.0f, 45.0f, 0.0f }), -120.0f, 45.0f, 0.0f },
        { "integer arguments", message("/ypr", { 10, 20, 30 }), 10.0f, 20.0f, 30.0f },
        { "/quaternion, head turned left", quaternionMessage("/quaternion", 2, 90.0), 90.0f, 0.0f, 0.0f },
        { "/quaternion, looking up", quaternionMessage("/quaternion", 1, -30.0), 0.0f, 30.0f, 0.0f },
        { "/SceneRotator/quaternions, tilted left", quaternionMessage("/SceneRotator/quaternions", 0, -30.0), 0.0f, 0.0f, 30.0f },
        { "/quaternion not normalised", message("/quaternion", { 2.0f, 0.0f, 0.0f, 0.0f }), 0.0f, 0.0f, 0.0f },
        { "/yaw", message("/yaw", { 45.0f }), 45.0f, {}, {} },
        { "/pitch", message("/pitch", { -15.0f }), {}, -15.0f, {} },
        { "/roll", message("/roll", { 7 }), {}, {}, 7.0f },
    };
    for (const auto& c : cases)
    {
        const auto orientation = OscHeadTracker::orientationFromMessage(c.message);
        ASSERT_TRUE(orientation.has_value()) << c.name;
        const std::optional<float>* expected[] = { &c.yaw, &c.pitch, &c.roll };
        const std::optional<float>* actual[] = { &orientation->yawDeg, &orientation->pitchDeg, &orientation->rollDeg };
        for (int axis = 0; axis < 3; ++axis)
        {
            ASSERT_EQ(actual[axis]->has_value(), expected[axis]->has_value()) << c.name << ", axis " << axis;
            if (expected[axis]->has_value())
            {
                EXPECT_NEAR(**actual[axis], **expected[axis], 1e-3) << c.name << ", axis " << axis;
            }
        }
    }

    // Each message must be refused: two or four arguments for /ypr, a string argument, a NaN, an
    // all-zero quaternion, no argument, or an address the tracker does not accept.
    const juce::OSCMessage refused[] = {
        message("/ypr", { 1.0f, 2.0f }),
        message("/ypr", { 1.0f, 2.0f, 3.0f, 4.0f }),
        message("/ypr", { 1.0f, juce::String("up"), 3.0f }),
        message("/ypr", { 1.0f, std::nanf(""), 3.0f }),
        message("/quaternion", { 0.0f, 0.0f, 0.0f, 0.0f }),
        message("/yaw", {}),
        message("/head/yaw", { 1.0f }),
    };
    for (const auto& m : refused)
        EXPECT_FALSE(OscHeadTracker::orientationFromMessage(m).has_value()) << m.getAddressPattern().toString();
}

// Real packets on the loopback address turn the processor's rotations and reach the host
// from the message thread; garbage is counted and changes nothing.
TEST(OscHeadTracker, UdpPacketsTurnTheHeadAndGarbageIsIgnored)
{
    auto processor = makeProcessor();
    const int port = freePort();
    // A bare port number is accepted as an endpoint and read back unchanged.
    ASSERT_EQ(processor->setOscEndpoint(juce::String(port)), OscHeadTracker::Status::listening);
    EXPECT_EQ(processor->getOscEndpoint(), juce::String(port));

    juce::OSCSender sender;
    ASSERT_TRUE(sender.connect("127.0.0.1", port));
    struct Case
    {
        juce::OSCMessage message;
        float yaw, pitch, roll;  // the knobs' degrees after the message
    };
    const Case cases[] = {
        { message("/ypr", { 90.0f, 30.0f, -20.0f }), 90.0f, 30.0f, -20.0f },
        { message("/SceneRotator/ypr", { -45, 10, 5 }), -45.0f, 10.0f, 5.0f },
        { quaternionMessage("/quaternion", 2, 60.0), 60.0f, 0.0f, 0.0f },
        { quaternionMessage("/SceneRotator/quaternions", 1, -25.0), 0.0f, 25.0f, 0.0f },
        { message("/yaw", { 270.0f }), -90.0f, 25.0f, 0.0f },  // past a half turn: the short way round
        { message("/pitch", { -12.0f }), -90.0f, -12.0f, 0.0f },
        { message("/roll", { 33.0f }), -90.0f, -12.0f, 33.0f },
    };
    for (const auto& c : cases)
    {
        const auto name = c.message.getAddressPattern().toString();
        ASSERT_TRUE(sender.send(c.message)) << name;
        const auto arrived = [&] {
            return std::abs(degreesOf(*processor, yawIndex) - c.yaw) < 0.01f
                && std::abs(degreesOf(*processor, pitchIndex) - c.pitch) < 0.01f
                && std::abs(degreesOf(*processor, rollIndex) - c.roll) < 0.01f;
        };
        EXPECT_TRUE(eventually(arrived)) << name << ": yaw " << degreesOf(*processor, yawIndex) << ", pitch "
                                         << degreesOf(*processor, pitchIndex) << ", roll " << degreesOf(*processor, rollIndex);
    }

    // The host is told from the thread that flushes notifications, not from the receiver.
    std::vector<int> told;
    // Records the index of every parameter-change callback. After sorting, the list must be
    // exactly yaw, pitch and roll, one each, although several packets moved them.
    struct Recorder final : juce::AudioProcessorParameter::Listener
    {
        std::vector<int>& indices;
        explicit Recorder(std::vector<int>& i) : indices(i) {}
        void parameterValueChanged(int index, float) override { indices.push_back(index); }
        void parameterGestureChanged(int, bool) override {}
    } recorder(told);
    for (auto* parameter : processor->getParameters())
        parameter->addListener(&recorder);
    processor->flushHostNotifications();
    for (auto* parameter : processor->getParameters())
        parameter->removeListener(&recorder);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<int> { yawIndex, pitchIndex, rollIndex }));

    // Random bytes, truncated messages and unknown addresses.
    const int ignoredBefore = processor->getOscIgnoredCount();
    const float yawBefore = processor->parameterModel().get(yawIndex);
    juce::DatagramSocket raw;
    juce::Random random(11);
    // 200 packets of 1 to 64 random bytes. Every even-numbered packet starts with up to 12 bytes
    // of a /ypr address and ",fff" tag, so parsing gets past the address before it meets garbage.
    // The wait accepts 150 ignored packets instead of all of them.
    for (int packet = 0; packet < 200; ++packet)
    {
        char bytes[64];
        const int size = 1 + random.nextInt(64);
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(random.nextInt(256));
        if (packet % 2 == 0)
            std::memcpy(bytes, "/ypr\0\0\0\0,fff", static_cast<std::size_t>(std::min(size, 12)));
        ASSERT_EQ(raw.write("127.0.0.1", port, bytes, size), size);
    }
    ASSERT_TRUE(sender.send(message("/unknown", { 1.0f })));
    EXPECT_TRUE(eventually([&] { return processor->getOscIgnoredCount() >= ignoredBefore + 150; }))
        << processor->getOscIgnoredCount() - ignoredBefore << " ignored";
    // Yaw must be exactly as before, so none of the garbage may have been taken as a rotation.
    EXPECT_EQ(processor->parameterModel().get(yawIndex), yawBefore);

    // Still listening after the garbage.
    ASSERT_TRUE(sender.send(message("/yaw", { 10.0f })));
    EXPECT_TRUE(eventually([&] { return std::abs(degreesOf(*processor, yawIndex) - 10.0f) < 0.01f; }));
}

TEST(OscHeadTracker, EndpointsInUseOrMalformedChangeNothingElse)
{
    auto processor = makeProcessor();
    juce::DatagramSocket occupant;
    ASSERT_TRUE(occupant.bindToPort(0, "127.0.0.1"));
    const auto taken = juce::String(occupant.getBoundPort());

    struct Case
    {
        juce::String endpoint;
        OscHeadTracker::Status expected;
    };
    // 0 and 70000 lie outside 1–65535. "localhost" is refused as a name, and 256 is not a valid
    // octet. A port held by another socket reads as in use, with or without the address. The empty
    // string switches tracking off.
    const Case cases[] = {
        { taken, OscHeadTracker::Status::portInUse },
        { "127.0.0.1:" + taken, OscHeadTracker::Status::portInUse },
        { "0", OscHeadTracker::Status::badEndpoint },
        { "70000", OscHeadTracker::Status::badEndpoint },
        { "90a0", OscHeadTracker::Status::badEndpoint },
        { ":9000", OscHeadTracker::Status::badEndpoint },
        { "localhost:9000", OscHeadTracker::Status::badEndpoint },
        { "127.0.0.256:9000", OscHeadTracker::Status::badEndpoint },
        { "", OscHeadTracker::Status::off },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(processor->setOscEndpoint(c.endpoint), c.expected) << c.endpoint;
        EXPECT_EQ(processor->getOscStatus(), c.expected) << c.endpoint;
        // Every case, successful or not, must leave all parameters at their defaults.
        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ(processor->parameterModel().get(i), parameterTable[i].defaultValue) << c.endpoint;
    }
}

// The endpoint is saved only while set; a block without it turns head tracking off.
TEST(OscHeadTracker, EndpointTravelsInTheSavedStateOnlyWhenSet)
{
    auto source = makeProcessor();
    juce::MemoryBlock fresh;
    source->getStateInformation(fresh);
    EXPECT_FALSE(fresh.toString().contains("OscPort"));

    const auto endpoint = "127.0.0.1:" + juce::String(freePort());
    ASSERT_EQ(source->setOscEndpoint(endpoint), OscHeadTracker::Status::listening);
    juce::MemoryBlock withOsc;
    source->getStateInformation(withOsc);
    // Turning the source's receiver off frees the port, so the restored processor can listen on
    // the same endpoint.
    source->setOscEndpoint({});

    auto restored = makeProcessor();
    restored->setStateInformation(withOsc.getData(), static_cast<int>(withOsc.getSize()));
    EXPECT_EQ(restored->getOscEndpoint(), endpoint);
    EXPECT_EQ(restored->getOscStatus(), OscHeadTracker::Status::listening);
    juce::MemoryBlock again;
    restored->getStateInformation(again);
    // Identical bytes show that the endpoint round-trips through the state without change.
    EXPECT_EQ(again, withOsc);

    // Restoring a block without an endpoint switches tracking off, and the state saved afterwards
    // matches the fresh one again.
    restored->setStateInformation(fresh.getData(), static_cast<int>(fresh.getSize()));
    EXPECT_EQ(restored->getOscStatus(), OscHeadTracker::Status::off);
    juce::MemoryBlock off;
    restored->getStateInformation(off);
    EXPECT_EQ(off, fresh);
}
