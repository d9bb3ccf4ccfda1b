#include "HeadphoneEqStage.h"

#include <algorithm>
#include <utility>

namespace vorlan
{
namespace
{
// Long enough for a change of EQ not to click, short enough to follow the switch at once.
constexpr double fadeSeconds = 0.02;
} // namespace

HeadphoneEqStage::~HeadphoneEqStage()
{
    collectGarbage();
    delete incoming.exchange(nullptr);
    // One node can hold more than one of these roles.
    Node* held[] = { current, playing, fadingOut };
    std::sort(std::begin(held), std::end(held));
    delete held[0];
    if (held[1] != held[0])
        delete held[1];
    if (held[2] != held[1])
        delete held[2];
}

void HeadphoneEqStage::prepare(double sampleRateHz) noexcept
{
    fadeLength = std::max(1, static_cast<int>(fadeSeconds * sampleRateHz));
}

void HeadphoneEqStage::publish(std::unique_ptr<HeadphoneFilter> filter)
{
    auto node = std::make_unique<Node>();
    node->filter = std::move(filter);
    delete incoming.exchange(node.release(), std::memory_order_acq_rel);
}

void HeadphoneEqStage::process(float* const* ears, int numSamples) noexcept
{
    if (fadeRemaining == 0)
        startChangeIfWanted();
    if (fadeRemaining > 0)
        crossFade(ears, numSamples);
    else
        run(playing, ears, numSamples);
}

void HeadphoneEqStage::startChangeIfWanted() noexcept
{
    // A filter offered during a fade waits for its end: at most one fade runs at a time.
    if (Node* newest = incoming.exchange(nullptr, std::memory_order_acq_rel))
        retireUnlessHeld(std::exchange(current, newest));
    Node* wanted = isEnabled() && current != nullptr && current->filter != nullptr ? current : nullptr;
    if (wanted == playing)
        return;
    if (wanted != nullptr)
        wanted->filter->reset();  // it may have played before it was switched off
    fadingOut = std::exchange(playing, wanted);
    fadeRemaining = fadeLength;
}

void HeadphoneEqStage::run(Node* node, float* const* ears, int numSamples) noexcept
{
    if (node != nullptr)
        node->filter->process(ears, numSamples);
}

void HeadphoneEqStage::crossFade(float* const* ears, int numSamples) noexcept
{
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    std::array<float*, numEars> old {};
    for (std::size_t ear = 0; ear < numEars; ++ear)
    {
        old[ear] = fadingOutSound[ear].data();
        std::copy_n(ears[ear], n, old[ear]);
    }
    run(fadingOut, old.data(), n);
    run(playing, ears, n);

    // A linear fade: the two filters' outputs are strongly correlated, so their sum keeps its level.
    const float step = 1.0f / static_cast<float>(fadeLength);
    for (int i = 0; i < n; ++i)
    {
        const float newWeight = fadeRemaining > 0 ? 1.0f - static_cast<float>(fadeRemaining) * step : 1.0f;
        for (std::size_t ear = 0; ear < numEars; ++ear)
            ears[ear][i] = newWeight * ears[ear][i] + (1.0f - newWeight) * old[ear][i];
        fadeRemaining = std::max(0, fadeRemaining - 1);
    }
    if (fadeRemaining == 0)
        endFade();
}

void HeadphoneEqStage::endFade() noexcept
{
    fadeRemaining = 0;
    retireUnlessHeld(std::exchange(fadingOut, nullptr));
}

void HeadphoneEqStage::retireUnlessHeld(Node* node) noexcept
{
    if (node == nullptr || node == current || node == playing || node == fadingOut)
        return;
    // Only this thread pushes; a collector can only empty the list meanwhile.
    node->next = retired.load(std::memory_order_relaxed);
    while (!retired.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void HeadphoneEqStage::reset() noexcept
{
    if (fadeRemaining > 0)
        endFade();
    if (playing != nullptr)
        playing->filter->reset();
}

void HeadphoneEqStage::collectGarbage() noexcept
{
    Node* node = retired.exchange(nullptr, std::memory_order_acquire);
    while (node != nullptr)
        delete std::exchange(node, node->next);
}
} // namespace vorlan
