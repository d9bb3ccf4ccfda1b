/*
 * Paints a headphone EQ response. setResponse stores the response and fixes the level range; paint
 * then draws the grid, a label showing the top of the range and the curves. Frequency maps to x on
 * a logarithmic scale, and gain maps to y around a centred 0 dB line.
 */
#include "EqResponsePlot.h"

#include <cmath>

namespace vorlan
{
namespace
{
const juce::Colour background { 0xc0101214 };
const juce::Colour gridColour { 0x40f5f5f5 };
const juce::Colour leftColour { 0xffe8b84a };
const juce::Colour rightColour { 0xff5ec5da };
constexpr double rangeStepDb = 6.0;
constexpr float curveThickness = 1.5f;
constexpr double gridFrequenciesHz[] = { 100.0, 1000.0, 10000.0 };
} // namespace

EqResponsePlot::EqResponsePlot()
{
    setName("eqResponsePlot");
    setInterceptsMouseClicks(false, false);
}

// The range restarts at 12 dB and grows in 6 dB steps until every gain of both ears fits. A
// largest magnitude of 15.2 dB gives 18, while exactly 12 keeps 12.
void EqResponsePlot::setResponse(std::optional<EqResponse> response)
{
    shown = std::move(response);
    rangeDb = minimumRangeDb;
    if (shown)
        for (const auto& gains : shown->gainsDb)
            for (const float db : gains)
                while (std::fabs(db) > rangeDb)
                    rangeDb += rangeStepDb;
    repaint();
}

// Log-scale position between the response's lowest and highest frequencies, as a fraction of the
// width, so the geometric mean of the two ends lands at mid-width.
float EqResponsePlot::xFor(double frequencyHz) const
{
    const double position = std::log(frequencyHz / EqResponse::lowestFrequencyHz)
                          / std::log(EqResponse::highestFrequencyHz / EqResponse::lowestFrequencyHz);
    return static_cast<float>(position * getWidth());
}

float EqResponsePlot::yFor(double gainDb) const
{
    // 0 dB sits at mid-height, +rangeDb at the top and -rangeDb at the bottom. With a 12 dB range,
    // +6 dB is a quarter of the way down.
    return static_cast<float>((0.5 - gainDb / (2.0 * rangeDb)) * getHeight());
}

juce::Path EqResponsePlot::curve(int ear) const
{
    juce::Path path;
    const auto& frequencies = shown->frequenciesHz;
    const auto& gains = shown->gainsDb[static_cast<std::size_t>(ear)];
    // Needs a response to be set. Points stop at the shorter of the frequency and gain lists, and
    // an empty list gives an empty path.
    for (std::size_t i = 0; i < frequencies.size() && i < gains.size(); ++i)
    {
        const juce::Point<float> point(xFor(frequencies[i]), yFor(gains[i]));
        if (i == 0)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    return path;
}

void EqResponsePlot::paint(juce::Graphics& g)
{
    g.setColour(background);
    g.fillRect(getLocalBounds());
    g.setColour(gridColour);
    for (const double f : gridFrequenciesHz)
        g.drawVerticalLine(static_cast<int>(xFor(f)), 0.0f, static_cast<float>(getHeight()));
    g.drawHorizontalLine(static_cast<int>(yFor(0.0)), 0.0f, static_cast<float>(getWidth()));
    g.drawRect(getLocalBounds());
    g.setFont(9.0f);
    g.drawText("+" + juce::String(static_cast<int>(rangeDb)) + " dB", getLocalBounds().reduced(2, 1), juce::Justification::topLeft);
    if (!shown)
        return;

    const bool earsDiffer = shown->gainsDb[0] != shown->gainsDb[1];
    // The right ear is drawn first, and only when any of its gains differs from the left's, so the
    // left curve stays on top.
    if (earsDiffer)
    {
        g.setColour(rightColour);
        g.strokePath(curve(1), juce::PathStrokeType(curveThickness));
    }
    g.setColour(leftColour);
    g.strokePath(curve(0), juce::PathStrokeType(curveThickness));
}
} // namespace vorlan
