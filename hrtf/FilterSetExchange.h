#pragma once

#include "engine/BinauralEngine.h"
#include "engine/FilterSpectra.h"

#include <array>
#include <atomic>
#include <memory>

namespace vorlan
{
/** Hands whole filter sets from the threads that prepare them to the audio thread without
    either side waiting: a loader publishes a complete set, the audio thread takes the newest
    one at its next HRTF update, and a set the engine no longer reads is freed later on a
    loader or timer thread, never on the audio thread. */
class FilterSetExchange
{
public:
    FilterSetExchange() = default;
    ~FilterSetExchange();

    /** Offers a complete set to the audio thread, replacing (and freeing) one not yet taken.
        Any thread but the audio thread. */
    void publish(std::unique_ptr<FilterSpectra> filters);

    /** The newest published set, or the one taken last if nothing newer was published;
        nullptr before the first publish. The newest always wins, whatever has not been
        freed yet. Lets go of what the engine no longer reads first (see releaseUnused).
        Audio thread only; lock-free, frees nothing. */
    const FilterSpectra* acquireLatest(const BinauralEngine& engine) noexcept;

    /** Lets go of the sets that were taken over by a newer one and that the engine no longer
        reads, for a later collectGarbage. Audio thread only; lock-free, frees nothing. */
    void releaseUnused(const BinauralEngine& engine) noexcept;

    /** Frees the sets let go of by the audio thread. Any thread but the audio thread. */
    void collectGarbage() noexcept;

    FilterSetExchange(const FilterSetExchange&) = delete;
    FilterSetExchange& operator=(const FilterSetExchange&) = delete;

private:
    struct Node
    {
        std::unique_ptr<FilterSpectra> filters;
        Node* next = nullptr;  // in the retired list
    };

    void retire(Node* node) noexcept;
    static void deleteList(Node* head) noexcept;

    std::atomic<Node*> incoming { nullptr };  // published, not yet taken
    std::atomic<Node*> retired { nullptr };   // let go of by the audio thread: a list, so it never fills
    Node* current = nullptr;                  // taken last by the audio thread

    // Audio thread: taken over by a newer set but maybe still active or pending in the engine.
    // After a release only the engine's two sets can be left, and an acquire adds one.
    std::array<Node*, 3> draining {};
};
} // namespace vorlan
