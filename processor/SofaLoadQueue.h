#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace vorlan
{
/** Runs requests one after another on a thread of its own, in the order they came: the
    window's SOFA requests (a drop, Clear, a change of decoding), so that the window never
    waits while a set is read, resampled and designed, and the last request always wins.

    Threads: add and isBusy from any thread; the destructor waits for the request running
    and drops the ones not yet started. */
class SofaLoadQueue
{
public:
    SofaLoadQueue() = default;
    ~SofaLoadQueue();

    void add(std::function<void()> request);

    /** Whether a request is queued or running. */
    bool isBusy() const noexcept { return unfinished.load(std::memory_order_acquire) > 0; }

private:
    juce::ThreadPool worker { 1 };
    std::atomic<int> unfinished { 0 };

    JUCE_DECLARE_NON_COPYABLE(SofaLoadQueue)
};
} // namespace vorlan
