#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vorlan
{
class LumethAudioProcessor;

/** The words that tell the user which HRTF is in use: the built-in one, a loaded SOFA file
    with its rate and length, or a failed load. Empty for an HRTF type other than 0 or 1,
    where the previous text stays. */
std::optional<juce::String> hrtfStatusText(const LumethAudioProcessor& processor);
} // namespace vorlan
