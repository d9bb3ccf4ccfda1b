#include "SavedState.h"

#include "LumethAudioProcessor.h"
#include "EmbeddedHrirSet.h"
#include "StateBlock.h"

namespace vorlan::SavedState
{
namespace
{
// Order in which the parameters are written, and applied by the constructor.
constexpr ParameterIndex parameterOrder[] = { widthIndex, rollIndex, pitchIndex, yawIndex, gainIndex };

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

/** Applies one element; false when it is dropped. */
bool applyElement(LumethAudioProcessor& processor, const juce::XmlElement& element)
{
    const auto text = element.getAllSubText();
    const auto integer = [&text](int numChoices) { return clampToChoices(StateBlock::parseInteger(text), numChoices); };
    // A value that is not a number at all (nan) cannot be clamped: the setting keeps its value.
    const auto setNormalised = [&processor, &text](ParameterIndex index) {
        const auto value = StateBlock::parseDecimal(text);
        if (!std::isfinite(value))
            return false;
        processor.parameterModel().set(index, static_cast<float>(juce::jlimit(0.0, 1.0, value)));
        return true;
    };

    switch (StateBlock::keyForTag(element.getTagName()))
    {
        case StateBlock::Key::width: return setNormalised(widthIndex);
        case StateBlock::Key::rotX:  return setNormalised(rollIndex);
        case StateBlock::Key::rotY:  return setNormalised(pitchIndex);
        case StateBlock::Key::rotZ:  return setNormalised(yawIndex);
        case StateBlock::Key::gain:  return setNormalised(gainIndex);
        case StateBlock::Key::bassBoost:
            processor.setBassBoost(integer(numBassBoostChoices));
            processor.setInputConfig(0);  // saved states rely on this: the input format element comes later
            return true;
        case StateBlock::Key::sofaPath:    return processor.loadSofa(text) == 0 || text.isEmpty();
        case StateBlock::Key::hrirType:    processor.setHrirType(integer(numHrirTypes)); return true;
        case StateBlock::Key::inputConfig: processor.setInputConfig(integer(numInputConfigs)); return true;
        case StateBlock::Key::gui:
            processor.setGuiIndex(clampToChoices(StateBlock::truncateToInt(StateBlock::parseDecimal(text)), numViews));
            return true;
        case StateBlock::Key::defaultFilterType: processor.setDefaultFilterType(integer(numBuiltinPresets)); return true;
        case StateBlock::Key::oscEndpoint:
            return processor.setOscEndpoint(text) != OscHeadTracker::Status::badEndpoint;
        case StateBlock::Key::sofaSet: return processor.useKeptSofaSet(text);
        case StateBlock::Key::sofaDecoder: return text == StateBlock::loudspeakersText;  // applied before the walk
        case StateBlock::Key::headphoneEq:
        {
            const bool loaded = processor.headphoneEq().load(text).ok();
            processor.headphoneEq().setEnabled(element.getBoolAttribute(StateBlock::headphoneEqEnabledAttribute, true));
            return loaded;
        }
        case StateBlock::Key::headphoneEqData:
            return processor.headphoneEq().useKept(text, processor.headphoneEq().getLastLoadPath()).ok();
        case StateBlock::Key::rendering: return text == StateBlock::parametricText;  // applied after the walk
        case StateBlock::Key::unknown: return false;
    }
    return false;
}
} // namespace

void write(LumethAudioProcessor& processor, juce::MemoryBlock& destination)
{
    juce::XmlElement root(StateBlock::rootName);
    const auto addElement = [&root](const char* name, const juce::String& text) {
        root.createNewChildElement(name)->addTextElement(text);
    };
    for (const auto index : parameterOrder)
        addElement(parameterTable[index].stateElement, StateBlock::formatDecimal(processor.parameterModel().get(index)));
    addElement("idxBassBoost", juce::String(processor.getBassBoost()));
    addElement("SofaPresetName", processor.getSofaPath());
    addElement("idxHrirType", juce::String(processor.getHrirType()));
    addElement("idxInputConfig", juce::String(processor.getInputConfig()));
    addElement("idxGUI", juce::String(processor.getGuiIndex()));
    addElement("idxDefaultFilterType", juce::String(processor.getDefaultFilterType()));
    // Only while set, so that the block of an instance that never used OSC stays as it was.
    if (const auto endpoint = processor.getOscEndpoint(); endpoint.isNotEmpty())
        addElement(StateBlock::oscEndpointTag, endpoint);
    if (processor.getSofaDecoder() == SofaDecoder::loudspeakers)
        addElement(StateBlock::sofaDecoderTag, StateBlock::loudspeakersText);
    // The set itself, so that the project plays it where the file is missing or has changed.
    if (const auto kept = processor.getSofaSetToKeep(); kept.isNotEmpty())
        addElement(StateBlock::sofaSetTag, kept);
    if (const auto eq = processor.headphoneEq().getInfo())
    {
        auto* element = root.createNewChildElement(StateBlock::headphoneEqTag);
        element->setAttribute(StateBlock::headphoneEqEnabledAttribute, processor.headphoneEq().isEnabled() ? 1 : 0);
        element->addTextElement(eq->path);
        // The file itself, so that the project plays it where the file is missing or has changed.
        if (const auto kept = processor.headphoneEq().getKeptText(); kept.length() <= EmbeddedHrirSet::maxTextBytes)
            addElement(StateBlock::headphoneEqDataTag, kept);
    }
    // Only when chosen, so that the block of an instance rendering linearly stays as it was.
    if (processor.getRendering() == Rendering::parametric)
        addElement(StateBlock::renderingTag, StateBlock::parametricText);
    StateBlock::write(root, destination);
}

RestoreResult restore(LumethAudioProcessor& processor, const void* data, int sizeInBytes)
{
    RestoreResult result;
    // The XML parser reads past the end of malformed UTF-8 and can loop on it: such blocks
    // are refused before they reach it.
    if (!StateBlock::hasValidText(data, sizeInBytes))
        return result;
    const auto root = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (root == nullptr)
        return result;
    result.isState = true;
    // Chosen before the SOFA element loads the set, so that the set is prepared once. A state
    // without the element chose the design.
    bool loudspeakers = false;
    for (const auto* element : root->getChildIterator())
        if (StateBlock::keyForTag(element->getTagName()) == StateBlock::Key::sofaDecoder)
            loudspeakers = element->getAllSubText() == StateBlock::loudspeakersText;
    processor.setSofaDecoder(loudspeakers ? SofaDecoder::loudspeakers : SofaDecoder::design);
    for (const auto* element : root->getChildIterator())
        (applyElement(processor, *element) ? result.applied : result.dropped).add(element->getTagName());
    // Chosen once the set is in place, so that the parametric renderer is prepared for that set
    // alone; a block saved without the element renders linearly, as it did when saved.
    const auto* rendering = root->getChildByName(StateBlock::renderingTag);
    processor.setRendering(rendering != nullptr && rendering->getAllSubText() == StateBlock::parametricText ? Rendering::parametric
                                                                                                           : Rendering::linear);
    // A block saved without head tracking turns it off, as it was when the block was saved.
    if (root->getChildByName(StateBlock::oscEndpointTag) == nullptr)
        processor.setOscEndpoint({});
    // The project's own copy stood in for a file that could not be read.
    if (result.applied.contains(StateBlock::sofaSetTag) && processor.isSofaLoaded())
        result.dropped.removeString("SofaPresetName");
    if (result.applied.contains(StateBlock::headphoneEqDataTag))
        result.dropped.removeString(StateBlock::headphoneEqTag);
    // Likewise a block saved without a headphone EQ plays none.
    if (root->getChildByName(StateBlock::headphoneEqTag) == nullptr)
    {
        processor.headphoneEq().clear();
        processor.headphoneEq().setEnabled(true);
    }
    return result;
}
} // namespace vorlan::SavedState
