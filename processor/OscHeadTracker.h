#pragma once

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace vorlan
{
/** A head orientation in the knobs' degrees: yaw positive turns the head to the left, pitch
    positive looks up, roll positive tilts the head towards the left shoulder. Angles that a
    message does not carry stay empty. */
struct HeadOrientation
{
    std::optional<float> yawDeg, pitchDeg, rollDeg;
};

/** Receives head-tracker messages over OSC (UDP) and hands each orientation to a sink.

    Off until an endpoint is set: "9000" listens on the loopback address, "0.0.0.0:9000" or
    another local address listens there. Messages are read on the receiver's own thread, and
    the sink is called there: it must be wait-free. Malformed packets and unknown messages are
    counted and otherwise ignored. setEndpoint and the getters may be called from any thread
    but the audio thread. */
class OscHeadTracker : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    enum class Status
    {
        off,            // no endpoint set
        listening,
        portInUse,      // the address and port could not be bound
        badEndpoint     // not a port, or not address:port
    };

    using Sink = std::function<void(const HeadOrientation&)>;

    explicit OscHeadTracker(Sink orientationSink);
    ~OscHeadTracker() override;

    /** Listens on a new endpoint, or stops listening for an empty one. */
    Status setEndpoint(const juce::String& endpoint);
    juce::String getEndpoint() const;
    Status getStatus() const noexcept { return status.load(std::memory_order_acquire); }

    /** Packets and messages passed over since construction: malformed, unknown or unusable. */
    int getIgnoredCount() const noexcept { return ignored.load(std::memory_order_relaxed); }

    /** The orientation a message carries, or nothing when it is not a head-tracker message:
        "/ypr f f f" in degrees, "/quaternion f f f f" as w, x, y, z in a right-handed frame
        with X to the front, Y to the left and Z up, the same under "/SceneRotator/ypr" and
        "/SceneRotator/quaternions", and "/yaw", "/pitch" or "/roll" alone. */
    static std::optional<HeadOrientation> orientationFromMessage(const juce::OSCMessage& message);

    OscHeadTracker(const OscHeadTracker&) = delete;
    OscHeadTracker& operator=(const OscHeadTracker&) = delete;

private:
    void oscMessageReceived(const juce::OSCMessage& message) override;
    void oscBundleReceived(const juce::OSCBundle& bundle) override;
    void stopListening();

    Sink sink;
    mutable std::mutex endpointLock;  // orders setEndpoint calls; never taken by the receiver thread
    juce::String endpoint;
    std::unique_ptr<juce::DatagramSocket> socket;
    juce::OSCReceiver receiver { "Vorlan OSC head tracker" };
    std::atomic<Status> status { Status::off };
    std::atomic<int> ignored { 0 };
};
} // namespace vorlan
