/*
 * Draws a goniometer. paint copies up to scopeCapacity left/right sample pairs from the processor,
 * and buildTrace maps each pair to a point. The resulting path is stroked in gold, then filled
 * with a radial gradient whose centre alpha follows the scope magnitude.
 */
#include "Lissajous.h"

#include "processor/LumethAudioProcessor.h"

#include <cmath>

namespace vorlan
{
namespace
{
const juce::Colour gold { 0xffceb16f };
const juce::Colour blue { 0xf65ec5da };
constexpr float glowRadiusOffset = 30.0f;
} // namespace

Lissajous::Lissajous(const LumethAudioProcessor& p, int initialLength) : processor(p), length(initialLength)
{
    setName("lissajous");
}

juce::Path Lissajous::buildTrace(const float* left, const float* right, int count, float width, float height)
{
    const float cx = width * 0.5f;
    const float cy = height * 0.5f;
    juce::Path trace;
    bool started = false;
    for (int k = 0; k < count; ++k)
    {
        const double l = left[k], r = right[k];
        // Side (l - r) moves right and mid (l + r) moves down: in a 200 by 200 component, l = r =
        // 1 maps to (100, 200) and l = 1, r = -1 maps to (200, 100).
        const float x = static_cast<float>((l - r) * 0.5 * cx) + cx;
        const float y = cy + static_cast<float>((l + r) * 0.5 * cy);
        // Pairs containing NaN or infinity are skipped; the first finite pair starts the path.
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        if (!started)
            trace.startNewSubPath(x, y);
        else
            trace.lineTo(x, y);
        started = true;
    }
    return trace;
}

void Lissajous::paint(juce::Graphics& g)
{
    const float magnitude = processor.getScopeMagnitude();
    // A NaN magnitude reads as 0 and anything above 1 as 1, so the glow's centre alpha (level /
    // 10) never exceeds 0.1.
    level = std::isfinite(magnitude) ? std::min(magnitude, 1.0f) : 0.0f;

    // The clamp keeps the copy within the fixed arrays; a negative length gives an empty trace.
    const int count = juce::jlimit(0, LumethAudioProcessor::scopeCapacity, length);
    std::array<float, LumethAudioProcessor::scopeCapacity> left {}, right {};
    for (int k = 0; k < count; ++k)
    {
        left[static_cast<std::size_t>(k)] = processor.getScopeSample(0, k);
        right[static_cast<std::size_t>(k)] = processor.getScopeSample(1, k);
    }

    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    auto trace = buildTrace(left.data(), right.data(), count, width, height);

    g.setColour(gold.withAlpha(0.75f));
    g.strokePath(trace, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Closing the subpath lets the fill cover the area back to the first point. An empty path is
    // left as it is.
    if (!trace.isEmpty())
        trace.closeSubPath();
    const float cx = width * 0.5f, cy = height * 0.5f;
    // The gradient is radial: gold at the centre turns blue by about 42 px out, the length of the
    // 30 by 30 offset's diagonal.
    g.setGradientFill(juce::ColourGradient(gold.withAlpha(level / 10.0f), cx, cy, blue.withAlpha(0.9f),
                                           cx + glowRadiusOffset, cy + glowRadiusOffset, true));
    g.fillPath(trace);
}
} // namespace vorlan
