/*
 * Keeps the HRTF choice and the filter sets the binaural engine can play: each built-in preset's
 * filters made for the host rate, and a SOFA set's filters made from the set as read, resampled to
 * the host rate. Loading threads design the filters and publish them into FilterSetExchange slots,
 * and each setter only raises rebuildPending; at the next block applyPendingUpdate acquires the
 * latest published set and hands it to the engine. releaseUnused on the audio thread and
 * collectGarbage on other threads free what the engine no longer reads. sofaOriginalLock guards
 * sofaOriginal, sofaPlayable and sofaSetToKeep, and prepareSofaFilters expects it held with
 * sofaOriginal non-null.
 */
#include "HrtfFlow.h"

#include "EmbeddedHrirSet.h"
#include "hrtf/HrirResampler.h"

namespace vorlan
{
// Preset 0 at the default rate is made apart from builtinFilters and owned by startFilters, so the
// engine can be built from it before any prepare.
HrtfFlow::HrtfFlow() : startFilters(BuiltinTablesAtRate(static_cast<int>(defaultSampleRateHz)).spectra(0))
{
    prepareBuiltinFilters(static_cast<int>(defaultSampleRateHz));
    // Partitions times partitionSize gives the taps, so tailSamples reports the starting filters
    // before any update has run.
    filterLength.store(startFilters->partitions() * partitionSize, std::memory_order_relaxed);
}

void HrtfFlow::prepare(int rateHz)
{
    prepareBuiltinFilters(rateHz);
    sampleRateHz.store(rateHz, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        // The lock is taken because prepareSofaFilters reads sofaOriginal and replaces
        // sofaPlayable; a set already playing at this rate is not resampled again.
        if (sofaOriginal != nullptr && getSofaPlaybackRate() != rateHz)
            prepareSofaFilters(rateHz);
    }
    // The audio thread picks up the filters just published for the new rate only through this
    // request.
    requestUpdate();
}

void HrtfFlow::prepareBuiltinFilters(int rateHz)
{
    // Two prepare calls at 48000 Hz design the presets once; builtinRateHz is touched only here,
    // so it needs no atomic.
    if (builtinRateHz == rateHz)
        return;
    builtinRateHz = rateHz;
    const BuiltinTablesAtRate tables(rateHz);
    for (int preset = 0; preset < numBuiltinPresets; ++preset)
        builtinFilters[static_cast<std::size_t>(preset)].publish(tables.spectra(preset));
    // The stored taps are read from preset 0's table at this rate.
    builtinFilterTapsAtRate.store(tables.table(0).length, std::memory_order_relaxed);
    // Frees the sets these publishes replaced, once the audio thread has released them.
    collectGarbage();
}

void HrtfFlow::releaseUnused(const BinauralEngine& engine) noexcept
{
    sofaFilters.releaseUnused(engine);
    for (auto& exchange : builtinFilters)
        exchange.releaseUnused(engine);
}

void HrtfFlow::collectGarbage() noexcept
{
    sofaFilters.collectGarbage();
    for (auto& exchange : builtinFilters)
        exchange.collectGarbage();
}

void HrtfFlow::setDefaultFilterType(int preset)
{
    idxDefaultFilterType.store(preset, std::memory_order_relaxed);
    requestUpdate();
}

void HrtfFlow::setHrirType(int type)
{
    idxHrirType.store(type, std::memory_order_relaxed);
    requestUpdate();
}

void HrtfFlow::requestUpdate() noexcept
{
    rebuildPending.store(true, std::memory_order_release);
    displayPending.store(true, std::memory_order_release);
}

int HrtfFlow::loadSofa(const juce::String& path)
{
    // The path is stored before reading, so a failed load still remembers it.
    setSofaPath(path);
    HrirSet set;
    const SofaLoadResult result = sofaReader.load(path.toRawUTF8(), set);
    // A failed read adopts null, which clears the loaded set and its filters' source and leaves
    // sofaLoaded false.
    const bool ok = adoptSofaSet(result == SofaLoadResult::ok ? std::make_shared<const HrirSet>(std::move(set)) : nullptr);
    sofaSetFromProject.store(false, std::memory_order_relaxed);
    // Stored last with release, so a reader that sees the new result also sees the loaded flag
    // that goes with it.
    sofaLoadResult.store(result, std::memory_order_release);
    return ok ? 0 : -1;
}

bool HrtfFlow::adoptSofaSet(std::shared_ptr<const HrirSet> set)
{
    bool ok = set != nullptr;
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        sofaOriginal = std::move(set);
        // Cleared first, so that when resampling fails no playable set from the previous original
        // stays behind.
        sofaPlayable = nullptr;
        sofaSetToKeep = ok ? EmbeddedHrirSet::encode(*sofaOriginal) : juce::String();
        const bool tooLarge = sofaSetToKeep.getNumBytesAsUTF8() > static_cast<std::size_t>(EmbeddedHrirSet::maxTextBytes);
        sofaSetTooLarge.store(tooLarge, std::memory_order_relaxed);
        // A set too large to carry still plays; only the saved state goes without it.
        if (tooLarge)
            sofaSetToKeep = {};
        if (ok)
        {
            sofaSampleRate.store(sofaOriginal->sampleRate, std::memory_order_relaxed);
            // Failing to resample turns ok to false, so sofaLoaded ends false although
            // sofaOriginal holds the set.
            ok = prepareSofaFilters(getSampleRateHz());
        }
    }
    sofaLoaded.store(ok, std::memory_order_release);
    sofaFilters.collectGarbage();
    return ok;
}

MeasuredSetSource HrtfFlow::measuredSetSource() const
{
    MeasuredSetSource source;
    source.preset = getDefaultFilterType();
    source.rateHz = getSampleRateHz();
    const std::lock_guard<std::mutex> lock(sofaOriginalLock);
    // The SOFA set goes in only when type 1 is chosen, it loaded and it is playable at the current
    // host rate; otherwise sofaAtHostRate stays as constructed and the preset is used.
    if (getHrirType() == 1 && isSofaLoaded() && sofaPlayable != nullptr && sofaPlayable->sampleRate == source.rateHz)
        source.sofaAtHostRate = sofaPlayable;
    return source;
}

juce::String HrtfFlow::getSofaSetToKeep() const
{
    const std::lock_guard<std::mutex> lock(sofaOriginalLock);
    return isSofaLoaded() ? sofaSetToKeep : juce::String();
}

bool HrtfFlow::useKeptSofaSet(const juce::String& keptText)
{
    auto kept = EmbeddedHrirSet::decode(keptText);
    // A copy that fails to decode returns before any lock is taken or state changes.
    if (!kept)
        return false;
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        // The same set already playing returns true without preparing again and leaves
        // sofaSetFromProject as it was.
        if (isSofaLoaded() && sofaOriginal != nullptr && sofaOriginal->holdsTheSameAs(*kept))
            return true;
    }
    const bool ok = adoptSofaSet(std::make_shared<const HrirSet>(std::move(*kept)));
    sofaSetFromProject.store(ok, std::memory_order_relaxed);
    if (ok)
    {
        sofaLoadResult.store(SofaLoadResult::ok, std::memory_order_release);
        requestUpdate();  // blocks may have run since the state chose the HRTF type
    }
    return ok;
}

bool HrtfFlow::prepareSofaFilters(int rateHz)
{
    // Resampling always starts from the original, never from an earlier sofaPlayable.
    auto resampled = resampleHrirSet(*sofaOriginal, rateHz);
    if (!resampled)
        return false;
    const auto playable = std::make_shared<const HrirSet>(std::move(*resampled));
    sofaPlayable = playable;
    sofaPlaybackRate.store(playable->sampleRate, std::memory_order_relaxed);
    sofaIrLength.store(playable->irLength, std::memory_order_relaxed);
    // The design and the transforms happen here, so that the audio thread only swaps.
    SofaFilters prepared = SofaFilterDesign::prepare(*playable, sofaOriginal->sampleRate, getSofaDecoder());
    // A set of 4 partitions stores 4 * partitionSize taps.
    sofaFilterTaps.store(prepared.filters->partitions() * partitionSize, std::memory_order_relaxed);
    sofaDecoding.store(prepared.decoding, std::memory_order_release);
    sofaDesignStatus.store(prepared.designStatus, std::memory_order_release);
    // Published after its statistics are stored, so the engine swaps to filters whose figures are
    // already readable.
    sofaFilters.publish(std::move(prepared.filters));
    return true;
}

void HrtfFlow::setSofaDecoder(SofaDecoder decoder)
{
    // exchange returns the previous decoder; choosing the one in use changes nothing and raises no
    // request.
    if (sofaDecoder.exchange(decoder, std::memory_order_relaxed) == decoder)
        return;
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        if (sofaOriginal != nullptr)
            prepareSofaFilters(getSampleRateHz());
    }
    sofaFilters.collectGarbage();
    requestUpdate();
}

void HrtfFlow::setSofaPath(const juce::String& path)
{
    // The pointer is swapped whole, so getSofaPath on another thread reads either the old or the
    // new string.
    std::atomic_store(&sofaPath, std::make_shared<const juce::String>(path));
}

juce::String HrtfFlow::getSofaPath() const
{
    return *std::atomic_load(&sofaPath);
}

void HrtfFlow::applyPendingUpdate(BinauralEngine& engine) noexcept
{
    // The flag is cleared before acquiring, so a request raised during this call stays raised for
    // the next block.
    if (!rebuildPending.exchange(false, std::memory_order_acq_rel))
        return;
    const FilterSpectra* sofa = sofaFilters.acquireLatest(engine);
    // SOFA filters count only for type 1 with a loaded set; after a failed load this falls through
    // to the preset.
    const FilterSpectra* chosen = getHrirType() == 1 && isSofaLoaded() ? sofa : nullptr;
    const int preset = getDefaultFilterType();
    if (chosen == nullptr && preset >= 0 && preset < numBuiltinPresets)
        chosen = builtinFilters[static_cast<std::size_t>(preset)].acquireLatest(engine);
    if (chosen == nullptr)
        return;  // an unknown preset: the filters playing stay
    engine.useFilters(*chosen);
    // Keeps tailSamples matching the filters just handed over.
    filterLength.store(chosen->partitions() * partitionSize, std::memory_order_relaxed);
}
} // namespace vorlan
