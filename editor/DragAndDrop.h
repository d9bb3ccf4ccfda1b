#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vorlan
{
class LumethAudioProcessor;

/** The options panel's drop zone for SOFA and headphone EQ files, told apart by their
    content, and the text that says which HRTF is in use. Message thread. */
class DragAndDrop final : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    /** `loadHeadphoneEq` takes the path of a dropped file that is not a SOFA file. */
    DragAndDrop(LumethAudioProcessor* processor, std::function<void(const juce::String&)> loadHeadphoneEq);

    /** Rebuilds the status text from the processor and repaints. */
    void updateText();

    const juce::String& getDisplayText() const noexcept { return displayText; }
    bool isHighlighted() const noexcept { return isDraggingOver; }

    void paint(juce::Graphics& g) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    LumethAudioProcessor* processor;
    std::function<void(const juce::String&)> loadHeadphoneEq;
    juce::String displayText;
    bool isDraggingOver = false;
};
} // namespace vorlan
