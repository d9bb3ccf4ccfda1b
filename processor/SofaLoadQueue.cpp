#include "SofaLoadQueue.h"

namespace vorlan
{
namespace
{
// A reader stuck on a damaged file is ended by its own time-out, so this is only a guard.
constexpr int shutdownWaitMs = 60000;
} // namespace

SofaLoadQueue::~SofaLoadQueue()
{
    worker.removeAllJobs(true, shutdownWaitMs);
}

void SofaLoadQueue::add(std::function<void()> request)
{
    unfinished.fetch_add(1, std::memory_order_acq_rel);
    worker.addJob([this, request = std::move(request)] {
        request();
        unfinished.fetch_sub(1, std::memory_order_acq_rel);
    });
}
} // namespace vorlan
