#pragma once

#include "engine/BinauralEngine.h"
#include "pipeline/BassBoost.h"
#include "pipeline/BypassCrossfade.h"
#include "pipeline/InputFormatConverter.h"
#include "pipeline/MeterBank.h"
#include "pipeline/OutputGain.h"
#include "pipeline/ScopeCapture.h"
#include "HeadphoneEqFlow.h"
#include "HrtfFlow.h"
#include "MidiHeadControl.h"
#include "OscHeadTracker.h"
#include "ParametricFlow.h"
#include "ParameterModel.h"
#include "SavedState.h"
#include "SofaLoadQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace vorlan
{
/** The plug-in instance, the glue between the host and the units that do the work: the
    parameter model, MIDI and OSC control of the rotations, the HRTF flow, the parametric flow,
    the block pipeline (the input format converter, the linear renderer and the parametric one
    with the cross-fade between them, the bass boost, the headphone EQ, the output gain, the
    bypass fade, the meters and the scope) run in order, the display values the window polls, and
    the saved state. Its window is made by the editor layer (createEditor is defined there).

    Threads: processBlock and processBlockBypassed run on the audio thread and never wait,
    allocate or lock; they read every setting once per block. Parameter and option setters
    may run on any thread and only store; HRTF changes only raise a request that the audio
    thread carries out at its next block. */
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
        blocks, the bass boost's and headphone EQ's filter states, the bypass delay), so that nothing from before
        a transport jump plays after it. Wait-free; never concurrent with processBlock. */
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    /** The inputs delayed by the reported latency, faded in from the processed sound. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    /** How long the filters in use ring on: their length at the host rate, and a headphone
        EQ impulse response's. */
    double getTailLengthSeconds() const override;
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

    /** setStateInformation, saying what it restored and what it dropped. */
    RestoreResult restoreState(const void* data, int sizeInBytes);
    /** What the last restore from a host or restoreState did. Any thread but the audio thread. */
    RestoreResult getLastRestoreResult() const;

    //==============================================================================
    /** The five host parameters: Yaw, Width, Gain, Pitch, Roll. */
    ParameterModel& parameterModel() noexcept { return parameters; }
    const ParameterModel& parameterModel() const noexcept { return parameters; }

    //==============================================================================
    // Options. Any thread, wait-free.
    void setBassBoost(int index);                 // an index of bassBoostSettings: 0 off, 1 +6 dB, 2 +9.5 dB, 3 +14 dB
    int getBassBoost() const noexcept { return idxBassBoost.load(std::memory_order_relaxed); }
    void setInputConfig(int index);               // 0 FuMa, 1 ambiX (any other value converts as FuMa)
    int getInputConfig() const noexcept { return idxInputConfig.load(std::memory_order_relaxed); }
    void setDefaultFilterType(int preset) { hrtf.setDefaultFilterType(preset); parametric.refresh(); }
    int getDefaultFilterType() const noexcept { return hrtf.getDefaultFilterType(); }
    void setHrirType(int type) { hrtf.setHrirType(type); parametric.refresh(); }
    int getHrirType() const noexcept { return hrtf.getHrirType(); }
    void setGuiIndex(int index) noexcept { idxGUI.store(index, std::memory_order_relaxed); }
    int getGuiIndex() const noexcept { return idxGUI.load(std::memory_order_relaxed); }
    int getSampleRateHz() const noexcept { return hrtf.getSampleRateHz(); }

    //==============================================================================
    // SOFA files (see HrtfFlow). Loading runs on the caller's thread, never the audio thread;
    // the window's requests run on a thread of their own instead, in order, so it never waits.
    void requestSofa(const juce::String& path);        // loads and plays it; empty: back to the built-in HRTF
    void requestSofaDecoder(SofaDecoder decoder);
    bool isSofaRequestPending() const noexcept { return sofaRequests.isBusy(); }
    int loadSofa(const juce::String& path);
    void setSofaPath(const juce::String& path) { hrtf.setSofaPath(path); }
    juce::String getSofaPath() const { return hrtf.getSofaPath(); }
    bool isSofaLoaded() const noexcept { return hrtf.isSofaLoaded(); }
    int getSofaSampleRate() const noexcept { return hrtf.getSofaSampleRate(); }
    int getSofaPlaybackRate() const noexcept { return hrtf.getSofaPlaybackRate(); }
    int getSofaIrLength() const noexcept { return hrtf.getSofaIrLength(); }
    SofaLoadResult getSofaLoadResult() const noexcept { return hrtf.getSofaLoadResult(); }
    const SofaReaderProcess& getSofaReader() const noexcept { return hrtf.getSofaReader(); }
    juce::String getSofaSetToKeep() const { return hrtf.getSofaSetToKeep(); }
    bool isSofaSetTooLargeToKeep() const noexcept { return hrtf.isSofaSetTooLargeToKeep(); }
    bool useKeptSofaSet(const juce::String& keptText);
    bool isSofaSetFromProject() const noexcept { return hrtf.isSofaSetFromProject(); }
    int getSofaFilterTaps() const noexcept { return hrtf.getSofaFilterTaps(); }
    int getBuiltinFilterTaps() const noexcept { return hrtf.getBuiltinFilterTaps(); }
    void setSofaDecoder(SofaDecoder decoder) { hrtf.setSofaDecoder(decoder); }
    SofaDecoder getSofaDecoder() const noexcept { return hrtf.getSofaDecoder(); }
    SofaDecoding getSofaDecoding() const noexcept { return hrtf.getSofaDecoding(); }
    DesignStatus getSofaDesignStatus() const noexcept { return hrtf.getSofaDesignStatus(); }

    //==============================================================================
    /** Linear or parametric rendering (see ParametricFlow); saved in the state only while
        parametric. A change fades between the two and tells the host the new latency. Any
        thread but the audio thread. */
    void setRendering(Rendering rendering);
    Rendering getRendering() const noexcept { return parametric.getRendering(); }
    /** Waits until the parametric renderer for the set in use is ready and reports its latency,
        for programs that render offline; false after timeoutMs. Not the audio thread. */
    bool waitForRendering(int timeoutMs);
    /** Whether the last preparation for the set in use gave a renderer that plays. */
    bool hasParametricRenderer() const noexcept { return parametric.isReady(); }
    /** The latency the output was heading to at the last block, and whether it had got there
        (no fade under way). Any thread. */
    int getRenderingLatencySamples() const noexcept { return parametric.outputLatencySamples(); }
    bool isRenderingSettled() const noexcept { return parametric.isSettled(); }

    //==============================================================================
    /** The headphone EQ (see HeadphoneEqFlow): loading runs on the caller's thread, never the
        audio thread; saved in the state only while an EQ is in use. */
    HeadphoneEqFlow& headphoneEq() noexcept { return headphoneEqFlow; }
    const HeadphoneEqFlow& headphoneEq() const noexcept { return headphoneEqFlow; }

    //==============================================================================
    // Head tracking over OSC. Off until an endpoint ("9000", or "address:port") is set; saved
    // in the state only while set. Any thread but the audio thread.
    OscHeadTracker::Status setOscEndpoint(const juce::String& endpoint);
    juce::String getOscEndpoint() const { return oscHeadTracker.getEndpoint(); }
    OscHeadTracker::Status getOscStatus() const noexcept { return oscHeadTracker.getStatus(); }
    int getOscIgnoredCount() const noexcept { return oscHeadTracker.getIgnoredCount(); }

    //==============================================================================
    // Change flags: a writer raises, the one consumer takes (and clears) them.
    void markParametersChanged() noexcept { parameters.markChanged(); }
    void markHrtfDisplayPending() noexcept { hrtf.markDisplayPending(); }
    void requestHrtfUpdate() noexcept { hrtf.requestUpdate(); }
    bool takeParametersChanged() noexcept { return parameters.takeChanged(); }
    bool takeHrtfDisplayPending() noexcept { return hrtf.takeDisplayPending(); }
    bool isHrtfRebuildPending() const noexcept { return hrtf.isRebuildPending(); }

    //==============================================================================
    // Display values, written by the audio thread once per block and polled by the window.
    static constexpr int numMeters = MeterBank::numMeters;
    static constexpr int scopeCapacity = ScopeCapture::capacity;
    float getMeterLevel(int meter) const noexcept { return meters.level(meter); }
    float getScopeSample(int ear, int index) const noexcept { return scope.sample(ear, index); }
    float getScopeMagnitude() const noexcept { return scope.magnitude(); }
    int getScopeLength() const noexcept { return scope.length(); }

    /** Sends the host the parameter changes that MIDI and OSC made. Called by the
        processor's own timer on the message thread. */
    void flushHostNotifications() { parameters.flushHostNotifications(); }

private:
    static BusesProperties defaultBuses();
    void timerCallback() override;
    void process(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void applyMidiControllers(juce::MidiBuffer& midiMessages) noexcept;
    void applyHeadOrientation(const HeadOrientation& orientation) noexcept;
    void processChunk(float* const* channels, int numChannels, int numSamples, bool bypassed) noexcept;
    /** The linear engine's block into channels, unless the parametric output plays alone. */
    void renderLinear(const float* const* converted, float* const* channels, int numSamples) noexcept;
    /** Tells the host the latency of the chosen rendering. The message thread's timer calls it
        too, for a renderer made ready on the parametric flow's own thread. Not the audio thread. */
    void updateReportedLatency();

    ParameterModel parameters { *this };
    HrtfFlow hrtf;
    BinauralEngine engine { hrtf.initialFilters() };
    // Its preparing thread asks the HRTF flow for the set: it stops before the flow goes.
    ParametricFlow parametric { [this] { return hrtf.measuredSetSource(); } };
    FieldTransform blockTransform;  // the block's rotation and width, read once per block
    bool linearResting = false;     // the engine skipped a block: its audio in flight is stale
    std::atomic<int> idxGUI { 0 };
    InputFormatConverter inputFormat;
    std::array<std::array<float, maxBlockSamples>, numAmbiChannels> conversionBuffers {};
    BassBoost bassBoost;
    HeadphoneEqFlow headphoneEqFlow;
    OutputGain outputGain;
    BypassCrossfade bypass;
    MeterBank meters;
    ScopeCapture scope;
    MidiHeadControl midiHeadControl;
    int numProcessedInputs = 4;
    int numProcessedOutputs = 2;
    std::atomic<int> idxBassBoost { 0 };
    std::atomic<int> idxInputConfig { InputFormatConverter::ambix };

    mutable std::mutex lastRestoreLock;  // host and message threads only
    RestoreResult lastRestore;

    // Its requests call into the processor: they end before the members above go.
    SofaLoadQueue sofaRequests;

    // Its receiver thread calls into the processor: it stops before the members above go.
    OscHeadTracker oscHeadTracker { [this](const HeadOrientation& o) { applyHeadOrientation(o); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumethAudioProcessor)
};
} // namespace vorlan
