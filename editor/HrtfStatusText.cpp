#include "HrtfStatusText.h"

#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
namespace
{
// On the rate's own line: the zone shows at most four lines.
juce::String resamplingNote(const LumethAudioProcessor& processor)
{
    const int playbackRate = processor.getSofaPlaybackRate();
    if (playbackRate == processor.getSofaSampleRate())
        return {};
    return ", resampled to " + juce::String(playbackRate) + " Hz";
}
} // namespace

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
            return heading + (processor.isSofaSetFromProject() ? "SOFA kept in the project (file missing or changed): "
                                                                : "SOFA loaded: ")
                 + processor.getSofaPath() + "\n\n"
                 + "Sampling freq: " + juce::String(processor.getSofaSampleRate()) + " Hz"
                 + resamplingNote(processor) + "\n\n"
                 + "Filter size: " + juce::String(processor.getSofaIrLength()) + " samples"
                 + (processor.getSofaIrLength() > maxFilterTaps ? " (cut to 51200)" : "")
                 + (processor.isSofaSetTooLargeToKeep() ? ", too large to keep in the project: only its path is saved" : "")
                 + "\n\n";
        default:
            return std::nullopt;
    }
}
} // namespace vorlan
