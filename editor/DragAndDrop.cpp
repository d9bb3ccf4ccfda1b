/*
 * Drop zone of the options panel. It judges only the first dragged path with kindOfDroppedFile and
 * draws a highlighted border while a drag hovers. A dropped file goes either to the headphone EQ
 * callback or to the processor as a SOFA request. Its text comes from hrtfStatusText and is
 * rebuilt by updateText at construction and after each SOFA request, so the zone shows the pending
 * state right after a drop.
 */
#include "DragAndDrop.h"

#include "DroppedFile.h"
#include "HrtfStatusText.h"
#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
namespace
{
const juce::Colour highlightColour { 0xf65ec5da };
constexpr float highlightThickness = 2.0f;
constexpr float textHeight = 14.0f;
constexpr int textMargin = 10;
constexpr int maxTextLines = 4;
} // namespace

DragAndDrop::DragAndDrop(LumethAudioProcessor* p, std::function<void(const juce::String&)> loadEq)
    : processor(p), loadHeadphoneEq(std::move(loadEq))
{
    setName("dragAndDrop");
    updateText();
}

void DragAndDrop::updateText()
{
    if (processor == nullptr)
        return;
    // When hrtfStatusText gives nothing (an HRTF type other than 0 or 1), the previous text stays,
    // but the zone still repaints.
    if (auto text = hrtfStatusText(*processor))
        displayText = *text;
    repaint();
}

bool DragAndDrop::isInterestedInFileDrag(const juce::StringArray& files)
{
    // An empty list gives an empty string from the StringArray, which kindOfDroppedFile classes as
    // none, so that drag is refused.
    return kindOfDroppedFile(files[0]) != DroppedFileKind::none;
}

void DragAndDrop::fileDragEnter(const juce::StringArray&, int, int)
{
    isDraggingOver = true;
    repaint();
}

void DragAndDrop::fileDragExit(const juce::StringArray&)
{
    isDraggingOver = false;
    repaint();
}

void DragAndDrop::filesDropped(const juce::StringArray& files, int, int)
{
    if (processor == nullptr)
        return;
    isDraggingOver = false;
    if (kindOfDroppedFile(files[0]) == DroppedFileKind::headphoneEq)
    {
        // The EQ path only needs a repaint to clear the highlight, since the HRTF text does not
        // change.
        loadHeadphoneEq(files[0]);
        repaint();
        return;
    }
    // Anything not recognised as an EQ file gets here as a SOFA file; updateText then shows the
    // pending request.
    processor->requestSofa(files[0]);
    updateText();
}

void DragAndDrop::paint(juce::Graphics& g)
{
    if (isDraggingOver)
    {
        g.setColour(highlightColour);
        g.drawRect(getLocalBounds().toFloat(), highlightThickness);
    }
    g.setColour(juce::Colours::whitesmoke);
    g.setFont(textHeight);
    // The text is kept within four lines, inset 10 px on each side.
    g.drawFittedText(displayText, getLocalBounds().reduced(textMargin, 0), juce::Justification::centredLeft,
                     maxTextLines, 0.0f);
}
} // namespace vorlan
