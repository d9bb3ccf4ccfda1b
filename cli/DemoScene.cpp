#include "DemoScene.h"

#include <cmath>
#include <random>

namespace vorlan
{
namespace
{
constexpr float sourceLevel = 0.25f;
constexpr double pulsesPerSecond = 4.0;

// Pink-ish noise: white noise through a three-pole filter, so the source is broadband
// without the hiss of white noise.
class PinkNoise
{
public:
    float next()
    {
        const float white = distribution(generator);
        b0 = 0.99765f * b0 + white * 0.0990460f;
        b1 = 0.96300f * b1 + white * 0.2965164f;
        b2 = 0.57000f * b2 + white * 1.0526913f;
        return (b0 + b1 + b2 + white * 0.1848f) * 0.2f;
    }

private:
    std::mt19937 generator { 2024u };
    std::uniform_real_distribution<float> distribution { -1.0f, 1.0f };
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};
} // namespace

juce::AudioBuffer<float> DemoScene::render()
{
    const int numSamples = static_cast<int>(sampleRate * lengthSeconds);
    juce::AudioBuffer<float> scene(4, numSamples);
    PinkNoise noise;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double azimuth = juce::MathConstants<double>::twoPi * t / secondsPerTurn;
        // Short pulses make the direction easy to follow; the raised cosine avoids clicks.
        const double pulse = 0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * pulsesPerSecond * t);
        const float s = sourceLevel * static_cast<float>(pulse) * noise.next();
        scene.setSample(0, i, s);
        scene.setSample(1, i, s * static_cast<float>(std::sin(azimuth)));
        scene.setSample(2, i, 0.0f);
        scene.setSample(3, i, s * static_cast<float>(std::cos(azimuth)));
    }
    return scene;
}
} // namespace vorlan
