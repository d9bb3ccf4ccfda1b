#pragma once

#include "engine/FieldTransform.h"
#include "engine/HrirSet.h"
#include "parametric/ParametricRenderer.h"
#include "pipeline/RenderingCrossfade.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlan
{
/** How the first-order field becomes binaural: the linear decoder's filters, or the
    parametric renderer at the full resolution of a measured set. */
enum class Rendering
{
    linear,
    parametric
};

/** The measured set the parametric renderer is made from: the loaded SOFA set at the host rate
    while one is in use, or else the built-in preset's measured set. */
struct MeasuredSetSource
{
    std::shared_ptr<const HrirSet> sofaAtHostRate;  // null: the preset's set
    int preset = 0;
    int rateHz = 0;

    bool operator==(const MeasuredSetSource& other) const noexcept
    {
        return sofaAtHostRate == other.sofaAtHostRate && (sofaAtHostRate != nullptr || preset == other.preset) && rateHz == other.rateHz;
    }
    bool operator!=(const MeasuredSetSource& other) const noexcept { return !(*this == other); }
};

/** The parametric rendering beside the linear one. While it is chosen, a thread of its own
    prepares a ParametricRenderer for the set in use (again whenever the set or the rate
    changes) and hands it to the audio thread whole, without either side waiting; the audio
    thread runs it and RenderingCrossfade moves between the two outputs. A renderer replaced
    while heard is first faded out to the linear output. Renderers the audio thread let go of
    are freed by collectGarbage, never on the audio thread.

    Threads: setRendering, refresh and waitUntilPrepared on any thread but the audio thread;
    prepareToPlay and reset never concurrent with process; process and the getters marked so on
    the audio thread, wait-free. */
class ParametricFlow
{
public:
    using SourceQuery = std::function<MeasuredSetSource()>;

    /** `source` tells the set in use; it is called on the preparing thread. */
    explicit ParametricFlow(SourceQuery source);
    ~ParametricFlow();

    void setRendering(Rendering rendering);
    Rendering getRendering() const noexcept { return chosen.load(std::memory_order_acquire); }

    /** The set or the rate may have changed: a renderer for the set in use is prepared if
        parametric rendering is chosen. Returns at once. */
    void refresh();

    /** Waits until every request made so far has been prepared, for programs that render
        offline; false if that took longer than timeoutMs. */
    bool waitUntilPrepared(int timeoutMs);

    /** Whether the last preparation gave a renderer that plays. Any thread. */
    bool isReady() const noexcept { return ready.load(std::memory_order_acquire); }

    /** The latency of the chosen rendering with the newest prepared renderer: what a host is
        told. Any thread. */
    int chosenLatencySamples() const noexcept;

    /** The fades for a host rate; a renderer made for another rate is never played. */
    void prepareToPlay(double sampleRateHz) noexcept;
    /** Forgets the audio in flight; a fade under way ends where it was heading. */
    void reset() noexcept;

    /** Starts a block: takes a renderer handed over and chooses where the output heads.
        Returns whether the linear renderer renders this block; when it does after a block it
        did not, it restarts from silence. linearWarmUp: the linear renderer's latency and its
        filters' length. Audio thread. */
    bool startBlock(int linearWarmUp) noexcept;

    /** Renders the block parametrically where needed and mixes it with the linear output in
        linearInOut (not read when startBlock let the linear renderer rest). converted: W, X, Y,
        Z as the linear engine takes them. Audio thread, after startBlock. */
    void process(const float* const* converted, float* const* linearInOut, const FieldTransform& transform, int numSamples) noexcept;

    /** The latency the output is heading to, as of the last block. Any thread. */
    int outputLatencySamples() const noexcept { return outputLatency.load(std::memory_order_acquire); }
    /** Whether the last block ended with no fade under way or waiting. Any thread. */
    bool isSettled() const noexcept { return settled.load(std::memory_order_acquire); }

    /** Frees the renderers the audio thread let go of. Any thread but the audio thread. */
    void collectGarbage() noexcept;

    ParametricFlow(const ParametricFlow&) = delete;
    ParametricFlow& operator=(const ParametricFlow&) = delete;

private:
    struct Node
    {
        std::unique_ptr<ParametricRenderer> renderer;
        int rateHz = 0;
        Node* next = nullptr;  // in the retired list
    };

    void runWorker();
    void prepareForSource();
    void publish(std::unique_ptr<ParametricRenderer> renderer, int rateHz);
    void takeIncoming() noexcept;
    void retire(Node* node) noexcept;
    static void deleteList(Node* head) noexcept;

    SourceQuery querySource;
    std::atomic<Rendering> chosen { Rendering::linear };
    std::atomic<int> preparedLatency { -1 };  // of the newest published renderer; -1 none
    std::atomic<bool> ready { false };

    // The preparing thread, started by the first request.
    std::mutex workerLock;
    std::condition_variable workerWake;
    std::thread worker;
    long long requested = 0;
    long long handled = 0;
    bool stopping = false;
    MeasuredSetSource preparedSource;  // worker only

    // Hand-over: published and not yet taken; let go of by the audio thread.
    std::atomic<Node*> incoming { nullptr };
    std::atomic<Node*> retired { nullptr };

    // Audio thread.
    Node* active = nullptr;
    Node* waiting = nullptr;   // taken, played once the active one is out of the mix
    bool running = false;
    bool playable = false;     // of this block, from startBlock
    int hostRateHz = 0;
    RenderingCrossfade crossfade;
    std::array<std::array<float, maxBlockSamples>, numEars> parametricOut {};
    std::atomic<int> outputLatency { latencySamples };
    std::atomic<bool> settled { true };
};
} // namespace vorlan
