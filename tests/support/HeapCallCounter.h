#pragma once

// Replaces the global allocation functions and the mutex lock of the test binary with ones that
// count their calls on a thread while a HeapCallCounter lives there. Replacements must not be
// inline, so this header defines them outright: include it in exactly one source file of a
// binary, the one with the tests, whose own allocations the compiler then cannot elide unseen.

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local bool countingThisThread = false;
std::atomic<long> heapCalls { 0 };
std::atomic<long> mutexLocks { 0 };

void* allocate(std::size_t size)
{
    if (countingThisThread)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    if (countingThisThread && p != nullptr)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
} // namespace

namespace vorlan::test
{
/** Counts the heap calls (allocations and frees) and mutex locks made on this thread while it
    lives. Only one counter may live at a time. */
class HeapCallCounter
{
public:
    HeapCallCounter()
    {
        heapCalls = 0;
        mutexLocks = 0;
        countingThisThread = true;
    }
    ~HeapCallCounter() { countingThisThread = false; }
    long calls() const { return heapCalls.load(); }
    long locks() const { return mutexLocks.load(); }

    HeapCallCounter(const HeapCallCounter&) = delete;
    HeapCallCounter& operator=(const HeapCallCounter&) = delete;
};
} // namespace vorlan::test

// Every mutex lock in the binary passes through here, so the audio path's can be counted.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using LockFunction = int (*)(pthread_mutex_t*);
    static const auto realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (countingThisThread)
        mutexLocks.fetch_add(1, std::memory_order_relaxed);
    return realLock(mutex);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
