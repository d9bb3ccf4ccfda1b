/*
 * Runs the plug-in instance: construction sets the starting latency and a message-thread timer,
 * and prepareToPlay prepares each unit for the host rate. process splits a host block into chunks
 * of at most maxBlockSamples; processChunk runs each through bypass capture, input conversion,
 * input meters, linear then parametric rendering, bass boost, headphone EQ, gain, bypass fade,
 * output meters, clearing of unused outputs and the scope. The timer flushes host notifications,
 * frees what the audio thread released and updates the reported latency. Window SOFA requests run
 * through sofaRequests, and a restore marks the parameters changed.
 */
#include "LumethAudioProcessor.h"

#include <cmath>

namespace vorlan
{
namespace
{
// About 33 timer callbacks a second.
constexpr int hostNotificationIntervalMs = 30;
}

LumethAudioProcessor::BusesProperties LumethAudioProcessor::defaultBuses()
{
    // An instance starts with four inputs and four outputs, the last two silent.
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::ambisonic(1), true)
        .withOutput("Output", juce::AudioChannelSet::quadraphonic(), true);
}

LumethAudioProcessor::LumethAudioProcessor() : juce::AudioProcessor(defaultBuses())
{
    // Reported until prepareToPlay and the timer report the chosen rendering's latency.
    setLatencySamples(vorlan::latencySamples);
    setInputConfig(idxInputConfig.load(std::memory_order_relaxed));
    inputFormat.reset();

    // Without a message manager no timer runs, so host notifications, garbage collection and
    // latency updates wait for explicit calls.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer(hostNotificationIntervalMs);
}

LumethAudioProcessor::~LumethAudioProcessor()
{
    // Stopped first, so no callback touches members while they are destroyed.
    stopTimer();
}

const juce::String LumethAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void LumethAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // The HRTF flow goes first: it stores the rate that getSampleRateHz, the tail length and
    // measuredSetSource read.
    hrtf.prepare(static_cast<int>(sampleRate));
    engine.prepare(sampleRate);
    inputFormat.prepare(sampleRate);
    bassBoost.prepare(sampleRate);
    headphoneEqFlow.prepare(static_cast<int>(sampleRate));
    outputGain.prepare(sampleRate);
    bypass.prepare(sampleRate);
    parametric.prepareToPlay(sampleRate);
    // parametric.refresh asks for the measured set again, now at the new rate.
    parametric.refresh();
    updateReportedLatency();
}

void LumethAudioProcessor::updateReportedLatency()
{
    setLatencySamples(parametric.chosenLatencySamples());
}

void LumethAudioProcessor::reset()
{
    engine.reset();
    bassBoost.reset();
    headphoneEqFlow.reset();
    bypass.reset();
    parametric.reset();
}

bool LumethAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Exactly one input bus and one output bus.
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    // Four input channels in any of three layouts; the output is two or four channels.
    const bool inputIsFirstOrder = input == juce::AudioChannelSet::ambisonic(1)
                                || input == juce::AudioChannelSet::quadraphonic()
                                || input == juce::AudioChannelSet::discreteChannels(4);
    const bool outputIsBinaural = output == juce::AudioChannelSet::stereo()
                               || output == juce::AudioChannelSet::discreteChannels(2)
                               || output == juce::AudioChannelSet::quadraphonic()
                               || output == juce::AudioChannelSet::discreteChannels(4);
    return inputIsFirstOrder && outputIsBinaural;
}

double LumethAudioProcessor::getTailLengthSeconds() const
{
    const int eqTail = headphoneEqFlow.isEnabled() ? headphoneEqFlow.tailSamples() : 0;
    // 9600 taps of HRTF with the EQ off at 48000 Hz give 0.2 seconds.
    return static_cast<double>(hrtf.tailSamples() + eqTail) / static_cast<double>(getSampleRateHz());
}

void LumethAudioProcessor::timerCallback()
{
    flushHostNotifications();
    hrtf.collectGarbage();
    headphoneEqFlow.collectGarbage();
    parametric.collectGarbage();
    updateReportedLatency();
}

//==============================================================================
void LumethAudioProcessor::setBassBoost(int index)
{
    idxBassBoost.store(index, std::memory_order_relaxed);
    bassBoost.setChoice(index);
}

void LumethAudioProcessor::setInputConfig(int index)
{
    idxInputConfig.store(index, std::memory_order_relaxed);
    inputFormat.setFormat(index);
    // Marked so that the window and host learn of the new input format.
    markParametersChanged();
}

void LumethAudioProcessor::setRendering(Rendering rendering)
{
    parametric.setRendering(rendering);
    // The new latency is reported at once instead of at the next timer tick.
    updateReportedLatency();
    markParametersChanged();
}

bool LumethAudioProcessor::waitForRendering(int timeoutMs)
{
    const bool prepared = parametric.waitUntilPrepared(timeoutMs);
    updateReportedLatency();
    return prepared;
}

int LumethAudioProcessor::loadSofa(const juce::String& path)
{
    const int result = hrtf.loadSofa(path);
    // The parametric flow then prepares for the set just loaded.
    parametric.refresh();
    return result;
}

bool LumethAudioProcessor::useKeptSofaSet(const juce::String& keptText)
{
    const bool used = hrtf.useKeptSofaSet(keptText);
    parametric.refresh();
    return used;
}

OscHeadTracker::Status LumethAudioProcessor::setOscEndpoint(const juce::String& endpoint)
{
    const auto result = oscHeadTracker.setEndpoint(endpoint);
    markParametersChanged();
    return result;
}

void LumethAudioProcessor::applyHeadOrientation(const HeadOrientation& orientation) noexcept
{
    const auto apply = [this](int index, const std::optional<float>& degrees) {
        // Only the angles the message carries are applied, each converted from degrees to its
        // parameter's normalised value.
        if (degrees)
            parameters.setFromController(index, static_cast<float>(toNormalisedValue(index, *degrees)));
    };
    apply(yawIndex, orientation.yawDeg);
    apply(pitchIndex, orientation.pitchDeg);
    apply(rollIndex, orientation.rollDeg);
}

void LumethAudioProcessor::applyMidiControllers(juce::MidiBuffer& midiMessages) noexcept
{
    for (const auto event : midiMessages)
        if (const auto change = midiHeadControl.handle(event.data, event.numBytes))
            parameters.setFromController(change->parameterIndex, change->value);
    // Cleared because the plug-in produces no MIDI.
    midiMessages.clear();
}

//==============================================================================
void LumethAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    applyMidiControllers(midiMessages);
    process(buffer, false);
}

void LumethAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

void LumethAudioProcessor::process(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // Filter changes are taken before the block's settings are read.
    hrtf.applyPendingUpdate(engine);
    // Every setting is read once here: a setter on another thread only stored its value.
    blockTransform = parameters.fieldTransform();
    engine.setFieldTransform(blockTransform);
    outputGain.setGainDb(parameters.gainDb());

    const int numChannels = buffer.getNumChannels();
    const int totalSamples = buffer.getNumSamples();
    // Fewer than numAmbiChannels channels leave the block silent.
    if (numChannels < numAmbiChannels)
    {
        buffer.clear();  // not a layout this plug-in offers
        return;
    }

    // Longer host blocks run as consecutive chunks, so every sample is processed.
    constexpr int maxChannels = 8;
    std::array<float*, maxChannels> chunk {};
    const int usedChannels = std::min(numChannels, maxChannels);
    float* const* channels = buffer.getArrayOfWritePointers();
    // A block of 2.5 times maxBlockSamples runs as two full chunks and one half chunk; channels
    // past the eighth are left untouched.
    for (int start = 0; start < totalSamples; start += maxBlockSamples)
    {
        for (int c = 0; c < usedChannels; ++c)
            chunk[static_cast<std::size_t>(c)] = channels[c] + start;
        processChunk(chunk.data(), usedChannels, std::min(maxBlockSamples, totalSamples - start), bypassed);
    }
}

void LumethAudioProcessor::processChunk(float* const* channels, int numChannels, int numSamples, bool bypassed) noexcept
{
    // The bypass delay follows the parametric output latency, chunk by chunk.
    bypass.setDelaySamples(parametric.outputLatencySamples());
    bypass.captureInputs(channels, numSamples);

    std::array<float*, numAmbiChannels> converted {};
    for (std::size_t c = 0; c < numAmbiChannels; ++c)
        converted[c] = conversionBuffers[c].data();
    // Conversion writes into conversionBuffers, so channels still hold the raw input that the
    // meters and bypass capture read.
    inputFormat.process(channels, converted.data(), numSamples);

    // Limited to the host's input count.
    numProcessedInputs = std::min(numProcessedInputs, getTotalNumInputChannels());
    meters.measureInputs(channels, numProcessedInputs, numSamples);

    renderLinear(converted.data(), channels, numSamples);
    // The parametric renderer runs after the linear one, on the same output channels.
    parametric.process(converted.data(), channels, blockTransform, numSamples);

    bassBoost.process(channels, numProcessedOutputs, numSamples);
    headphoneEqFlow.process(channels, numSamples);  // the correction of the headphones the ears listen on
    outputGain.process(channels, numProcessedOutputs, numSamples);
    bypass.process(channels, bypassed, numSamples);
    meters.measureOutputs(channels, numProcessedInputs, numSamples);

    // Outputs beyond those processed are silenced; with a quadraphonic output, channels 2 and 3
    // are cleared.
    for (int c = numProcessedOutputs; c < std::min(getTotalNumOutputChannels(), numChannels); ++c)
        juce::FloatVectorOperations::clear(channels[c], numSamples);

    scope.process(channels, numChannels, numSamples);
}

void LumethAudioProcessor::renderLinear(const float* const* converted, float* const* channels, int numSamples) noexcept
{
    // The parametric flow is told how long the linear engine takes to sound again: its latency
    // plus its active filter length.
    const int warmUp = vorlan::latencySamples + engine.activePartitions() * partitionSize;
    const bool heard = parametric.startBlock(warmUp);
    // The parametric output plays alone: the engine rests, and starts afresh when it is wanted.
    if (heard && linearResting)
        engine.reset();
    linearResting = !heard;
    if (heard)
        engine.render(converted, channels, numProcessedInputs, numSamples);
    hrtf.releaseUnused(engine);  // a cross-fade may have ended the old filters' use
}

//==============================================================================
void LumethAudioProcessor::requestSofa(const juce::String& path)
{
    sofaRequests.add([this, path] {
        // The set is loaded before the type is set, so type 1 is chosen only once the load has
        // finished; an empty path returns to type 0.
        loadSofa(path);
        setHrirType(path.isEmpty() ? 0 : 1);
    });
}

void LumethAudioProcessor::requestSofaDecoder(SofaDecoder decoder)
{
    sofaRequests.add([this, decoder] { setSofaDecoder(decoder); });
}

//==============================================================================
void LumethAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    SavedState::write(*this, destData);
}

void LumethAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

RestoreResult LumethAudioProcessor::restoreState(const void* data, int sizeInBytes)
{
    auto result = SavedState::restore(*this, data, sizeInBytes);
    // Only a restore that read a state marks the parameters and schedules host notifications.
    if (result.isState)
    {
        markParametersChanged();
        // Hosts that only learn values from change messages (LV2) would otherwise keep
        // showing the values from before the restore.
        parameters.notifyHostOfAllLater();
    }
    // The lock lets the window read lastRestore while a host restores on another thread.
    const std::lock_guard<std::mutex> lock(lastRestoreLock);
    lastRestore = result;
    return result;
}

RestoreResult LumethAudioProcessor::getLastRestoreResult() const
{
    const std::lock_guard<std::mutex> lock(lastRestoreLock);
    return lastRestore;
}
} // namespace vorlan
