/*
 * Turns the processor's headphone EQ state into the options panel's file name and one status line.
 * `of` picks the first case that applies, in this order: a refused last load, no EQ, an EQ the
 * host rate cannot play, a copy kept in the project, gains that would clip a full-scale sine, and
 * otherwise a summary of the file. The refusal, unplayable and clipping cases set isWarning.
 * `reason` turns a load error into a short phrase, prefixed with the line number for errors found
 * in a text line.
 */
#include "HeadphoneEqStatusText.h"

#include "processor/LumethAudioProcessor.h"

namespace vorlan
{
namespace
{
juce::String reason(const EqLoadStatus& status)
{
    // Built for every error, though only the errors tied to a text line use it.
    const auto onLine = "line " + juce::String(status.line) + ": ";
    switch (status.error)
    {
        case EqLoadError::cannotRead:            return "cannot be read";
        case EqLoadError::tooLarge:              return "too large for an EQ file";
        case EqLoadError::notText:               return "not a WAV or text file";
        case EqLoadError::notAnEqLine:           return onLine + "not a Preamp or Filter line";
        case EqLoadError::unknownFilterType:     return onLine + "unknown filter type";
        case EqLoadError::missingField:          return onLine + "a field is missing";
        case EqLoadError::badNumber:             return onLine + "a value is not a number";
        case EqLoadError::nonPositiveQ:          return onLine + "Q must be above 0";
        case EqLoadError::nonPositiveFrequency:  return onLine + "Fc must be above 0 Hz";
        case EqLoadError::frequencyAboveNyquist: return onLine + "Fc above half the sample rate";
        case EqLoadError::gainOutOfRange:        return onLine + "gain beyond " + juce::String(maxEqGainDb, 0) + " dB";
        case EqLoadError::tooManyFilters:        return onLine + "over " + juce::String(maxEqFilters) + " filters";
        case EqLoadError::noEq:                  return "no Preamp or Filter line";
        case EqLoadError::unreadableAudio:       return "a WAV file that cannot be decoded";
        case EqLoadError::tooManyChannels:       return "more than two channels";
        case EqLoadError::emptyAudio:            return "an empty WAV file";
        case EqLoadError::tooLong:               return "longer than " + juce::String(maxEqImpulseTaps) + " samples";
        case EqLoadError::cannotResample:        return "cannot be resampled to this rate";
        case EqLoadError::unreadableKeptCopy:    return "the project's copy is damaged";
        // No error gives an empty phrase.
        case EqLoadError::none:                  break;
    }
    return {};
}

juce::String contents(const HeadphoneEqInfo& info)
{
    // Anything not parametric is described as an impulse response. One channel reads Mono and any
    // other count reads Stereo; one filter is singular, so 3 filters with a -6 dB preamp read "3
    // filters, preamp -6.0 dB".
    if (info.kind == HeadphoneEqInfo::Kind::parametric)
        return juce::String(info.numFilters) + (info.numFilters == 1 ? " filter" : " filters") + ", preamp "
             + juce::String(info.preampDb, 1) + " dB";
    return juce::String(info.numChannels == 1 ? "Mono" : "Stereo") + " response, " + juce::String(info.taps) + " taps at "
         + juce::String(info.fileRateHz) + " Hz";
}

juce::String signedDb(double db)
{
    // Zero and above get a plus sign: 3 gives "+3.0 dB" and -1.5 gives "-1.5 dB".
    return (db >= 0.0 ? "+" : "") + juce::String(db, 1) + " dB";
}
} // namespace

HeadphoneEqStatusText HeadphoneEqStatusText::of(const LumethAudioProcessor& processor)
{
    const auto& eq = processor.headphoneEq();
    const auto info = eq.getInfo();
    HeadphoneEqStatusText text;
    // Names the EQ in use, so a refused drop still shows the file that keeps playing, while the
    // message names the refused file.
    text.fileName = info != nullptr ? juce::File(info->path).getFileName() : juce::String("none");

    // Checked first, so a refused load hides every other state of the EQ in use.
    if (const auto last = eq.getLastLoadStatus(); !last.ok())
        text = { text.fileName, "Refused " + juce::File(eq.getLastLoadPath()).getFileName() + ": " + reason(last), true };
    else if (info == nullptr)
        text.message = "Drop an EQ file here, or Load";
    else if (!info->playable.ok())
        text = { text.fileName, "Not playing at " + juce::String(processor.getSampleRateHz()) + " Hz: " + reason(info->playable), true };
    else if (eq.isFromProject())
        text.message = contents(*info) + ", kept in the project (file missing or changed)";
    else if (info->response.clipsFullScaleSine())
        text = { text.fileName, "Gains reach " + signedDb(info->response.peakGainDb) + " at "
                                    + juce::String(juce::roundToInt(info->response.peakFrequencyHz)) + " Hz: a full-scale sine would clip",
                 true };
    else
        text.message = contents(*info);
    return text;
}
} // namespace vorlan
