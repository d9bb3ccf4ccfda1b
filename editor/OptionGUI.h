#pragma once

#include "DragAndDrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
class LumethAudioProcessor;

/** The options panel: input format, the OSC head-tracker port, bass boost, built-in HRTF
    preset, "Clear SOFA" and the SOFA drop zone. It keeps no settings of its own: every choice goes to the processor, and a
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
    juce::TextButton& getClearButton() noexcept { return textButtonClear; }
    DragAndDrop& getDropZone() noexcept { return dragAndDrop; }
    juce::TextEditor& getOscPortEditor() noexcept { return oscPortEditor; }
    juce::Label& getOscStatusLabel() noexcept { return oscStatusLabel; }
    juce::Label& getRestoreStatusLabel() noexcept { return restoreStatusLabel; }

private:
    void timerCallback() override { refreshFromProcessor(); }
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void setUpOscPortEditor();
    void applyOscEndpoint();
    void showOscStatus();
    void showRestoreStatus();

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
    juce::TextEditor oscPortEditor { "oscPortEditor" };
    juce::Label oscStatusLabel { "oscStatusLabel" };
    juce::Label restoreStatusLabel { "restoreStatusLabel" };
};
} // namespace vorlan
