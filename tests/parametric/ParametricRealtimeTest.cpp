// The audio thread's part of the parametric renderer allocates, frees and locks nothing: this
// binary's allocation functions and mutex lock count the calls made while a counter lives.

#include "ParametricFixtures.h"
#include "parametric/ParametricRenderer.h"
#include "support/HeapCallCounter.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vorlan::test
{
namespace
{
TEST(ParametricRealtime, CounterSeesAnAllocationAndALock)
{
    // Without this, a counter that counts nothing would pass the test below.
    HeapCallCounter counter;
    auto* p = new int(1);
    delete p;
    std::mutex m;
    m.lock();
    m.unlock();
    EXPECT_EQ(counter.calls(), 2);
    EXPECT_EQ(counter.locks(), 1);
}

TEST(ParametricRealtime, RenderResetAndTransformNeitherAllocateNorLock)
{
    const HrirSet set = sphericalHeadSet(fibonacciDirections(60), 48000);
    ParametricRenderer renderer;
    renderer.prepare(48000, set, 1.0);
    ASSERT_TRUE(renderer.isPrepared());
    BFormat field = isotropicField(20, 48000, 9);
    addPlaneWave(field, whiteNoise(48000, 10), { 45, 0 });
    Binaural out { Signal(field[0].size()), Signal(field[0].size()) };

    HeapCallCounter counter;
    int start = 0;
    int call = 0;
    for (const int block : { 1, 64, 511, 512, 1024, 8192, 300, 37 })
    {
        renderer.setFieldTransform({ 0.01f * static_cast<float>(call), 0.0f, 0.0f, 1.0f - 0.1f * static_cast<float>(call) });
        const float* in[4] = { field[0].data() + start, field[1].data() + start, field[2].data() + start, field[3].data() + start };
        float* ears[2] = { out[0].data() + start, out[1].data() + start };
        renderer.render(in, ears, block);
        start += block;
        if (++call == 4)
            renderer.reset();
    }
    EXPECT_EQ(counter.calls(), 0);
    EXPECT_EQ(counter.locks(), 0);
}
} // namespace
} // namespace vorlan::test
