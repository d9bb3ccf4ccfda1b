#pragma once

#include "engine/HrirSet.h"

#include <atomic>
#include <memory>

namespace vorlan
{
/** Hands whole HRIR sets from the threads that read files to the audio thread without
    either side waiting: a loader publishes a complete set, the audio thread takes the newest
    one at its next rebuild, and the set it stops using is freed later on a loader or timer
    thread, never on the audio thread. */
class HrirSetExchange
{
public:
    HrirSetExchange() = default;
    ~HrirSetExchange();

    /** Offers a complete set to the audio thread, replacing one not yet taken. Frees sets the
        audio thread has let go of. Any thread but the audio thread. */
    void publish(std::unique_ptr<HrirSet> set);

    /** The newest published set, or the one in use if nothing new can be taken; nullptr
        before the first publish. Audio thread only; wait-free, frees nothing. */
    const HrirSet* acquireLatest() noexcept;

    /** Frees the sets that the audio thread no longer uses. Any thread but the audio thread. */
    void collectGarbage() noexcept;

    HrirSetExchange(const HrirSetExchange&) = delete;
    HrirSetExchange& operator=(const HrirSetExchange&) = delete;

private:
    std::atomic<HrirSet*> incoming { nullptr };  // published, not yet taken
    std::atomic<HrirSet*> retired { nullptr };   // let go of by the audio thread
    HrirSet* current = nullptr;                  // in use by the audio thread
};
} // namespace vorlan
