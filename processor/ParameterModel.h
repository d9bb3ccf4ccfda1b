#pragma once

#include "HostParameter.h"
#include "ParameterTable.h"
#include "engine/FieldTransform.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace vorlan
{
/** The five host parameters of a processor, in index order, and what the renderer makes of
    them. Values are normalised 0..1 and stored unclamped; bad indices are ignored (getters
    answer 0). Setters only store: the audio thread reads the values once per block.

    Threads: get, set and setFromController are wait-free on any thread. The host hears of a
    controller's change later, from flushHostNotifications on the message thread, since its
    listeners may lock or allocate. */
class ParameterModel
{
public:
    /** Creates the parameters and hands them to `processor`, which owns them from then on. */
    explicit ParameterModel(juce::AudioProcessor& processor);

    float get(int index) const noexcept;
    void set(int index, float value) noexcept;

    /** set, and the host records the change (automation). Message thread. */
    void setNotifyingHost(int index, float value);
    /** Brackets a run of changes (a knob drag) for the host's automation. Message thread. */
    void beginGesture(int index);
    void endGesture(int index);

    /** set from a head tracker or a MIDI controller; the host hears of it later. */
    void setFromController(int index, float value) noexcept;
    /** Tells the host of every value at the next flush, as after a restore. */
    void notifyHostOfAllLater() noexcept;
    /** Sends the host the changes that controllers made. Message thread. */
    void flushHostNotifications();

    /** Raised by every change; the window takes it to refresh its controls. */
    void markChanged() noexcept { changed.store(true, std::memory_order_release); }
    bool takeChanged() noexcept { return changed.exchange(false, std::memory_order_acq_rel); }

    /** The renderer's rotation and width for the current values. */
    FieldTransform fieldTransform() const noexcept;
    /** The output gain the Gain parameter asks for. */
    double gainDb() const noexcept { return toDisplayValue(gainIndex, get(gainIndex)); }

private:
    std::atomic<bool> changed { true };
    std::array<HostParameter*, numParameters> parameters {};
    std::atomic<std::uint32_t> pendingHostNotifications { 0 };  // one bit per parameter
};
} // namespace vorlan
