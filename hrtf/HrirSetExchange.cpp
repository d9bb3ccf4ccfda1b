#include "HrirSetExchange.h"

namespace vorlan
{
HrirSetExchange::~HrirSetExchange()
{
    delete incoming.exchange(nullptr);
    delete retired.exchange(nullptr);
    delete current;
}

void HrirSetExchange::publish(std::unique_ptr<HrirSet> set)
{
    collectGarbage();
    delete incoming.exchange(set.release(), std::memory_order_acq_rel);
}

const HrirSet* HrirSetExchange::acquireLatest() noexcept
{
    // Only the audio thread fills the retired slot, so once it is seen empty it stays empty
    // until the set in use is parked there. While it is full the hand-over waits for a later
    // block rather than freeing anything here.
    if (retired.load(std::memory_order_acquire) == nullptr)
    {
        if (auto* newest = incoming.exchange(nullptr, std::memory_order_acq_rel))
        {
            retired.store(current, std::memory_order_release);
            current = newest;
        }
    }
    return current;
}

void HrirSetExchange::collectGarbage() noexcept
{
    delete retired.exchange(nullptr, std::memory_order_acq_rel);
}
} // namespace vorlan
