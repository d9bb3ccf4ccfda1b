#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** A rotary knob dragged vertically. With the component property "endless" set, dragging
    past either end of the range continues from the other end instead of stopping, as a
    rotation does. */
class EndlessSlider final : public juce::Slider
{
public:
    static constexpr const char* endlessProperty = "endless";

    explicit EndlessSlider(const juce::String& name);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;

    /** The proportion 0..1 reached by a vertical drag, wrapped round for endless knobs. */
    static double dragProportion(double proportionAtMouseDown, float mouseDownY, float currentY, int fullDragPixels,
                                 bool endless) noexcept;

private:
    bool isEndless() const;

    double proportionAtMouseDown = 0.0;
};
} // namespace vorlan
