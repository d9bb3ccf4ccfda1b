#pragma once

#include "pipeline/EqLoadStatus.h"
#include "pipeline/EqResponse.h"
#include "pipeline/HeadphoneEqStage.h"
#include "pipeline/ParametricEq.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlan
{
/** What the window and the command line show of the headphone EQ in use. */
struct HeadphoneEqInfo
{
    enum class Kind
    {
        parametric,
        impulseResponse
    };

    Kind kind = Kind::parametric;
    juce::String path;
    int numFilters = 0;          // parametric: the switched-on filters
    double preampDb = 0.0;       // parametric
    int fileRateHz = 0;          // impulse response: as in the file
    int numChannels = 0;         // impulse response: 1 or 2
    int taps = 0;                // impulse response: as in the file
    int removedLeadTaps = 0;     // impulse response: the silence before its onset, cut off (file's rate)
    int tapsAtHostRate = 0;      // impulse response: what plays, resampled and cut
    EqResponse response;         // at the host rate
    EqLoadStatus playable;       // a refusal when the EQ cannot be designed at the host rate
};

/** The headphone EQ: a parametric EQ text file or an impulse response in a WAV file, read
    and turned into filters at the host rate on the loading thread and handed to the stage
    whole. A file that is refused leaves the EQ in use as it was. A new host rate designs
    (or resamples) the filters again from the file's contents as first read.

    Threads: load, clear and prepare allocate and block (never the audio thread); process,
    reset belong to the audio thread; the getters and setEnabled are for any other thread
    (setEnabled and isEnabled are wait-free anywhere). */
class HeadphoneEqFlow
{
public:
    /** Reads the file and makes its filters at the current rate; they play from the next
        block. On failure nothing changes but the last load's status. Before the first
        prepare a band above the default rate's Nyquist frequency is kept, not refused: the
        EQ then waits, unplayed, for the host's rate (see HeadphoneEqInfo::playable). */
    EqLoadStatus load(const juce::String& path);

    /** A restore's copy of the file's bytes (PackedBytes text), for the EQ at `path`. Where
        the file at the path loaded the same bytes, nothing changes; where it is missing or
        holds something else, the copy plays instead. A damaged copy changes nothing. */
    EqLoadStatus useKept(const juce::String& packedCopy, const juce::String& path);
    /** The EQ file's bytes as a saved state carries them; empty without an EQ. */
    juce::String getKeptText() const;
    /** Whether the EQ playing is a restored copy because its file was missing or changed. */
    bool isFromProject() const noexcept { return keptFromProject.load(std::memory_order_relaxed); }

    /** No EQ: the sound passes unchanged (after a cross-fade). */
    void clear();

    /** The host rate: the filters are designed again for it. */
    void prepare(int rateHz);

    void setEnabled(bool on) noexcept { stage.setEnabled(on); }
    bool isEnabled() const noexcept { return stage.isEnabled(); }

    /** The EQ in use, nullptr when none. */
    std::shared_ptr<const HeadphoneEqInfo> getInfo() const;
    juce::String getPath() const;

    /** The last load's outcome and the file it tried. */
    EqLoadStatus getLastLoadStatus() const;
    juce::String getLastLoadPath() const;

    /** Samples the EQ's filters ring on for at the host rate: an impulse response's length. */
    int tailSamples() const noexcept { return tailLength.load(std::memory_order_relaxed); }

    void process(float* const* ears, int numSamples) noexcept { stage.process(ears, numSamples); }
    void reset() noexcept { stage.reset(); }
    /** Frees the filters the audio thread let go of. Any thread but the audio thread. */
    void collectGarbage() noexcept { stage.collectGarbage(); }

private:
    /** The file's contents, kept to design again at another rate. */
    struct Source
    {
        HeadphoneEqInfo::Kind kind = HeadphoneEqInfo::Kind::parametric;
        ParametricEq eq;
        std::vector<float> responses;  // numEars x length, at rateHz, from the onset
        int length = 0;
        int rateHz = 0;
        juce::MemoryBlock bytes;       // the file as read, for a saved project to carry
    };
    struct Loaded
    {
        std::shared_ptr<const Source> source;
        EqLoadStatus status;
        HeadphoneEqInfo info;
    };

    Loaded read(const juce::File& file) const;
    Loaded read(const juce::MemoryBlock& bytes) const;
    Loaded readImpulseResponse(const juce::MemoryBlock& bytes) const;
    Loaded readParametric(const juce::MemoryBlock& bytes) const;
    /** Makes a read file the EQ in use, or records why it cannot be. Holds loadLock. */
    EqLoadStatus adopt(const juce::String& path, Loaded loaded);
    std::unique_ptr<HeadphoneFilter> design(const Source& source, int rateHz, HeadphoneEqInfo& info) const;
    void setLastLoad(const juce::String& path, EqLoadStatus status);

    HeadphoneEqStage stage;
    std::atomic<int> sampleRateHz { static_cast<int>(defaultSampleRateHz) };
    std::atomic<bool> hostRateKnown { false };
    std::atomic<int> tailLength { 0 };
    std::atomic<bool> keptFromProject { false };

    std::mutex loadLock;  // one load, clear or prepare at a time; never the audio thread
    std::shared_ptr<const Source> source;

    mutable std::mutex infoLock;  // held only to swap what the getters read
    std::shared_ptr<const HeadphoneEqInfo> info;
    juce::String keptText;  // the source's bytes packed once per load, for saving
    juce::String lastLoadPath;
    EqLoadStatus lastLoadStatus;
};
} // namespace vorlan
