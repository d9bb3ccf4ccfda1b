#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
class LumethAudioProcessor;

/** What a restore did with a saved state: whether the block was a state at all, and which
    of its elements were applied and which were dropped (an element this version does not
    know, a value that is not a number, a SOFA or headphone EQ file that could not be loaded). */
struct RestoreResult
{
    bool isState = false;
    juce::StringArray applied;
    juce::StringArray dropped;
};

/** The processor's settings as the state block hosts save in their projects: written in a
    fixed order, read element by element in the document's order. */
namespace SavedState
{
/** Writes every setting of `processor` as a state block. */
void write(LumethAudioProcessor& processor, juce::MemoryBlock& destination);

/** Applies a state block to `processor`. A block that is not a state changes nothing. */
RestoreResult restore(LumethAudioProcessor& processor, const void* data, int sizeInBytes);
} // namespace SavedState
} // namespace vorlan
