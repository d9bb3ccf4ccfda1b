#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
class LumethAudioProcessor;

/** The words the options panel shows for the headphone EQ: the file in use, and one line
    about it: a refused file and why, a filter the host rate cannot play, gains that would
    clip a full-scale sine, or what the file holds. */
struct HeadphoneEqStatusText
{
    juce::String fileName;   // "none" without an EQ
    juce::String message;
    bool isWarning = false;

    static HeadphoneEqStatusText of(const LumethAudioProcessor& processor);
};
} // namespace vorlan
