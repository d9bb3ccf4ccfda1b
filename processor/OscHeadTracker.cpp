/*
 * Listens for OSC over a UDP socket bound to an endpoint given as text, turns recognised messages
 * into HeadOrientation values and passes them to the sink, counting everything else. setEndpoint
 * runs under a mutex: it tears down the old socket, parses the text, binds and connects the
 * receiver, then publishes the result through an atomic status. Message and bundle callbacks run
 * on the receiver's thread, and bundles are walked recursively, so nested messages are handled in
 * order.
 */
#include "OscHeadTracker.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorlan
{
namespace
{
const char* const loopbackAddress = "127.0.0.1";

// Accepts a 32-bit float or int argument. Any other type, a missing index, NaN or infinity yields
// nothing.
std::optional<float> numberArgument(const juce::OSCMessage& message, int index)
{
    if (index >= message.size())
        return std::nullopt;
    const auto& argument = message[index];
    float value = 0.0f;
    if (argument.isFloat32())
        value = argument.getFloat32();
    else if (argument.isInt32())
        value = static_cast<float>(argument.getInt32());
    else
        return std::nullopt;
    return std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

/** All `count` arguments as numbers, or nothing when one is missing or is not a number. */
std::optional<std::array<float, 4>> numberArguments(const juce::OSCMessage& message, int count)
{
    // The count must match exactly, so a message with an extra argument is rejected. Count may be
    // at most 4, the size of the array.
    if (message.size() != count)
        return std::nullopt;
    std::array<float, 4> values {};
    for (int i = 0; i < count; ++i)
    {
        const auto value = numberArgument(message, i);
        if (!value)
            return std::nullopt;
        values[static_cast<std::size_t>(i)] = *value;
    }
    return values;
}

float degrees(double radians)
{
    return static_cast<float>(radians * 180.0 / M_PI);
}

/** The head orientation of a rotation quaternion: yaw about Z, then pitch about Y, then roll
    about X. Looking up is a negative turn about Y (the left axis), and a tilt towards the
    left shoulder a negative turn about X, hence the two signs. */
std::optional<HeadOrientation> orientationFromQuaternion(double w, double x, double y, double z)
{
    const double norm = std::sqrt(w * w + x * x + y * y + z * z);
    // Written as a negated comparison so a NaN norm is rejected along with a zero quaternion.
    if (!(norm > 1e-6))
        return std::nullopt;
    // Normalising accepts quaternions of any length. For example, w = z = 0.7071 gives yaw
    // atan2(1, 0) = 90 degrees, with pitch and roll 0.
    w /= norm, x /= norm, y /= norm, z /= norm;
    const double yaw = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z));
    // Rounding can push the argument just past ±1 when looking straight up or down. The clamp
    // keeps asin defined there.
    const double pitch = std::asin(std::clamp(2.0 * (w * y - z * x), -1.0, 1.0));
    const double roll = std::atan2(2.0 * (w * x + y * z), 1.0 - 2.0 * (x * x + y * y));
    return HeadOrientation { degrees(yaw), -degrees(pitch), -degrees(roll) };
}

bool isIPv4Address(const juce::String& text)
{
    juce::StringArray parts;
    // "1..2.3" yields an empty token and is rejected. Up to three digits with leading zeros, such
    // as "010", pass, while "256" fails the range check.
    parts.addTokens(text, ".", {});
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || !part.containsOnly("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}

struct Endpoint
{
    juce::String address;
    int port;
};

std::optional<Endpoint> parseEndpoint(const juce::String& text)
{
    const auto trimmed = text.trim();
    const bool hasAddress = trimmed.containsChar(':');
    const auto portText = hasAddress ? trimmed.fromLastOccurrenceOf(":", false, false) : trimmed;
    const auto address = hasAddress ? trimmed.upToLastOccurrenceOf(":", false, false) : juce::String(loopbackAddress);
    if (portText.isEmpty() || !portText.containsOnly("0123456789") || portText.length() > 5 || !isIPv4Address(address))
        return std::nullopt;
    const int port = portText.getIntValue();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return Endpoint { address, port };
}
} // namespace

OscHeadTracker::OscHeadTracker(Sink orientationSink) : sink(std::move(orientationSink))
{
    receiver.addListener(this);
    // Packets that do not parse as OSC are counted in the same counter as unusable messages.
    receiver.registerFormatErrorHandler([this](const char*, int) { ignored.fetch_add(1, std::memory_order_relaxed); });
}

OscHeadTracker::~OscHeadTracker()
{
    // Taking the lock makes destruction wait for a setEndpoint in progress before the socket goes
    // away.
    const std::lock_guard<std::mutex> lock(endpointLock);
    stopListening();
    receiver.removeListener(this);
}

OscHeadTracker::Status OscHeadTracker::setEndpoint(const juce::String& newEndpoint)
{
    const std::lock_guard<std::mutex> lock(endpointLock);
    // Listening stops before the new text is parsed, so a bad or unbindable endpoint leaves the
    // tracker silent. The text is kept regardless, so getEndpoint returns it.
    stopListening();
    endpoint = newEndpoint.trim();
    if (endpoint.isEmpty())
    {
        status.store(Status::off, std::memory_order_release);
        return Status::off;
    }

    const auto parsed = parseEndpoint(endpoint);
    if (!parsed)
    {
        status.store(Status::badEndpoint, std::memory_order_release);
        return Status::badEndpoint;
    }
    socket = std::make_unique<juce::DatagramSocket>(false);
    // JUCE's sockets share ports by default; a port in use must be seen, not silently shared.
    socket->setEnablePortReuse(false);
    // A failed bind and a failed receiver connection are both reported as portInUse.
    if (!socket->bindToPort(parsed->port, parsed->address) || !receiver.connectToSocket(*socket))
    {
        socket.reset();
        status.store(Status::portInUse, std::memory_order_release);
        return Status::portInUse;
    }
    status.store(Status::listening, std::memory_order_release);
    return Status::listening;
}

juce::String OscHeadTracker::getEndpoint() const
{
    const std::lock_guard<std::mutex> lock(endpointLock);
    return endpoint;
}

void OscHeadTracker::stopListening()
{
    // The receiver is disconnected before the socket it reads from is destroyed.
    receiver.disconnect();
    socket.reset();
}

std::optional<HeadOrientation> OscHeadTracker::orientationFromMessage(const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();
    if (address == "/ypr" || address == "/SceneRotator/ypr")
    {
        if (const auto v = numberArguments(message, 3))
            return HeadOrientation { (*v)[0], (*v)[1], (*v)[2] };
        return std::nullopt;
    }
    if (address == "/quaternion" || address == "/SceneRotator/quaternions")
    {
        if (const auto v = numberArguments(message, 4))
            return orientationFromQuaternion((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
        return std::nullopt;
    }
    // The single-angle addresses need exactly one number. Any other address with one number falls
    // through to nothing.
    const auto single = numberArguments(message, 1);
    if (!single)
        return std::nullopt;
    const float value = (*single)[0];
    if (address == "/yaw")
        return HeadOrientation { value, {}, {} };
    if (address == "/pitch")
        return HeadOrientation { {}, value, {} };
    if (address == "/roll")
        return HeadOrientation { {}, {}, value };
    return std::nullopt;
}

void OscHeadTracker::oscMessageReceived(const juce::OSCMessage& message)
{
    if (const auto orientation = orientationFromMessage(message))
        sink(*orientation);
    else
        ignored.fetch_add(1, std::memory_order_relaxed);
}

void OscHeadTracker::oscBundleReceived(const juce::OSCBundle& bundle)
{
    // Elements that are neither a message nor a bundle are skipped.
    for (const auto& element : bundle)
    {
        if (element.isMessage())
            oscMessageReceived(element.getMessage());
        else if (element.isBundle())
            oscBundleReceived(element.getBundle());
    }
}
} // namespace vorlan
