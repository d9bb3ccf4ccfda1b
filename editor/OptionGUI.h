#pragma once

#include "DragAndDrop.h"
#include "view/EqResponsePlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vorlan
{
class LumethAudioProcessor;
struct HeadphoneEqInfo;

/** The options panel: input format, the OSC head-tracker port, bass boost, built-in HRTF
    preset, linear or parametric rendering, "Clear SOFA", the headphone EQ (its switch, a file chooser, its file's name, a plot
    of its response and a line about it) and the drop zone for SOFA and EQ files. It keeps no settings of its own: every choice goes to the processor, and a
    250 ms tick shows the processor's values. Message thread. */
class OptionGUI final : public juce::Component,
                        private juce::Timer,
                        private juce::ComboBox::Listener,
                        private juce::Button::Listener
{
public:
    static constexpr int panelWidth = 520;
    static constexpr int panelHeight = 273;

    explicit OptionGUI(LumethAudioProcessor* processor);
    ~OptionGUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The 250 ms refresh: combo boxes and drop-zone text follow the processor. */
    void refreshFromProcessor();

    juce::ComboBox& getInputConfigBox() noexcept { return inputConfigBox; }
    juce::ComboBox& getBassBoostBox() noexcept { return bassBoostBox; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::ComboBox& getSofaDecoderBox() noexcept { return sofaDecoderBox; }
    juce::ComboBox& getRenderingBox() noexcept { return renderingBox; }
    juce::TextButton& getClearButton() noexcept { return textButtonClear; }
    DragAndDrop& getDropZone() noexcept { return dragAndDrop; }
    juce::TextEditor& getOscPortEditor() noexcept { return oscPortEditor; }
    juce::Label& getOscStatusLabel() noexcept { return oscStatusLabel; }
    juce::Label& getRestoreStatusLabel() noexcept { return restoreStatusLabel; }
    juce::ToggleButton& getHeadphoneEqSwitch() noexcept { return headphoneEqSwitch; }
    juce::TextButton& getHeadphoneEqLoadButton() noexcept { return headphoneEqLoadButton; }
    juce::TextButton& getHeadphoneEqClearButton() noexcept { return headphoneEqClearButton; }
    juce::Label& getHeadphoneEqNameLabel() noexcept { return headphoneEqNameLabel; }
    juce::Label& getHeadphoneEqStatusLabel() noexcept { return headphoneEqStatusLabel; }
    EqResponsePlot& getHeadphoneEqPlot() noexcept { return headphoneEqPlot; }

    /** Loads a headphone EQ file as the file chooser and the drop zone do: switched on if it
        loads, the EQ in use kept if it is refused. */
    void loadHeadphoneEq(const juce::String& path);

private:
    void timerCallback() override { refreshFromProcessor(); }
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void setUpOscPortEditor();
    void applyOscEndpoint();
    void showOscStatus();
    void showRestoreStatus();
    void setUpHeadphoneEq();
    void showHeadphoneEq();
    void chooseHeadphoneEqFile();

    LumethAudioProcessor* processor;
    DragAndDrop dragAndDrop;
    juce::ComboBox inputConfigBox { "presetList" };
    juce::Label label_InputConfig { "label_InputConfig", "Input" };
    juce::Label label_BassBoost { "label_BassBoost", "Bass Boost" };
    juce::ComboBox bassBoostBox { "presetList" };
    juce::TextButton textButtonClear { "textButtonClear" };
    juce::ComboBox presetBox { "presetList" };
    juce::Label label_FilterType { "label_FilterType", "Default HRTF" };
    juce::Label label_OscPort { "label_OscPort", "OSC" };
    juce::ComboBox sofaDecoderBox { "sofaDecoderBox" };
    juce::Label label_SofaDecoder { "label_SofaDecoder", "SOFA via" };
    juce::ComboBox renderingBox { "renderingBox" };
    juce::Label label_Rendering { "label_Rendering", "Rendering" };
    juce::TextEditor oscPortEditor { "oscPortEditor" };
    juce::Label oscStatusLabel { "oscStatusLabel" };
    juce::Label restoreStatusLabel { "restoreStatusLabel" };
    juce::Label label_HeadphoneEq { "label_HeadphoneEq", "Headphone EQ" };
    juce::ToggleButton headphoneEqSwitch { "On" };
    juce::TextButton headphoneEqLoadButton { "Load" };
    juce::TextButton headphoneEqClearButton { "Clear" };
    juce::Label headphoneEqNameLabel { "headphoneEqNameLabel" };
    EqResponsePlot headphoneEqPlot;
    juce::Label headphoneEqStatusLabel { "headphoneEqStatusLabel" };
    std::unique_ptr<juce::FileChooser> headphoneEqChooser;
    std::shared_ptr<const HeadphoneEqInfo> plottedEq;  // held, so that a new EQ never takes its address
};
} // namespace vorlan
