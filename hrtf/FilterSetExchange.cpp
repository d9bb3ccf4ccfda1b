/*
 * Passes filter sets from preparing threads to the audio thread through an atomic incoming slot.
 * The audio thread moves a taken set to current, parks superseded ones in draining until the
 * engine stops reading them, then pushes them onto a lock-free retired list that collectGarbage
 * frees elsewhere.
 */
#include "FilterSetExchange.h"

#include <algorithm>
#include <utility>

namespace vorlan
{
FilterSetExchange::~FilterSetExchange()
{
    // Assumes no other thread still uses the exchange.
    delete incoming.exchange(nullptr);
    deleteList(retired.exchange(nullptr));
    for (Node* node : draining)
        delete node;
    delete current;
}

void FilterSetExchange::deleteList(Node* head) noexcept
{
    while (head != nullptr)
        delete std::exchange(head, head->next);
}

void FilterSetExchange::publish(std::unique_ptr<FilterSpectra> filters)
{
    auto node = std::make_unique<Node>();
    node->filters = std::move(filters);
    // A set published earlier but not yet taken is deleted here, on the publishing thread.
    delete incoming.exchange(node.release(), std::memory_order_acq_rel);
}

const FilterSpectra* FilterSetExchange::acquireLatest(const BinauralEngine& engine) noexcept
{
    // Runs first so that draining has a free slot for the set being replaced.
    releaseUnused(engine);
    if (Node* newest = incoming.exchange(nullptr, std::memory_order_acq_rel))
    {
        if (current != nullptr)
            *std::find(draining.begin(), draining.end(), nullptr) = current;
        current = newest;
    }
    return current != nullptr ? current->filters.get() : nullptr;
}

void FilterSetExchange::releaseUnused(const BinauralEngine& engine) noexcept
{
    for (Node*& node : draining)
        if (node != nullptr && !engine.isUsing(*node->filters))
            retire(std::exchange(node, nullptr));
}

void FilterSetExchange::retire(Node* node) noexcept
{
    // Only this thread pushes; a collector can only empty the list meanwhile, so the loop
    // repeats at most once per concurrent collection.
    node->next = retired.load(std::memory_order_relaxed);
    while (!retired.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void FilterSetExchange::collectGarbage() noexcept
{
    // Acquire pairs with retire's release, so each node's contents are seen before deletion.
    deleteList(retired.exchange(nullptr, std::memory_order_acquire));
}
} // namespace vorlan
