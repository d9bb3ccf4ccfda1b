#include "DragAndDrop.h"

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

DragAndDrop::DragAndDrop(LumethAudioProcessor* p) : processor(p)
{
    setName("dragAndDrop");
    updateText();
}

void DragAndDrop::updateText()
{
    if (processor == nullptr)
        return;
    if (auto text = hrtfStatusText(*processor))
        displayText = *text;
    repaint();
}

bool DragAndDrop::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The letter case must match, as the file is opened by this exact name.
    return files[0].endsWith(".sofa");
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
    processor->loadSofa(files[0]);
    processor->setHrirType(1);
    isDraggingOver = false;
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
    g.drawFittedText(displayText, getLocalBounds().reduced(textMargin, 0), juce::Justification::centredLeft,
                     maxTextLines, 0.0f);
}
} // namespace vorlan
