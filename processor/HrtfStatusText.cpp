/*
 * Builds the drop zone's text from the processor's HRTF type: type 0 names the default HRTF, type
 * 1 reports either the failed path or the loaded file's rate and filter length, and any other type
 * gives no text.
 */
#include "HrtfStatusText.h"

#include "LumethAudioProcessor.h"

namespace vorlan
{
std::optional<juce::String> hrtfStatusText(const LumethAudioProcessor& processor)
{
    const juce::String heading = "SOFA DRAG-AND-DROP ZONE\n\n";
    switch (processor.getHrirType())
    {
        case 0:
            return heading + "Using default HRTF\n\n" + "Drag-and-drop SOFA file here";
        case 1:
            if (!processor.isSofaLoaded())
                return heading + "Warning ! \n\n Could not load " + processor.getSofaPath() + "\n\n"
                     + "Using default HRTF instead\n\n";
            return heading + "SOFA loaded: " + processor.getSofaPath() + "\n\n"
                 + "Sampling freq: " + juce::String(processor.getSofaSampleRate()) + " Hz\n\n"
                 + "Filter size: " + juce::String(processor.getSofaIrLength()) + " samples"
                 + (processor.getSofaIrLength() > maxFilterTaps ? " (cut to 51200)" : "") + "\n\n";
        default:
            return std::nullopt;
    }
}
} // namespace vorlan
