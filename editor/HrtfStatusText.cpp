/*
 * Builds the drop zone's text from the processor's HRTF state. A pending SOFA request wins over
 * everything. Then HRTF type 0 names the built-in set, and type 1 either explains a failed load
 * through whyNotLoaded or lists the loaded set's path, rate, filter length and notes. Any other
 * type gives no text, so the caller keeps what it showed. Every text starts with the same heading.
 */
#include "HrtfStatusText.h"

#include "hrtf/SofaReader.h"
#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
namespace
{
// On the rate's own line: the zone shows at most four lines.
juce::String resamplingNote(const LumethAudioProcessor& processor)
{
    const int playbackRate = processor.getSofaPlaybackRate();
    // Equal rates add nothing; a 44100 Hz set played at 48000 Hz adds ", resampled to 48000 Hz".
    if (playbackRate == processor.getSofaSampleRate())
        return {};
    return ", resampled to " + juce::String(playbackRate) + " Hz";
}

// The reader's code in the window's words: short, for a user who dropped a file.
juce::String whyNotLoaded(SofaLoadResult result)
{
    // Maps each reader result to one short sentence for the zone; ok gives an empty string.
    switch (result)
    {
        case SofaLoadResult::cannotOpen:           return "The file is missing or not a SOFA file";
        case SofaLoadResult::missingDimensions:    return "It holds no measurements";
        case SofaLoadResult::notSofa:              return "It is not a SOFA file";
        case SofaLoadResult::wrongConvention:      return "It holds no head-related impulse responses";
        case SofaLoadResult::badSamplingRate:      return "Its sampling rate cannot be read";
        case SofaLoadResult::badImpulseResponses:  return "Its impulse responses cannot be read";
        case SofaLoadResult::badPositions:         return "Its source positions cannot be read";
        case SofaLoadResult::unknownPositionType:  return "Its source positions use an unknown coordinate system";
        case SofaLoadResult::unknownPositionUnits: return "Its source positions are in unknown units";
        case SofaLoadResult::badDelays:            return "Its delays cannot be read";
        case SofaLoadResult::tooLarge:             return "It is too large";
        case SofaLoadResult::outOfMemory:          return "There is not enough memory to read it";
        case SofaLoadResult::readerMissing:        return "The SOFA reader program is missing";
        case SofaLoadResult::readerFailed:
        case SofaLoadResult::readerTimedOut:       return "The file is damaged";
        case SofaLoadResult::malformedAnswer:      return "The SOFA reader program failed";
        case SofaLoadResult::ok:                   break;
    }
    return {};
}
} // namespace

std::optional<juce::String> hrtfStatusText(const LumethAudioProcessor& processor)
{
    const juce::String heading = "SOFA DRAG-AND-DROP ZONE\n\n";
    // Checked before the HRTF type, so a drop shows the preparing text at once, even while an
    // older set is still loaded.
    if (processor.isSofaRequestPending())
        return heading + "Preparing the SOFA set...\n\n";
    switch (processor.getHrirType())
    {
        case 0:
            return heading + "Using default HRTF\n\n" + "Drag-and-drop SOFA file here";
        case 1:
            // A type-1 set that did not load is reported with its path and the reader's reason,
            // and the built-in HRTF is named as what plays instead.
            if (!processor.isSofaLoaded())
                return heading + "Warning ! \n\n Could not load " + processor.getSofaPath() + "\n "
                     + whyNotLoaded(processor.getSofaLoadResult()) + "\n\n" + "Using default HRTF instead\n\n";
            // The source label tells a set read from its file apart from one restored from the
            // project. Each note after the length is appended only when it applies: a length over
            // maxFilterTaps, a design that fell back to five virtual loudspeakers, or a set too
            // large to store in the project.
            return heading + (processor.isSofaSetFromProject() ? "SOFA kept in the project (file missing or changed): "
                                                                : "SOFA loaded: ")
                 + processor.getSofaPath() + "\n\n"
                 + "Sampling freq: " + juce::String(processor.getSofaSampleRate()) + " Hz"
                 + resamplingNote(processor) + "\n\n"
                 + "Filter size: " + juce::String(processor.getSofaIrLength()) + " samples"
                 + (processor.getSofaIrLength() > maxFilterTaps ? " (cut to 51200)" : "")
                 + (processor.getSofaDecoding() == SofaDecoding::designFellBack
                        ? ", too sparse for the design: five virtual loudspeakers" : "")
                 + (processor.isSofaSetTooLargeToKeep() ? ", too large to keep in the project: only its path is saved" : "")
                 + "\n\n";
        // An empty optional tells the caller to keep its previous text.
        default:
            return std::nullopt;
    }
}
} // namespace vorlan
