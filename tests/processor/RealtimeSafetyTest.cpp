// Proves that the audio thread's work allocates and frees nothing, by replacing the global
// allocation functions of this test binary with counting ones.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingThisThread = false;
std::atomic<long> heapCalls { 0 };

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

/** Counts the heap calls made on this thread while it lives. */
class HeapCallCounter
{
public:
    HeapCallCounter()
    {
        heapCalls = 0;
        countingThisThread = true;
    }
    ~HeapCallCounter() { countingThisThread = false; }
    long calls() const { return heapCalls.load(); }
};
} // namespace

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

using namespace vorlan;
using namespace vorlan::test;

TEST(RealtimeSafety, CounterSeesAllocations)
{
    HeapCallCounter counter;
    auto* p = new int(3);
    delete p;
    EXPECT_EQ(counter.calls(), 2);
}

TEST(RealtimeSafety, NoHeapCallsOnAnyPathOfTheAudioThread)
{
    auto processor = makeProcessor(4);
    ASSERT_EQ(processor->loadSofa(VORLAN_TEST_DATA_DIR "/MIT_KEMAR_normal_pinna.sofa"), 0);
    auto noise = silentBlock(20000);
    juce::Random random(3);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 20000; ++i)
            noise.setSample(c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize(64);
    juce::AudioBuffer<float> block(4, 512);

    const auto run = [&](const char* path, auto prepareBlock) {
        block.setSize(4, 512, false, false, true);
        for (int c = 0; c < 4; ++c)
            block.copyFrom(c, 0, noise, c, 0, 512);
        prepareBlock();
        HeapCallCounter counter;
        processor->processBlock(block, midi);
        processor->processBlock(block, midi);  // the block after a rebuild cross-fades
        EXPECT_EQ(counter.calls(), 0) << path;
    };

    run("steady state", [] {});
    run("preset change with rebuild", [&] { processor->setDefaultFilterType(2); });
    run("SOFA set in use", [&] { processor->setHrirType(1); });
    run("rate change with rebuild", [&] { processor->prepareToPlay(96000.0, 512); });
    run("MIDI control change", [&] { midi.addEvent(juce::MidiMessage::controllerEvent(1, 16, 90), 3); });
    run("format and gain changes", [&] {
        processor->setInputConfig(0);
        processor->setParameter(gainIndex, 0.5f);
        processor->setBassBoost(3);
    });
    {
        HeapCallCounter counter;
        processor->processBlockBypassed(block, midi);
        EXPECT_EQ(counter.calls(), 0) << "bypass";
    }
    {
        HeapCallCounter counter;
        processor->processBlock(noise, midi);
        EXPECT_EQ(counter.calls(), 0) << "a 20000-sample host block in chunks";
    }
}
