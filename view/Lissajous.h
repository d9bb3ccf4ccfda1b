#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
class LumethAudioProcessor;

/** The goniometer: the output's first samples of the last block as a trace, side to the
    right and mid downwards, filled with a glow whose strength follows the level. */
class Lissajous final : public juce::Component
{
public:
    Lissajous(const LumethAudioProcessor& processor, int length);

    /** Sample pairs to draw; the editor passes the processor's scope length each tick. */
    void setLength(int newLength) noexcept { length = newLength; }

    void paint(juce::Graphics& g) override;

    /** The trace through the sample pairs in a component of the given size; pairs that map
        to a non-number are skipped. */
    static juce::Path buildTrace(const float* left, const float* right, int count, float width, float height);

private:
    const LumethAudioProcessor& processor;
    float level = 0.0f;
    int length;
};
} // namespace vorlan
