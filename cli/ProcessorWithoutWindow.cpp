#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
// The renderer links the processor without the editor layer, where the plug-in's window is
// made, so that it needs no display libraries; it renders offline and never asks for a window.
juce::AudioProcessorEditor* LumethAudioProcessor::createEditor()
{
    return nullptr;
}
} // namespace vorlan
