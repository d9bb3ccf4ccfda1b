/*
 * Keeps a parametric renderer beside the linear output and swaps renderers without the audio
 * thread ever waiting or freeing memory. A worker thread, started by the first refresh while
 * parametric rendering is chosen, builds a ParametricRenderer for the set the query reports and
 * publishes it as a node in the atomic incoming slot. Each block, the audio thread moves that node
 * to waiting, and promotes it to active only once the crossfade reports the parametric side
 * silent. Every node it lets go of is pushed onto the lock-free retired stack, which
 * collectGarbage empties on the worker. The counters requested and handled, guarded by workerLock,
 * let waitUntilPrepared wait for the worker to catch up.
 */
#include "ParametricFlow.h"

#include "hrtf/BuiltinMeasuredSets.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"

#include <chrono>
#include <utility>

namespace vorlan
{
ParametricFlow::ParametricFlow(SourceQuery source) : querySource(std::move(source))
{
}

ParametricFlow::~ParametricFlow()
{
    {
        const std::lock_guard<std::mutex> lock(workerLock);
        stopping = true;
    }
    workerWake.notify_all();
    if (worker.joinable())
        worker.join();
    // The worker is joined first, so no publish can race these deletes.
    deleteList(incoming.exchange(nullptr));
    deleteList(retired.exchange(nullptr));
    deleteList(active);
    deleteList(waiting);
}

void ParametricFlow::setRendering(Rendering rendering)
{
    chosen.store(rendering, std::memory_order_release);
    refresh();
}

void ParametricFlow::refresh()
{
    // Choosing linear starts nothing; a later setRendering(parametric) calls refresh again.
    if (getRendering() != Rendering::parametric)
        return;
    {
        const std::lock_guard<std::mutex> lock(workerLock);
        ++requested;
        if (!worker.joinable())
            worker = std::thread([this] { runWorker(); });
    }
    workerWake.notify_all();
}

bool ParametricFlow::waitUntilPrepared(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(workerLock);
    // Snapshot of the request count; requests made later are not waited for.
    const long long target = requested;
    return workerWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, target] { return handled >= target; });
}

void ParametricFlow::runWorker()
{
    std::unique_lock<std::mutex> lock(workerLock);
    for (;;)
    {
        workerWake.wait(lock, [this] { return stopping || handled != requested; });
        if (stopping)
            return;
        // Refreshes arriving while this one is prepared raise requested past it, so the loop runs
        // once more; three quick refreshes may be handled in a single pass, with handled jumping
        // straight to 3.
        const long long request = requested;
        lock.unlock();
        prepareForSource();
        collectGarbage();
        lock.lock();
        handled = request;
        workerWake.notify_all();
    }
}

void ParametricFlow::prepareForSource()
{
    const MeasuredSetSource source = querySource();
    // An unchanged source is skipped, which leaves ready and the published latency as they were.
    if (getRendering() != Rendering::parametric || source == preparedSource || source.rateHz <= 0)
        return;
    std::shared_ptr<const HrirSet> set = source.sofaAtHostRate;
    // With no SOFA set, the preset's built-in set is resampled to the rate; if either step yields
    // nothing, set stays null and the renderer stays unprepared.
    if (set == nullptr)
        if (const auto builtin = builtinMeasuredSet(source.preset))
            if (auto atRate = resampleHrirSet(*builtin, source.rateHz))
                set = std::make_shared<const HrirSet>(std::move(*atRate));
    auto renderer = std::make_unique<ParametricRenderer>();
    if (set != nullptr)
        renderer->prepare(source.rateHz, *set, builtinDiffuseFieldPower);
    preparedSource = source;
    const bool prepared = renderer->isPrepared();
    ready.store(prepared, std::memory_order_release);
    preparedLatency.store(prepared ? renderer->latencySamples() : -1, std::memory_order_release);
    // Handed over even when it cannot play, so that the renderer of the set before it goes.
    publish(std::move(renderer), source.rateHz);
}

int ParametricFlow::chosenLatencySamples() const noexcept
{
    const int parametric = preparedLatency.load(std::memory_order_acquire);
    // Otherwise the larger latency is reported, e.g. parametric 128 and latencySamples 64 give
    // 128.
    if (getRendering() != Rendering::parametric || parametric < 0)
        return latencySamples;
    return std::max(parametric, latencySamples);
}

void ParametricFlow::publish(std::unique_ptr<ParametricRenderer> renderer, int rateHz)
{
    auto* node = new Node { std::move(renderer), rateHz, nullptr };
    // One the audio thread has not taken yet was never played: it can go at once.
    deleteList(incoming.exchange(node, std::memory_order_acq_rel));
}

void ParametricFlow::retire(Node* node) noexcept
{
    if (node == nullptr)
        return;
    // Lock-free push: on failure compare_exchange_weak reloads node->next with the current head
    // and retries; release pairs with the acquire in collectGarbage.
    node->next = retired.load(std::memory_order_relaxed);
    while (!retired.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void ParametricFlow::deleteList(Node* head) noexcept
{
    while (head != nullptr)
        delete std::exchange(head, head->next);
}

void ParametricFlow::collectGarbage() noexcept
{
    deleteList(retired.exchange(nullptr, std::memory_order_acquire));
}

void ParametricFlow::prepareToPlay(double sampleRateHz) noexcept
{
    crossfade.prepare(sampleRateHz);
    hostRateHz = static_cast<int>(sampleRateHz);
}

void ParametricFlow::reset() noexcept
{
    crossfade.reset();
    running = false;
}

void ParametricFlow::takeIncoming() noexcept
{
    // A newer node replaces one still waiting, which is retired without ever having played.
    if (Node* node = incoming.exchange(nullptr, std::memory_order_acq_rel))
        retire(std::exchange(waiting, node));
    // A renderer built for a rate other than the host's is never played.
    if (waiting != nullptr && waiting->rateHz != hostRateHz)
        retire(std::exchange(waiting, nullptr));
    if (waiting != nullptr && crossfade.isParametricSilent())
    {
        // The old active node is retired, and running is cleared so that process resets the new
        // renderer before its first block.
        retire(std::exchange(active, std::exchange(waiting, nullptr)));
        running = false;
    }
}

bool ParametricFlow::startBlock(int linearWarmUp) noexcept
{
    takeIncoming();
    // Only a renderer made for the current host rate that prepared successfully can be heard.
    playable = active != nullptr && active->rateHz == hostRateHz && active->renderer->isPrepared();
    // A renderer waiting to replace the active one first takes the output back to linear.
    crossfade.setTarget(getRendering() == Rendering::parametric && playable && waiting == nullptr,
                        playable ? active->renderer->latencySamples() : 0, linearWarmUp);
    return crossfade.rendersLinear();
}

void ParametricFlow::process(const float* const* converted, float* const* linearInOut, const FieldTransform& transform,
                             int numSamples) noexcept
{
    const float* rendered[numEars] = { nullptr, nullptr };
    if (playable && crossfade.rendersParametric())
    {
        auto& renderer = *active->renderer;
        if (!running)
            renderer.reset();
        running = true;
        float* out[numEars] = { parametricOut[0].data(), parametricOut[1].data() };
        renderer.setFieldTransform(transform);
        renderer.render(converted, out, numSamples);
        rendered[0] = out[0];
        rendered[1] = out[1];
    }
    else
    {
        // Cleared so that the renderer is reset when parametric output resumes, instead of
        // continuing from stale state.
        running = false;
    }
    // Passing null when nothing was rendered this block lets the crossfade use the linear output
    // alone.
    crossfade.process(linearInOut, running ? rendered : nullptr, numSamples);
    outputLatency.store(crossfade.targetLatencySamples(), std::memory_order_release);
    settled.store(crossfade.isSettled(), std::memory_order_release);
}
} // namespace vorlan
