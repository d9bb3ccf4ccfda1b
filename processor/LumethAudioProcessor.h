#pragma once

#include "engine/BinauralEngine.h"
#include "engine/HrirSet.h"
#include "hrtf/BuiltinTablesAtRate.h"
#include "hrtf/DefaultHrtfBuffer.h"
#include "hrtf/FilterSetExchange.h"
#include "hrtf/SofaFilterDesign.h"
#include "hrtf/SofaReaderProcess.h"
#include "pipeline/BassBoost.h"
#include "pipeline/InputFormatConverter.h"
#include "pipeline/LevelMeter.h"
#include "pipeline/OutputGain.h"
#include "pipeline/ScopeCapture.h"
#include "OscHeadTracker.h"
#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace vorlan
{
class HostParameter;

/** The plug-in instance, the glue between the host and the units that do the work: five
    host parameters, MIDI and OSC control of the rotations, the block pipeline (the input
    format converter, the renderer, the bass boost, the output gain, the meters and the scope)
    run in order, SOFA loading, the display values the window polls, and the saved state.
    Its window is made by the editor layer (createEditor is defined there).

    Threads: processBlock and processBlockBypassed run on the audio thread and never wait,
    allocate or lock. Parameter and option setters may run on any thread; every value shared
    across threads is an atomic word or flag, written by one side and read by the other.
    HRTF changes only raise a request that the audio thread carries out at its next block. */
class LumethAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    LumethAudioProcessor();
    ~LumethAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    /** Drops the audio in flight (the engine's queued output, its part-filled block and past
        blocks, the bass boost's filter state), so that nothing from before a transport jump
        plays after it. Wait-free; never concurrent with processBlock. */
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    //==============================================================================
    // Index-based parameter operations, used by the window and the saved state.
    // Values are normalised 0..1, stored and applied unclamped; bad indices are ignored.
    int getNumParameters() override { return numParameters; }
    const juce::String getParameterName(int index) override;
    float getParameter(int index) override;
    const juce::String getParameterText(int index) override;
    float getParameterDefaultValue(int index) override;

    /** Stores the value and drives the renderer or the output gain. Any thread, wait-free. */
    void setParameter(int index, float value) override;

    /** setParameter, then tells the host. Message thread. */
    void setParameterNotifyingHost(int index, float value);

    /** Brackets a run of changes (a knob or mouse drag) for the host's automation. */
    void beginParameterChangeGesture(int index);
    void endParameterChangeGesture(int index);

    /** How parameter values are printed for hosts and in the saved state ("0.5", "1", "0.9"). */
    static juce::String formatParameterValue(float value);

    //==============================================================================
    // Options. Any thread, wait-free.
    void setBassBoost(int index);                 // an index of bassBoostSettings: 0 off, 1 +6 dB, 2 +9.5 dB, 3 +14 dB
    int getBassBoost() const noexcept { return idxBassBoost.load(std::memory_order_relaxed); }
    void setInputConfig(int index);               // 0 FuMa, 1 ambiX (any other value converts as FuMa)
    int getInputConfig() const noexcept { return idxInputConfig.load(std::memory_order_relaxed); }
    void setDefaultFilterType(int preset);        // built-in HRTF preset 0..2; requests an HRTF update
    int getDefaultFilterType() const noexcept { return idxDefaultFilterType.load(std::memory_order_relaxed); }
    void setHrirType(int type);                   // 0 built-in, 1 SOFA set; requests an HRTF update
    int getHrirType() const noexcept { return idxHrirType.load(std::memory_order_relaxed); }
    void setGuiIndex(int index) noexcept { idxGUI.store(index, std::memory_order_relaxed); }
    int getGuiIndex() const noexcept { return idxGUI.load(std::memory_order_relaxed); }
    int getSampleRateHz() const noexcept { return sampleRateHz.load(std::memory_order_relaxed); }

    //==============================================================================
    // SOFA files. Loading runs on the caller's thread (never the audio thread), prepares the
    // filters there too and hands them over whole; it changes neither the HRTF type nor the
    // request flags.
    /** Reads the file into a fresh set: 0 on success, -1 on failure (the built-in HRTF is
        then used whatever the HRTF type says). Remembers the path either way. */
    int loadSofa(const juce::String& path);
    void setSofaPath(const juce::String& path);
    juce::String getSofaPath() const;
    bool isSofaLoaded() const noexcept { return sofaLoaded.load(std::memory_order_acquire); }
    /** The rate the file declares. */
    int getSofaSampleRate() const noexcept { return sofaSampleRate.load(std::memory_order_relaxed); }
    /** The rate the set plays at: the host's, to which it is resampled when the file's differs. */
    int getSofaPlaybackRate() const noexcept { return sofaPlaybackRate.load(std::memory_order_relaxed); }
    /** Samples per response of the set as it plays, after any resampling. */
    int getSofaIrLength() const noexcept { return sofaIrLength.load(std::memory_order_relaxed); }
    /** Taps of the filters made from the set (whole partitions): how long its sound rings on. */
    int getSofaFilterTaps() const noexcept { return sofaFilterTaps.load(std::memory_order_relaxed); }
    /** Why the last load succeeded or failed, for words beyond the drop zone's (the CLI's). */
    SofaLoadResult getSofaLoadResult() const noexcept { return sofaLoadResult.load(std::memory_order_acquire); }
    /** The reader program that SOFA files are read with. */
    const SofaReaderProcess& getSofaReader() const noexcept { return sofaReader; }
    /** How SOFA sets become filters: the decoder design (default) or the five virtual
        loudspeakers. A loaded set is prepared again at once, on the caller's thread, and an
        HRTF update is requested. Never the audio thread. */
    void setSofaDecoder(SofaDecoder decoder);
    SofaDecoder getSofaDecoder() const noexcept { return sofaDecoder.load(std::memory_order_relaxed); }
    /** How the filters of the loaded set were made, and why the design was not used when it
        fell back to the loudspeakers (for the window's and the CLI's words). */
    SofaDecoding getSofaDecoding() const noexcept { return sofaDecoding.load(std::memory_order_acquire); }
    DesignStatus getSofaDesignStatus() const noexcept { return sofaDesignStatus.load(std::memory_order_acquire); }

    //==============================================================================
    // Head tracking over OSC. Off until an endpoint ("9000", or "address:port") is set; saved
    // in the state only while set. Any thread but the audio thread.
    OscHeadTracker::Status setOscEndpoint(const juce::String& endpoint);
    juce::String getOscEndpoint() const { return oscHeadTracker.getEndpoint(); }
    OscHeadTracker::Status getOscStatus() const noexcept { return oscHeadTracker.getStatus(); }
    int getOscIgnoredCount() const noexcept { return oscHeadTracker.getIgnoredCount(); }

    /** Sets Yaw, Pitch or Roll from a head tracker or a MIDI controller: the value is stored
        at once and the host hears of it later from the message thread. Wait-free, any thread. */
    void setParameterFromController(int index, float value) noexcept;

    //==============================================================================
    // Change flags: a writer raises, the one consumer takes (and clears) them.
    void markParametersChanged() noexcept { parametersChanged.store(true, std::memory_order_release); }
    void markHrtfDisplayPending() noexcept { hrtfDisplayPending.store(true, std::memory_order_release); }
    /** Asks the audio thread to rebuild its filters at the next block, and the window to
        re-choose its head model. */
    void requestHrtfUpdate() noexcept;
    bool takeParametersChanged() noexcept { return parametersChanged.exchange(false, std::memory_order_acq_rel); }
    bool takeHrtfDisplayPending() noexcept { return hrtfDisplayPending.exchange(false, std::memory_order_acq_rel); }
    bool isHrtfRebuildPending() const noexcept { return hrtfRebuildPending.load(std::memory_order_acquire); }

    //==============================================================================
    // Display values, written by the audio thread once per block and polled by the window.
    static constexpr int numMeters = 6;      // inputs 1-4, then output left, right
    static constexpr int scopeCapacity = ScopeCapture::capacity;
    float getMeterLevel(int meter) const noexcept;
    float getScopeSample(int ear, int index) const noexcept { return scope.sample(ear, index); }
    float getScopeMagnitude() const noexcept { return scope.magnitude(); }
    int getScopeLength() const noexcept { return scope.length(); }

    /** Sends the host the parameter changes that MIDI made on the audio thread. Called by
        the processor's own timer on the message thread. */
    void flushHostNotifications();

private:
    static BusesProperties defaultBuses();
    void timerCallback() override;
    void applyStateElement(const juce::XmlElement& element);
    void updateHrtf() noexcept;
    void prepareBuiltinTables(int rateHz);
    bool prepareSofaFilters(int rateHz);
    void applyMidiControllers(juce::MidiBuffer& midiMessages) noexcept;
    void applyHeadOrientation(const HeadOrientation& orientation) noexcept;
    void processChunk(float* const* channels, int numChannels, int numSamples) noexcept;
    void updateMeters(int firstMeter, int lastMeter, const float* const* channels, int firstChannel, int numSamples) noexcept;

    DefaultHrtfBuffer defaultHrtfBuffer;
    BinauralEngine engine { defaultHrtfBuffer.view() };
    std::atomic<int> idxGUI { 0 };
    InputFormatConverter inputFormat;
    std::array<std::array<float, maxBlockSamples>, numAmbiChannels> conversionBuffers {};
    BassBoost bassBoost;
    OutputGain outputGain;
    std::array<LevelMeter, numMeters> meters;
    ScopeCapture scope;
    int numProcessedInputs = 4;
    int numProcessedOutputs = 2;
    std::array<std::atomic<float>, numParameters> parameterValues {};
    std::atomic<bool> parametersChanged { true };
    std::atomic<bool> hrtfRebuildPending { false };
    std::atomic<bool> hrtfDisplayPending { false };
    std::atomic<int> idxBassBoost { 0 };
    std::atomic<int> sampleRateHz { 44100 };
    std::atomic<int> idxDefaultFilterType { 0 };
    std::atomic<int> idxHrirType { 0 };
    std::shared_ptr<const juce::String> sofaPath;   // swapped whole; never read by the audio thread
    std::atomic<bool> sofaLoaded { false };
    std::atomic<int> sofaSampleRate { 0 };
    std::atomic<int> sofaPlaybackRate { 0 };
    std::atomic<int> sofaIrLength { 0 };
    std::atomic<int> sofaFilterTaps { 0 };
    std::atomic<SofaLoadResult> sofaLoadResult { SofaLoadResult::cannotOpen };
    std::atomic<SofaDecoder> sofaDecoder { SofaDecoder::design };
    std::atomic<SofaDecoding> sofaDecoding { SofaDecoding::designed };
    std::atomic<DesignStatus> sofaDesignStatus { DesignStatus::designed };
    const SofaReaderProcess sofaReader;  // damaged files crash or hang that process, never the host
    FilterSetExchange sofaFilters;
    // The set as read from the file, kept so that a new host rate resamples from it rather than
    // from an earlier resampling. Loaders and prepareToPlay only; never the audio thread.
    std::mutex sofaOriginalLock;
    std::shared_ptr<const HrirSet> sofaOriginal;
    // Two sets of built-in tables: prepareToPlay fills the one the audio thread is not reading.
    std::array<BuiltinTablesAtRate, 2> builtinTables;
    std::atomic<int> activeBuiltinTables { 0 };
    std::atomic<int> idxInputConfig { InputFormatConverter::ambix };

    std::array<HostParameter*, numParameters> hostParameters {};   // owned by the base class
    std::atomic<std::uint32_t> pendingHostNotifications { 0 };     // one bit per parameter

    // Its receiver thread calls into the processor: it stops before the members above go.
    OscHeadTracker oscHeadTracker { [this](const HeadOrientation& o) { applyHeadOrientation(o); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumethAudioProcessor)
};
} // namespace vorlan
