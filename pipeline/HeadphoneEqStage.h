#pragma once

#include "HeadphoneFilter.h"
#include "engine/RenderConstants.h"

#include <array>
#include <atomic>
#include <memory>

namespace vorlan
{
/** The headphone correction after the binaural stage. Filters are built elsewhere and
    handed over whole; the audio thread takes the newest at its next block and cross-fades
    to it, and likewise when the EQ is switched on or off, so that no change clicks. A filter
    the audio thread no longer plays is freed later by collectGarbage, never on the audio
    thread. Switched off, or without a filter, the stage passes the sound unchanged and costs
    nothing.

    Threads: publish and collectGarbage on any thread but the audio thread; setEnabled and
    isEnabled wait-free anywhere; prepare, reset and process on the audio thread (prepare
    not concurrent with process), never allocating or locking. */
class HeadphoneEqStage
{
public:
    HeadphoneEqStage() noexcept { prepare(defaultSampleRateHz); }
    ~HeadphoneEqStage();

    /** The cross-fade's length for a sample rate. */
    void prepare(double sampleRateHz) noexcept;

    /** Offers a filter to play from the next block, or none (nullptr) to play the sound
        unchanged. Replaces, and frees, one offered but not yet taken. */
    void publish(std::unique_ptr<HeadphoneFilter> filter);

    void setEnabled(bool on) noexcept { enabled.store(on, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }

    /** Filters both ears in place. */
    void process(float* const* ears, int numSamples) noexcept;

    /** Forgets the sound in flight and ends a cross-fade at once. */
    void reset() noexcept;

    /** Frees the filters the audio thread let go of. */
    void collectGarbage() noexcept;

    HeadphoneEqStage(const HeadphoneEqStage&) = delete;
    HeadphoneEqStage& operator=(const HeadphoneEqStage&) = delete;

private:
    struct Node
    {
        std::unique_ptr<HeadphoneFilter> filter;  // none: the sound unchanged
        Node* next = nullptr;                     // in the retired list
    };

    void startChangeIfWanted() noexcept;
    void crossFade(float* const* ears, int numSamples) noexcept;
    void endFade() noexcept;
    void retireUnlessHeld(Node* node) noexcept;
    static void run(Node* node, float* const* ears, int numSamples) noexcept;

    std::atomic<bool> enabled { true };
    std::atomic<Node*> incoming { nullptr };
    std::atomic<Node*> retired { nullptr };  // a list, pushed by the audio thread alone

    // Audio thread.
    Node* current = nullptr;     // taken last
    Node* playing = nullptr;     // heard, or fading in; nullptr: the sound unchanged
    Node* fadingOut = nullptr;   // heard less and less while fadeRemaining > 0
    int fadeRemaining = 0;
    int fadeLength = 1;
    std::array<std::array<float, maxBlockSamples>, numEars> fadingOutSound {};
};
} // namespace vorlan
