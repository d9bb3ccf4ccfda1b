#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vorlan
{
/** The built-in demo: a pulsing broadband source that circles the listener counter-clockwise
    (front, left, back, right) on the horizontal plane, encoded as first-order ambiX. */
class DemoScene
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr double lengthSeconds = 12.0;
    static constexpr double secondsPerTurn = 6.0;

    /** Four channels W, Y, Z, X (ambiX, SN3D). Deterministic. */
    static juce::AudioBuffer<float> render();
};
} // namespace vorlan
