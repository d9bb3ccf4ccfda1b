#include "LumethAudioProcessor.h"

#include "HostParameter.h"
#include "StateBlock.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "hrtf/HrirResampler.h"

#include <cmath>

namespace vorlan
{
namespace
{
constexpr int hostNotificationIntervalMs = 30;

// Order in which the constructor applies the defaults and the saved state lists the parameters.
constexpr ParameterIndex defaultOrder[] = { widthIndex, rollIndex, pitchIndex, yawIndex, gainIndex };

// What the window offers, and so what a restored state is held to: a state edited by hand or
// damaged must not drive the output beyond +10 dB or select an option that does not exist.
constexpr int numBassBoostChoices = 4;
constexpr int numInputConfigs = 2;
constexpr int numHrirTypes = 2;
constexpr int numViews = 2;

int clampToChoices(int index, int numChoices)
{
    return juce::jlimit(0, numChoices - 1, index);
}
} // namespace

LumethAudioProcessor::BusesProperties LumethAudioProcessor::defaultBuses()
{
    // An instance starts with four inputs and four outputs, the last two silent.
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::ambisonic(1), true)
        .withOutput("Output", juce::AudioChannelSet::quadraphonic(), true);
}

LumethAudioProcessor::LumethAudioProcessor()
    : juce::AudioProcessor(defaultBuses()), sofaPath(std::make_shared<const juce::String>())
{
    setLatencySamples(vorlan::latencySamples);

    for (int i = 0; i < numParameters; ++i)
    {
        auto parameter = std::make_unique<HostParameter>(*this, i);
        hostParameters[static_cast<std::size_t>(i)] = parameter.get();
        addParameter(parameter.release());
    }
    for (const auto index : defaultOrder)
        setParameter(index, parameterTable[index].defaultValue);
    setInputConfig(idxInputConfig.load(std::memory_order_relaxed));
    inputFormat.reset();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer(hostNotificationIntervalMs);
}

LumethAudioProcessor::~LumethAudioProcessor()
{
    stopTimer();
}

const juce::String LumethAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void LumethAudioProcessor::prepareToPlay(double sampleRate, int)
{
    const int rateHz = static_cast<int>(sampleRate);
    prepareBuiltinTables(rateHz);
    sampleRateHz.store(rateHz, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        if (sofaOriginal != nullptr && getSofaPlaybackRate() != rateHz)
            prepareSofaFilters(rateHz);
    }
    setLatencySamples(vorlan::latencySamples);
    requestHrtfUpdate();
}

void LumethAudioProcessor::prepareBuiltinTables(int rateHz)
{
    const int active = activeBuiltinTables.load(std::memory_order_acquire);
    if (builtinTables[static_cast<std::size_t>(active)].sampleRateHz() == rateHz)
        return;
    const int spare = 1 - active;
    builtinTables[static_cast<std::size_t>(spare)].prepare(rateHz);
    activeBuiltinTables.store(spare, std::memory_order_release);
}

void LumethAudioProcessor::reset()
{
    engine.reset();
    bassBoost.reset();
}

bool LumethAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;

    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    const bool inputIsFirstOrder = input == juce::AudioChannelSet::ambisonic(1)
                                || input == juce::AudioChannelSet::quadraphonic()
                                || input == juce::AudioChannelSet::discreteChannels(4);
    const bool outputIsBinaural = output == juce::AudioChannelSet::stereo()
                               || output == juce::AudioChannelSet::discreteChannels(2)
                               || output == juce::AudioChannelSet::quadraphonic()
                               || output == juce::AudioChannelSet::discreteChannels(4);
    return inputIsFirstOrder && outputIsBinaural;
}

//==============================================================================
const juce::String LumethAudioProcessor::getParameterName(int index)
{
    return isParameterIndex(index) ? juce::String(parameterTable[index].name) : juce::String();
}

float LumethAudioProcessor::getParameter(int index)
{
    return isParameterIndex(index) ? parameterValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
}

const juce::String LumethAudioProcessor::getParameterText(int index)
{
    return isParameterIndex(index) ? formatParameterValue(getParameter(index)) : juce::String();
}

float LumethAudioProcessor::getParameterDefaultValue(int index)
{
    return isParameterIndex(index) ? parameterTable[index].defaultValue : 0.0f;
}

juce::String LumethAudioProcessor::formatParameterValue(float value)
{
    return juce::String(static_cast<double>(value));
}

void LumethAudioProcessor::setParameter(int index, float value)
{
    if (!isParameterIndex(index))
        return;

    parameterValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    switch (index)
    {
        // The renderer turns the sound field, which is the opposite way round from the head.
        case yawIndex:   engine.setYaw(static_cast<float>(-toTurns(yawIndex, value))); break;
        case widthIndex: engine.setWidth(value); break;
        case gainIndex:  outputGain.setGainDb(toDisplayValue(gainIndex, value)); break;
        case pitchIndex: engine.setPitch(static_cast<float>(toTurns(pitchIndex, value))); break;
        case rollIndex:  engine.setRoll(static_cast<float>(toTurns(rollIndex, value))); break;
        default: break;
    }
    markParametersChanged();
}

void LumethAudioProcessor::setParameterNotifyingHost(int index, float value)
{
    if (!isParameterIndex(index))
        return;
    hostParameters[static_cast<std::size_t>(index)]->setValueNotifyingHost(value);
}

void LumethAudioProcessor::beginParameterChangeGesture(int index)
{
    if (isParameterIndex(index))
        hostParameters[static_cast<std::size_t>(index)]->beginChangeGesture();
}

void LumethAudioProcessor::endParameterChangeGesture(int index)
{
    if (isParameterIndex(index))
        hostParameters[static_cast<std::size_t>(index)]->endChangeGesture();
}

void LumethAudioProcessor::timerCallback()
{
    flushHostNotifications();
    sofaFilters.collectGarbage();
}

void LumethAudioProcessor::flushHostNotifications()
{
    const auto pending = pendingHostNotifications.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; i < numParameters; ++i)
        if ((pending & (1u << i)) != 0)
            hostParameters[static_cast<std::size_t>(i)]->sendValueChangedMessageToListeners(getParameter(i));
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
    markParametersChanged();
}

void LumethAudioProcessor::setDefaultFilterType(int preset)
{
    idxDefaultFilterType.store(preset, std::memory_order_relaxed);
    requestHrtfUpdate();
}

void LumethAudioProcessor::setHrirType(int type)
{
    idxHrirType.store(type, std::memory_order_relaxed);
    requestHrtfUpdate();
}

void LumethAudioProcessor::requestHrtfUpdate() noexcept
{
    hrtfRebuildPending.store(true, std::memory_order_release);
    hrtfDisplayPending.store(true, std::memory_order_release);
}

float LumethAudioProcessor::getMeterLevel(int meter) const noexcept
{
    return juce::isPositiveAndBelow(meter, numMeters) ? meters[static_cast<std::size_t>(meter)].level() : 0.0f;
}

//==============================================================================
//==============================================================================
int LumethAudioProcessor::loadSofa(const juce::String& path)
{
    setSofaPath(path);
    HrirSet set;
    const SofaLoadResult result = sofaReader.load(path.toRawUTF8(), set);
    bool ok = result == SofaLoadResult::ok;
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        sofaOriginal = ok ? std::make_shared<const HrirSet>(std::move(set)) : nullptr;
        if (ok)
        {
            sofaSampleRate.store(sofaOriginal->sampleRate, std::memory_order_relaxed);
            ok = prepareSofaFilters(getSampleRateHz());
        }
    }
    sofaLoadResult.store(result, std::memory_order_release);
    sofaLoaded.store(ok, std::memory_order_release);
    sofaFilters.collectGarbage();
    return ok ? 0 : -1;
}

bool LumethAudioProcessor::prepareSofaFilters(int rateHz)
{
    const auto playable = resampleHrirSet(*sofaOriginal, rateHz);
    if (!playable)
        return false;
    sofaPlaybackRate.store(playable->sampleRate, std::memory_order_relaxed);
    sofaIrLength.store(playable->irLength, std::memory_order_relaxed);
    // The design and the transforms happen here, so that the audio thread only swaps.
    SofaFilters prepared = SofaFilterDesign::prepare(*playable, sofaOriginal->sampleRate, getSofaDecoder());
    sofaFilterTaps.store(prepared.filters->partitions() * partitionSize, std::memory_order_relaxed);
    sofaDecoding.store(prepared.decoding, std::memory_order_release);
    sofaDesignStatus.store(prepared.designStatus, std::memory_order_release);
    sofaFilters.publish(std::move(prepared.filters));
    return true;
}

void LumethAudioProcessor::setSofaDecoder(SofaDecoder decoder)
{
    if (sofaDecoder.exchange(decoder, std::memory_order_relaxed) == decoder)
        return;
    {
        const std::lock_guard<std::mutex> lock(sofaOriginalLock);
        if (sofaOriginal != nullptr)
            prepareSofaFilters(getSampleRateHz());
    }
    sofaFilters.collectGarbage();
    requestHrtfUpdate();
}

void LumethAudioProcessor::setSofaPath(const juce::String& path)
{
    std::atomic_store(&sofaPath, std::make_shared<const juce::String>(path));
}

juce::String LumethAudioProcessor::getSofaPath() const
{
    return *std::atomic_load(&sofaPath);
}

void LumethAudioProcessor::updateHrtf() noexcept
{
    // The built-in buffer follows the preset and rate even while a SOFA set is in use.
    const auto& tables = builtinTables[static_cast<std::size_t>(activeBuiltinTables.load(std::memory_order_acquire))];
    defaultHrtfBuffer.copyTable(tables.table(getDefaultFilterType()));
    const FilterSpectra* sofa = sofaFilters.acquireLatest(engine);
    if (getHrirType() == 1 && isSofaLoaded() && sofa != nullptr)
        engine.useFilters(*sofa);
    else
        engine.rebuildFilters(defaultHrtfBuffer.view());
}

void LumethAudioProcessor::applyMidiControllers(juce::MidiBuffer& midiMessages) noexcept
{
    for (const auto event : midiMessages)
    {
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;
        const int controller = event.data[1];
        const float value = static_cast<float>(event.data[2]) / 127.0f;
        for (int i = 0; i < numParameters; ++i)
        {
            if (parameterTable[i].midiController == controller)
                setParameterFromController(i, value);
        }
    }
    midiMessages.clear();
}

void LumethAudioProcessor::setParameterFromController(int index, float value) noexcept
{
    if (!isParameterIndex(index))
        return;
    setParameter(index, value);
    // The host hears of it from the message thread: its listeners may lock or allocate.
    pendingHostNotifications.fetch_or(1u << index, std::memory_order_acq_rel);
}

void LumethAudioProcessor::applyHeadOrientation(const HeadOrientation& orientation) noexcept
{
    const auto apply = [this](int index, const std::optional<float>& degrees) {
        if (degrees)
            setParameterFromController(index, static_cast<float>(toNormalisedValue(index, *degrees)));
    };
    apply(yawIndex, orientation.yawDeg);
    apply(pitchIndex, orientation.pitchDeg);
    apply(rollIndex, orientation.rollDeg);
}

OscHeadTracker::Status LumethAudioProcessor::setOscEndpoint(const juce::String& endpoint)
{
    const auto result = oscHeadTracker.setEndpoint(endpoint);
    markParametersChanged();
    return result;
}

void LumethAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    if (hrtfRebuildPending.exchange(false, std::memory_order_acq_rel))
        updateHrtf();
    applyMidiControllers(midiMessages);

    const int numChannels = buffer.getNumChannels();
    const int totalSamples = buffer.getNumSamples();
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
    for (int start = 0; start < totalSamples; start += maxBlockSamples)
    {
        for (int c = 0; c < usedChannels; ++c)
            chunk[static_cast<std::size_t>(c)] = channels[c] + start;
        processChunk(chunk.data(), usedChannels, std::min(maxBlockSamples, totalSamples - start));
    }
}

void LumethAudioProcessor::processChunk(float* const* channels, int numChannels, int numSamples) noexcept
{
    std::array<float*, numAmbiChannels> converted {};
    for (std::size_t c = 0; c < numAmbiChannels; ++c)
        converted[c] = conversionBuffers[c].data();
    inputFormat.process(channels, converted.data(), numSamples);

    numProcessedInputs = std::min(numProcessedInputs, getTotalNumInputChannels());
    updateMeters(0, numProcessedInputs, channels, 0, numSamples);

    engine.render(converted.data(), channels, numProcessedInputs, numSamples);
    sofaFilters.releaseUnused(engine);  // a cross-fade may have ended the old filters' use

    bassBoost.process(channels, numProcessedOutputs, numSamples);
    outputGain.process(channels, numProcessedOutputs, numSamples);
    updateMeters(numProcessedInputs, numMeters, channels, -numProcessedInputs, numSamples);

    for (int c = numProcessedOutputs; c < std::min(getTotalNumOutputChannels(), numChannels); ++c)
        juce::FloatVectorOperations::clear(channels[c], numSamples);

    scope.process(channels, numChannels, numSamples);
}

void LumethAudioProcessor::updateMeters(int firstMeter, int lastMeter, const float* const* channels, int channelOffset,
                                        int numSamples) noexcept
{
    for (int k = firstMeter; k < lastMeter; ++k)
        meters[static_cast<std::size_t>(k)].process(channels[k + channelOffset], numSamples);
}

void LumethAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The first inputs pass straight to the outputs; the extra outputs are silent.
    for (int c = numProcessedOutputs; c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, buffer.getNumSamples());
}

//==============================================================================
void LumethAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::XmlElement root(StateBlock::rootName);
    const auto addElement = [&root](const char* name, const juce::String& text) {
        root.createNewChildElement(name)->addTextElement(text);
    };
    for (const auto index : defaultOrder)
        addElement(parameterTable[index].stateElement, formatParameterValue(getParameter(index)));
    addElement("idxBassBoost", juce::String(getBassBoost()));
    addElement("SofaPresetName", getSofaPath());
    addElement("idxHrirType", juce::String(getHrirType()));
    addElement("idxInputConfig", juce::String(getInputConfig()));
    addElement("idxGUI", juce::String(getGuiIndex()));
    addElement("idxDefaultFilterType", juce::String(getDefaultFilterType()));
    // Only while set, so that the block of an instance that never used OSC stays as it was.
    if (const auto endpoint = getOscEndpoint(); endpoint.isNotEmpty())
        addElement(StateBlock::oscEndpointTag, endpoint);
    StateBlock::write(root, destData);
}

void LumethAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The XML parser reads past the end of malformed UTF-8 and can loop on it: such blocks
    // are refused before they reach it.
    if (!StateBlock::hasValidText(data, sizeInBytes))
        return;
    const auto root = getXmlFromBinary(data, sizeInBytes);
    if (root == nullptr)
        return;
    for (const auto* element : root->getChildIterator())
        applyStateElement(*element);
    // A block saved without head tracking turns it off, as it was when the block was saved.
    if (root->getChildByName(StateBlock::oscEndpointTag) == nullptr)
        setOscEndpoint({});
    markParametersChanged();
    // Hosts that only learn values from change messages (LV2) would otherwise keep showing
    // the values from before the restore.
    pendingHostNotifications.fetch_or((1u << numParameters) - 1, std::memory_order_acq_rel);
}

void LumethAudioProcessor::applyStateElement(const juce::XmlElement& element)
{
    const auto text = element.getAllSubText();
    const auto integer = [&text](int numChoices) { return clampToChoices(StateBlock::parseInteger(text), numChoices); };
    // A value that is not a number at all (nan) cannot be clamped: the setting keeps its value.
    const auto setNormalised = [this, &text](ParameterIndex index) {
        const auto value = StateBlock::parseDecimal(text);
        if (std::isfinite(value))
            setParameter(index, static_cast<float>(juce::jlimit(0.0, 1.0, value)));
    };

    switch (StateBlock::keyForTag(element.getTagName()))
    {
        case StateBlock::Key::width:       setNormalised(widthIndex); break;
        case StateBlock::Key::rotX:        setNormalised(rollIndex); break;
        case StateBlock::Key::rotY:        setNormalised(pitchIndex); break;
        case StateBlock::Key::rotZ:        setNormalised(yawIndex); break;
        case StateBlock::Key::gain:        setNormalised(gainIndex); break;
        case StateBlock::Key::bassBoost:
            setBassBoost(integer(numBassBoostChoices));
            setInputConfig(0);  // saved states rely on this: the input format element comes later
            break;
        case StateBlock::Key::sofaPath:    loadSofa(text); break;
        case StateBlock::Key::hrirType:    setHrirType(integer(numHrirTypes)); break;
        case StateBlock::Key::inputConfig: setInputConfig(integer(numInputConfigs)); break;
        case StateBlock::Key::gui:
            setGuiIndex(clampToChoices(StateBlock::truncateToInt(StateBlock::parseDecimal(text)), numViews));
            break;
        case StateBlock::Key::defaultFilterType: setDefaultFilterType(integer(numBuiltinPresets)); break;
        case StateBlock::Key::oscEndpoint: setOscEndpoint(text); break;
        case StateBlock::Key::unknown: break;
    }
}
} // namespace vorlan
