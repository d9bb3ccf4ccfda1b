#include "hrtf/FilterSetExchange.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vorlan;

namespace
{
/** A set told apart by its partition count. */
std::unique_ptr<FilterSpectra> setOf(int partitions)
{
    return std::make_unique<FilterSpectra>(partitions);
}
} // namespace

TEST(FilterSetExchange, TheNewestSetWinsWhileOlderOnesAwaitCollection)
{
    auto engine = vorlan::test::makeEngine();
    FilterSetExchange exchange;
    EXPECT_EQ(exchange.acquireLatest(*engine), nullptr);

    exchange.publish(setOf(1));
    const FilterSpectra* a = exchange.acquireLatest(*engine);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->partitions(), 1);
    engine->useFilters(*a);

    // B is taken while A is still pending in the engine; nothing is collected meanwhile.
    exchange.publish(setOf(2));
    const FilterSpectra* b = exchange.acquireLatest(*engine);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->partitions(), 2);
    engine->useFilters(*b);

    // C is published just after B was taken, with A let go of but not yet freed: C must win.
    exchange.publish(setOf(3));
    const FilterSpectra* c = exchange.acquireLatest(*engine);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->partitions(), 3);

    // Without a newer set the one taken last stays.
    exchange.collectGarbage();
    EXPECT_EQ(exchange.acquireLatest(*engine), c);
}

TEST(FilterSetExchange, SetsStillReadByTheEngineOutliveCollection)
{
    auto engine = vorlan::test::makeEngine();
    FilterSetExchange exchange;
    auto first = setOf(2);
    const FilterSpectra* firstSet = first.get();
    exchange.publish(std::move(first));
    engine->useFilters(*exchange.acquireLatest(*engine));
    float silence[partitionSize] {}, left[partitionSize] {}, right[partitionSize] {};
    const float* in[] = { silence, silence, silence, silence };
    float* out[] = { left, right };
    engine->render(in, out, numAmbiChannels, partitionSize);
    ASSERT_TRUE(engine->isUsing(*firstSet));

    // A newer set is taken and becomes pending; the first one plays until the cross-fade.
    exchange.publish(setOf(3));
    engine->useFilters(*exchange.acquireLatest(*engine));
    exchange.releaseUnused(*engine);
    exchange.collectGarbage();
    EXPECT_TRUE(engine->isUsing(*firstSet));
    engine->render(in, out, numAmbiChannels, partitionSize);  // the cross-fade reads the first set: it must still be there
    EXPECT_FALSE(engine->isUsing(*firstSet));
    EXPECT_EQ(engine->activePartitions(), 3);
}

// Run under ThreadSanitizer too: publishes race with the audio thread's takes and releases.
TEST(FilterSetExchange, LastPublishedSetIsTakenAfterConcurrentPublishes)
{
    auto engine = vorlan::test::makeEngine();
    FilterSetExchange exchange;
    constexpr int rounds = 300;
    std::atomic<bool> publishing { true };

    std::thread audio([&] {
        float silence[64] {}, left[64] {}, right[64] {};
        const float* in[] = { silence, silence, silence, silence };
        float* out[] = { left, right };
        while (publishing.load())
        {
            if (const FilterSpectra* latest = exchange.acquireLatest(*engine))
                engine->useFilters(*latest);
            engine->render(in, out, numAmbiChannels, 64);
            exchange.releaseUnused(*engine);
        }
    });
    for (int r = 0; r < rounds; ++r)
    {
        exchange.publish(setOf(1 + r % 7));
        if (r % 5 == 0)
            exchange.collectGarbage();
    }
    exchange.publish(setOf(maxPartitions));
    publishing = false;
    audio.join();

    const FilterSpectra* latest = exchange.acquireLatest(*engine);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->partitions(), maxPartitions);
}
