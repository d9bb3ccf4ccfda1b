/*
 * Vertical-drag rotary knob with an endless mode that replaces the framework's drag handling.
 * mouseDown records the value as a proportion of the range. Each mouseDrag recomputes the
 * proportion from that start point and the total vertical movement, so wrapping never accumulates
 * rounding from step to step.
 */
#include "EndlessSlider.h"

namespace vorlan
{
namespace
{
constexpr int fullDragPixels = 250;  // the framework's default drag extent
}

EndlessSlider::EndlessSlider(const juce::String& name) : juce::Slider(name)
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setMouseDragSensitivity(fullDragPixels);
}

bool EndlessSlider::isEndless() const
{
    return static_cast<bool>(getProperties()[endlessProperty]);
}

double EndlessSlider::dragProportion(double atMouseDown, float mouseDownY, float currentY, int pixels, bool endless) noexcept
{
    // Screen y grows downward, so an upward drag adds. Starting at 0.9 and moving up 50 px over
    // 250 gives 1.1. That wraps to 0.1, or clamps to 1.0 when the knob is not endless.
    double proportion = atMouseDown + static_cast<double>(mouseDownY - currentY) / pixels;
    if (!endless)
        return juce::jlimit(0.0, 1.0, proportion);
    while (proportion > 1.0)
        proportion -= 1.0;
    while (proportion < 0.0)
        proportion += 1.0;
    return proportion;
}

void EndlessSlider::mouseDown(const juce::MouseEvent& event)
{
    // Recorded before the base class handles the press, so it holds the value from before any
    // click jump.
    proportionAtMouseDown = valueToProportionOfLength(getValue());
    juce::Slider::mouseDown(event);
}

void EndlessSlider::mouseDrag(const juce::MouseEvent& event)
{
    // Disabled and ordinary knobs keep the framework's own drag behaviour.
    if (!isEndless() || !isEnabled())
    {
        juce::Slider::mouseDrag(event);
        return;
    }
    const double proportion = dragProportion(proportionAtMouseDown, event.mouseDownPosition.y, event.position.y,
                                             fullDragPixels, true);
    // Notifies synchronously, so listeners see every step of the drag.
    setValue(proportionOfLengthToValue(proportion), juce::sendNotificationSync);
}
} // namespace vorlan
