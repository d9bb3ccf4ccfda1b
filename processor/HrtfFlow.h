#pragma once

#include "engine/BinauralEngine.h"
#include "engine/HrirSet.h"
#include "hrtf/BuiltinTablesAtRate.h"
#include "hrtf/FilterSetExchange.h"
#include "hrtf/SofaFilterDesign.h"
#include "hrtf/SofaReaderProcess.h"
#include "ParametricFlow.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace vorlan
{
/** Which HRTF the renderer plays: a built-in preset, resampled to the host rate where it
    lies away from the stored bands, or a SOFA set read by the reader program and resampled
    likewise. Choices only raise a request; the audio thread carries it out at its next
    block, and a SOFA set's filters are prepared on the loading thread and handed over whole.

    Threads: loadSofa and prepare allocate and block (loading threads, never the audio
    thread); applyPendingUpdate and releaseUnused belong to the audio thread and never wait;
    the choices and getters are wait-free on any thread. */
class HrtfFlow
{
public:
    /** Prepares the built-in filters at the default rate. Allocates. */
    HrtfFlow();

    /** The filters the renderer starts with: preset 0 at 44.1 kHz. They live as long as the flow. */
    const FilterSpectra& initialFilters() const noexcept { return *startFilters; }

    /** The built-in tables and the SOFA set for a host rate; requests an update. */
    void prepare(int rateHz);
    int getSampleRateHz() const noexcept { return sampleRateHz.load(std::memory_order_relaxed); }

    void setDefaultFilterType(int preset);        // built-in preset 0..2
    int getDefaultFilterType() const noexcept { return idxDefaultFilterType.load(std::memory_order_relaxed); }
    void setHrirType(int type);                   // 0 built-in, 1 SOFA set
    int getHrirType() const noexcept { return idxHrirType.load(std::memory_order_relaxed); }

    /** Reads the file into a fresh set and prepares its filters: 0 on success, -1 on
        failure (the built-in HRTF is then used whatever the HRTF type says). Remembers the
        path either way. Changes neither the HRTF type nor the request flags. */
    int loadSofa(const juce::String& path);
    void setSofaPath(const juce::String& path);
    juce::String getSofaPath() const;
    bool isSofaLoaded() const noexcept { return sofaLoaded.load(std::memory_order_acquire); }
    int getSofaSampleRate() const noexcept { return sofaSampleRate.load(std::memory_order_relaxed); }
    int getSofaPlaybackRate() const noexcept { return sofaPlaybackRate.load(std::memory_order_relaxed); }
    int getSofaIrLength() const noexcept { return sofaIrLength.load(std::memory_order_relaxed); }
    SofaLoadResult getSofaLoadResult() const noexcept { return sofaLoadResult.load(std::memory_order_acquire); }

    /** The loaded set as a saved state carries it (EmbeddedHrirSet); empty when no set is
        loaded or when it is too large to carry, which isSofaSetTooLargeToKeep tells. */
    juce::String getSofaSetToKeep() const;
    bool isSofaSetTooLargeToKeep() const noexcept { return sofaSetTooLarge.load(std::memory_order_relaxed); }

    /** A restore's copy of the set. Where the file at the path holds the same set, nothing
        changes; where the file is missing or holds another set, the copy plays instead.
        False for a damaged copy, which changes nothing. */
    bool useKeptSofaSet(const juce::String& keptText);
    /** Whether the set playing is a restored copy because the file was missing or changed. */
    bool isSofaSetFromProject() const noexcept { return sofaSetFromProject.load(std::memory_order_relaxed); }
    const SofaReaderProcess& getSofaReader() const noexcept { return sofaReader; }
    /** The measured set that parametric rendering plays: the loaded SOFA set at the host rate
        while it is in use, else the preset's. Any thread but the audio thread. */
    MeasuredSetSource measuredSetSource() const;
    /** Taps of the filters made from the set (whole partitions): how long its sound rings on. */
    int getSofaFilterTaps() const noexcept { return sofaFilterTaps.load(std::memory_order_relaxed); }

    /** How SOFA sets become filters: the decoder design (default) or the five virtual
        loudspeakers. A loaded set is prepared again at once, on the caller's thread, and an
        update is requested. */
    void setSofaDecoder(SofaDecoder decoder);
    SofaDecoder getSofaDecoder() const noexcept { return sofaDecoder.load(std::memory_order_relaxed); }
    /** How the filters of the loaded set were made, and why the design was not used when it
        fell back to the loudspeakers. */
    SofaDecoding getSofaDecoding() const noexcept { return sofaDecoding.load(std::memory_order_acquire); }
    DesignStatus getSofaDesignStatus() const noexcept { return sofaDesignStatus.load(std::memory_order_acquire); }

    /** Asks the audio thread to rebuild its filters at the next block, and the window to
        re-choose its head model. */
    void requestUpdate() noexcept;
    bool isRebuildPending() const noexcept { return rebuildPending.load(std::memory_order_acquire); }
    void markDisplayPending() noexcept { displayPending.store(true, std::memory_order_release); }
    bool takeDisplayPending() noexcept { return displayPending.exchange(false, std::memory_order_acq_rel); }

    /** Gives the renderer the chosen filters if a request is pending. Audio thread. */
    void applyPendingUpdate(BinauralEngine& engine) noexcept;
    /** Lets go of filters a finished cross-fade no longer reads. Audio thread. */
    void releaseUnused(const BinauralEngine& engine) noexcept;
    /** Frees what the audio thread let go of. Any thread but the audio thread. */
    void collectGarbage() noexcept;

    /** How long the chosen filters ring on after the input stops, in samples at the host
        rate. Any thread. */
    int tailSamples() const noexcept { return filterLength.load(std::memory_order_relaxed); }
    /** Taps of the chosen preset's filters at the prepared rate (whole partitions). Any thread. */
    int getBuiltinFilterTaps() const noexcept { return builtinFilterTapsAtRate.load(std::memory_order_relaxed); }

private:
    void prepareBuiltinFilters(int rateHz);
    bool prepareSofaFilters(int rateHz);
    /** Makes `set` the loaded set and prepares its filters; false if it cannot play. */
    bool adoptSofaSet(std::shared_ptr<const HrirSet> set);

    std::atomic<bool> rebuildPending { false };
    std::atomic<bool> displayPending { false };
    std::atomic<int> sampleRateHz { static_cast<int>(defaultSampleRateHz) };
    std::atomic<int> idxDefaultFilterType { 0 };
    std::atomic<int> idxHrirType { 0 };
    std::atomic<int> filterLength { 0 };
    std::atomic<int> builtinFilterTapsAtRate { 0 };
    std::shared_ptr<const juce::String> sofaPath { std::make_shared<const juce::String>() };  // swapped whole
    std::atomic<bool> sofaLoaded { false };
    std::atomic<int> sofaSampleRate { 0 };
    std::atomic<int> sofaPlaybackRate { 0 };
    std::atomic<int> sofaIrLength { 0 };
    std::atomic<int> sofaFilterTaps { 0 };
    std::atomic<SofaDecoder> sofaDecoder { SofaDecoder::design };
    std::atomic<SofaDecoding> sofaDecoding { SofaDecoding::designed };
    std::atomic<DesignStatus> sofaDesignStatus { DesignStatus::designed };
    std::atomic<SofaLoadResult> sofaLoadResult { SofaLoadResult::cannotOpen };
    std::atomic<bool> sofaSetTooLarge { false };
    std::atomic<bool> sofaSetFromProject { false };
    const SofaReaderProcess sofaReader;  // damaged files crash or hang that process, never the host
    FilterSetExchange sofaFilters;
    // The set as read from the file, kept so that a new host rate resamples from it rather than
    // from an earlier resampling. Loaders and prepare only; never the audio thread.
    mutable std::mutex sofaOriginalLock;
    std::shared_ptr<const HrirSet> sofaOriginal;
    std::shared_ptr<const HrirSet> sofaPlayable;  // the original at the host rate
    juce::String sofaSetToKeep;  // the original as a state carries it, made once per load
    // The built-in filters of each preset at the prepared rate, handed over like a SOFA set's.
    std::array<FilterSetExchange, numBuiltinPresets> builtinFilters;
    int builtinRateHz = 0;  // the rate builtinFilters were made for; prepare only
    std::unique_ptr<const FilterSpectra> startFilters;
};
} // namespace vorlan
