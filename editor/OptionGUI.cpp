/*
 * Builds the options panel and keeps it in step with the processor. Each control writes straight
 * to the processor when the user changes it. refreshFromProcessor, run once in the constructor and
 * then every 250 ms by the timer, reads the processor's values back into the controls without
 * sending notifications, so a refresh never writes anything back. The Load button's file chooser
 * and the drop zone both call loadHeadphoneEq, which loads the file, switches the EQ on if it
 * loaded, and redraws the EQ section through showHeadphoneEq. The handlers that touch the
 * processor check its pointer for null first; showOscStatus and showRestoreStatus do not, and they
 * are called only after such a check.
 */
#include "OptionGUI.h"

#include "HeadphoneEqStatusText.h"
#include "hrtf/BuiltinHrtfBank.h"
#include "pipeline/BassBoostSettings.h"
#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
namespace
{
const juce::Colour panelShade { 0xb5000000 };
const juce::Colour labelText { 0xfffcfcfc };
const juce::Colour warningText { 0xffff8060 };
constexpr float labelFontHeight = 15.0f;
constexpr float statusFontHeight = 12.0f;
constexpr int refreshIntervalMs = 250;

// Gives a box its read-only look and fills it in list order. Item index i is therefore the value i
// that comboBoxChanged sends and refreshFromProcessor selects.
void setUpComboBox(juce::ComboBox& box, const juce::StringArray& items, juce::ComboBox::Listener& listener)
{
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable("(no choices)");
    // Item IDs start at 1: an ID of 0 means nothing is selected.
    box.addItemList(items, 1);
    box.addListener(&listener);
}

// Turns the tracker status into the status line, with the endpoint inserted as the processor
// reports it. The off status yields an empty string, so the label goes blank rather than showing a
// warning.
juce::String describeOscStatus(OscHeadTracker::Status status, const juce::String& endpoint)
{
    switch (status)
    {
        case OscHeadTracker::Status::listening: return "Head tracker on " + endpoint;
        case OscHeadTracker::Status::portInUse: return "Port " + endpoint + " is in use";
        case OscHeadTracker::Status::badEndpoint: return "Enter a port, or address:port";
        case OscHeadTracker::Status::off: break;
    }
    return {};
}

// Common style for the panel's labels: fixed, non-editable text in the light label colour. Callers
// change the font, justification or colour afterwards where a label needs it.
void setUpLabel(juce::Label& label, juce::Justification justification)
{
    label.setFont(juce::Font(labelFontHeight, juce::Font::plain));
    label.setJustificationType(justification);
    label.setEditable(false, false, false);
    label.setColour(juce::Label::textColourId, labelText);
    label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}
} // namespace

// The drop zone gets a callback to loadHeadphoneEq, so an EQ file dropped there takes the same
// path as one picked with Load.
OptionGUI::OptionGUI(LumethAudioProcessor* p) : processor(p), dragAndDrop(p, [this](const juce::String& path) { loadHeadphoneEq(path); })
{
    addAndMakeVisible(dragAndDrop);
    // Index 0 is FuMa and index 1 is ambiX, which are the values setInputConfig receives.
    setUpComboBox(inputConfigBox, { "FuMa", "ambiX" }, *this);
    addAndMakeVisible(inputConfigBox);
    setUpLabel(label_InputConfig, juce::Justification::centredLeft);
    addAndMakeVisible(label_InputConfig);
    setUpLabel(label_OscPort, juce::Justification::centredLeft);
    addAndMakeVisible(label_OscPort);
    setUpOscPortEditor();
    setUpLabel(oscStatusLabel, juce::Justification::centredRight);
    oscStatusLabel.setFont(juce::Font(statusFontHeight, juce::Font::plain));
    addAndMakeVisible(oscStatusLabel);
    setUpLabel(restoreStatusLabel, juce::Justification::topRight);
    restoreStatusLabel.setFont(juce::Font(statusFontHeight, juce::Font::plain));
    restoreStatusLabel.setMinimumHorizontalScale(1.0f);
    restoreStatusLabel.setColour(juce::Label::textColourId, warningText);
    addAndMakeVisible(restoreStatusLabel);
    setUpLabel(label_BassBoost, juce::Justification::centred);
    addAndMakeVisible(label_BassBoost);
    // One item per bassBoostSettings entry, in table order, so the table index is the value passed
    // to setBassBoost.
    juce::StringArray bassBoostLabels;
    for (const auto& setting : bassBoostSettings)
        bassBoostLabels.add(setting.label);
    setUpComboBox(bassBoostBox, bassBoostLabels, *this);
    addAndMakeVisible(bassBoostBox);

    textButtonClear.setButtonText("Clear SOFA");
    // 15 sets all four connected-edge flags, so the button is drawn with square corners on every
    // side.
    textButtonClear.setConnectedEdges(15);
    textButtonClear.setColour(juce::TextButton::buttonColourId, juce::Colours::black);
    textButtonClear.setColour(juce::TextButton::buttonOnColourId, juce::Colours::black);
    textButtonClear.setColour(juce::TextButton::textColourOffId, labelText);
    textButtonClear.setColour(juce::TextButton::textColourOnId, labelText);
    textButtonClear.addListener(this);
    addAndMakeVisible(textButtonClear);

    // Preset labels come from the built-in HRTF bank in index order, and the selected index goes
    // to setDefaultFilterType.
    juce::StringArray presets;
    for (int i = 0; i < numBuiltinPresets; ++i)
        presets.add(builtinPresetLabel(i));
    setUpComboBox(presetBox, presets, *this);
    addAndMakeVisible(presetBox);
    setUpLabel(label_FilterType, juce::Justification::centredLeft);
    addAndMakeVisible(label_FilterType);

    // How a dropped SOFA set becomes filters; projects saved before the design may want the
    // loudspeakers they were made with.
    setUpComboBox(sofaDecoderBox, { "Design", "Speakers" }, *this);
    addAndMakeVisible(sofaDecoderBox);
    setUpLabel(label_SofaDecoder, juce::Justification::centredRight);
    addAndMakeVisible(label_SofaDecoder);

    // Linear first-order decoding, or the parametric rendering at the measured set's resolution.
    setUpComboBox(renderingBox, { "Linear", "Parametric" }, *this);
    addAndMakeVisible(renderingBox);
    setUpLabel(label_Rendering, juce::Justification::centredRight);
    addAndMakeVisible(label_Rendering);

    setUpHeadphoneEq();

    // setSize triggers resized, which places the controls that were added above.
    setSize(panelWidth, panelHeight);
    // The first refresh runs before the timer starts, so the panel opens showing the processor's
    // values instead of empty boxes.
    refreshFromProcessor();
    startTimer(refreshIntervalMs);
}

void OptionGUI::setUpOscPortEditor()
{
    // Dressed like the combo boxes beside it: black, outlined in white smoke.
    oscPortEditor.setFont(juce::Font(labelFontHeight - 2.0f, juce::Font::plain));
    oscPortEditor.setJustification(juce::Justification::centredLeft);
    oscPortEditor.setInputRestrictions(21, "0123456789.:");
    oscPortEditor.setTextToShowWhenEmpty("off", juce::Colours::grey);
    oscPortEditor.setIndents(3, 2);
    oscPortEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::black);
    oscPortEditor.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    oscPortEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::whitesmoke);
    // Both Return and losing focus commit the text. applyOscEndpoint ignores a commit that matches
    // the current endpoint, so when both fire, only one change is made.
    oscPortEditor.onReturnKey = [this] { applyOscEndpoint(); };
    oscPortEditor.onFocusLost = [this] { applyOscEndpoint(); };
    addAndMakeVisible(oscPortEditor);
}

void OptionGUI::setUpHeadphoneEq()
{
    setUpLabel(label_HeadphoneEq, juce::Justification::centredLeft);
    addAndMakeVisible(label_HeadphoneEq);
    headphoneEqSwitch.setColour(juce::ToggleButton::textColourId, labelText);
    headphoneEqSwitch.setColour(juce::ToggleButton::tickColourId, labelText);
    // Writes straight to the EQ. showHeadphoneEq later resets the switch from isEnabled, so by the
    // next tick at the latest the switch shows what the EQ reports.
    headphoneEqSwitch.onClick = [this] {
        if (processor != nullptr)
            processor->headphoneEq().setEnabled(headphoneEqSwitch.getToggleState());
    };
    addAndMakeVisible(headphoneEqSwitch);
    for (auto* button : { &headphoneEqLoadButton, &headphoneEqClearButton })
    {
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::black);
        button->setColour(juce::TextButton::textColourOffId, labelText);
        addAndMakeVisible(*button);
    }
    headphoneEqLoadButton.onClick = [this] { chooseHeadphoneEqFile(); };
    // The section is redrawn at once after clearing, rather than waiting for the next tick.
    headphoneEqClearButton.onClick = [this] {
        if (processor != nullptr)
            processor->headphoneEq().clear();
        showHeadphoneEq();
    };
    setUpLabel(headphoneEqNameLabel, juce::Justification::centredLeft);
    headphoneEqNameLabel.setFont(juce::Font(statusFontHeight, juce::Font::plain));
    addAndMakeVisible(headphoneEqNameLabel);
    addAndMakeVisible(headphoneEqPlot);
    setUpLabel(headphoneEqStatusLabel, juce::Justification::topLeft);
    headphoneEqStatusLabel.setFont(juce::Font(statusFontHeight - 1.0f, juce::Font::plain));
    headphoneEqStatusLabel.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(headphoneEqStatusLabel);
}

void OptionGUI::chooseHeadphoneEqFile()
{
    // Kept as a member because launchAsync returns at once and the chooser must outlive its
    // dialog. Launching again replaces the previous chooser.
    headphoneEqChooser = std::make_unique<juce::FileChooser>("Headphone EQ: a parametric EQ text file or a WAV impulse response",
                                                             juce::File(), "*.txt;*.wav;*");
    headphoneEqChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [this](const juce::FileChooser& chooser) {
                                        // A cancelled dialog gives an empty File, and then nothing
                                        // is loaded.
                                        if (chooser.getResult() != juce::File())
                                            loadHeadphoneEq(chooser.getResult().getFullPathName());
                                    });
}

void OptionGUI::loadHeadphoneEq(const juce::String& path)
{
    if (processor == nullptr)
        return;
    // A failed load leaves the enabled state as it was. In both cases the section is redrawn, so
    // its status line reports the outcome.
    if (processor->headphoneEq().load(path).ok())
        processor->headphoneEq().setEnabled(true);
    showHeadphoneEq();
}

void OptionGUI::showHeadphoneEq()
{
    if (processor == nullptr)
        return;
    // The name, message and warning flag all come from one status object, so the lines agree with
    // each other.
    const auto text = HeadphoneEqStatusText::of(*processor);
    headphoneEqNameLabel.setText(text.fileName, juce::dontSendNotification);
    headphoneEqStatusLabel.setText(text.message, juce::dontSendNotification);
    headphoneEqStatusLabel.setColour(juce::Label::textColourId, text.isWarning ? warningText : labelText);
    headphoneEqSwitch.setToggleState(processor->headphoneEq().isEnabled(), juce::dontSendNotification);
    // The curve is set again only when another EQ (or another rate's design) is in use.
    const auto info = processor->headphoneEq().getInfo();
    if (info != plottedEq)
    {
        plottedEq = info;
        // When there is no EQ, or its playable status is not ok, the plot gets nullopt and shows
        // no curve.
        headphoneEqPlot.setResponse(info != nullptr && info->playable.ok() ? std::optional<EqResponse>(info->response) : std::nullopt);
    }
}

OptionGUI::~OptionGUI()
{
    // Stopped first, so no tick reaches refreshFromProcessor while the members are being
    // destroyed.
    stopTimer();
}

void OptionGUI::resized()
{
    // Fixed pixel layout for the 520 x 273 panel. The drop zone covers the whole panel, and the
    // controls added after it sit above it.
    dragAndDrop.setBounds(0, 0, 520, 273);
    inputConfigBox.setBounds(426, 72, 68, 19);
    label_InputConfig.setBounds(382, 69, 51, 24);
    label_BassBoost.setBounds(351, 41, 74, 24);
    bassBoostBox.setBounds(426, 44, 68, 19);
    textButtonClear.setBounds(233, 243, 69, 18);
    presetBox.setBounds(388, 16, 106, 19);
    label_FilterType.setBounds(300, 13, 89, 24);
    label_OscPort.setBounds(382, 97, 44, 24);
    oscPortEditor.setBounds(426, 100, 68, 19);
    oscStatusLabel.setBounds(300, 121, 194, 18);
    // Beside "Clear SOFA": how a dropped set becomes filters.
    label_SofaDecoder.setBounds(96, 241, 62, 22);
    sofaDecoderBox.setBounds(160, 243, 68, 18);
    label_Rendering.setBounds(96, 219, 62, 22);
    renderingBox.setBounds(160, 221, 68, 18);
    restoreStatusLabel.setBounds(300, 139, 194, 30);
    label_HeadphoneEq.setBounds(304, 170, 96, 20);
    headphoneEqSwitch.setBounds(400, 170, 46, 20);
    headphoneEqLoadButton.setBounds(448, 171, 46, 18);
    headphoneEqNameLabel.setBounds(304, 191, 146, 16);
    headphoneEqClearButton.setBounds(452, 191, 42, 16);
    headphoneEqPlot.setBounds(308, 209, 186, 34);
    headphoneEqStatusLabel.setBounds(304, 244, 194, 28);
}

void OptionGUI::paint(juce::Graphics& g)
{
    g.setColour(panelShade);
    // Fills the fixed panel size set in the constructor.
    g.fillRect(0, 0, panelWidth, panelHeight);
}

void OptionGUI::refreshFromProcessor()
{
    if (processor == nullptr)
        return;
    // An index outside a box's list selects nothing and leaves the box empty.
    inputConfigBox.setSelectedItemIndex(processor->getInputConfig(), juce::dontSendNotification);
    bassBoostBox.setSelectedItemIndex(processor->getBassBoost(), juce::dontSendNotification);
    presetBox.setSelectedItemIndex(processor->getDefaultFilterType(), juce::dontSendNotification);
    // Loudspeakers and parametric map to index 1, and any other value maps to 0. comboBoxChanged
    // maps the indexes back the same way.
    sofaDecoderBox.setSelectedItemIndex(processor->getSofaDecoder() == SofaDecoder::loudspeakers ? 1 : 0,
                                        juce::dontSendNotification);
    renderingBox.setSelectedItemIndex(processor->getRendering() == Rendering::parametric ? 1 : 0, juce::dontSendNotification);
    // Skipped while the editor has focus, so the 250 ms tick never overwrites text the user is
    // typing.
    if (!oscPortEditor.hasKeyboardFocus(true))
        oscPortEditor.setText(processor->getOscEndpoint(), juce::dontSendNotification);
    showOscStatus();
    showRestoreStatus();
    showHeadphoneEq();
    dragAndDrop.updateText();
}

void OptionGUI::applyOscEndpoint()
{
    // Leading or trailing spaces alone do not count as a change.
    if (processor == nullptr || oscPortEditor.getText().trim() == processor->getOscEndpoint())
        return;
    processor->setOscEndpoint(oscPortEditor.getText());
    // Shows the new status at once instead of waiting for the next tick.
    showOscStatus();
}

void OptionGUI::showOscStatus()
{
    // Every status except listening, off included, uses the warning colour. Off has empty text, so
    // nothing is shown for it.
    const auto status = processor->getOscStatus();
    oscStatusLabel.setText(describeOscStatus(status, processor->getOscEndpoint()), juce::dontSendNotification);
    oscStatusLabel.setColour(juce::Label::textColourId,
                             status == OscHeadTracker::Status::listening ? labelText : warningText);
}

void OptionGUI::showRestoreStatus()
{
    // The SOFA file's fate is the drop zone's to tell.
    auto dropped = processor->getLastRestoreResult().dropped;
    // The case-insensitive removal leaves the other dropped setting names. These are joined after
    // the warning text, and an empty list blanks the label.
    dropped.removeString("SofaPresetName", true);
    restoreStatusLabel.setText(dropped.isEmpty() ? juce::String()
                                                 : "Saved settings not applied: " + dropped.joinIntoString(", "),
                               juce::dontSendNotification);
}

void OptionGUI::comboBoxChanged(juce::ComboBox* box)
{
    if (processor == nullptr)
        return;
    // The selected index goes to the processor unchanged, matching the order used to fill each
    // box. The two enum boxes map index 1 to their second choice and anything else to their first.
    // The refresh uses no notifications, so only user changes arrive here.
    const int index = box->getSelectedItemIndex();
    if (box == &inputConfigBox)
        processor->setInputConfig(index);
    else if (box == &bassBoostBox)
        processor->setBassBoost(index);
    else if (box == &presetBox)
        processor->setDefaultFilterType(index);
    else if (box == &sofaDecoderBox)
        processor->requestSofaDecoder(index == 1 ? SofaDecoder::loudspeakers : SofaDecoder::design);
    else if (box == &renderingBox)
        processor->setRendering(index == 1 ? Rendering::parametric : Rendering::linear);
}

void OptionGUI::buttonClicked(juce::Button* button)
{
    if (button != &textButtonClear || processor == nullptr)
        return;
    // Sends an empty SOFA request, which is what the Clear SOFA button does. The drop-zone text is
    // updated immediately.
    processor->requestSofa({});
    dragAndDrop.updateText();
}
} // namespace vorlan
