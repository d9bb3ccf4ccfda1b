#pragma once

#include "pipeline/EqResponse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace vorlan
{
/** A small plot of a headphone EQ's response: level in dB over a logarithmic frequency axis
    from 20 Hz to 20 kHz, the left ear in gold and, where it differs, the right ear in blue,
    with lines at 0 dB and at 100 Hz, 1 kHz and 10 kHz. The level range grows in 6 dB steps
    to hold the curve. Message thread. */
class EqResponsePlot final : public juce::Component
{
public:
    EqResponsePlot();

    /** The response to draw, or none for an empty plot. */
    void setResponse(std::optional<EqResponse> response);
    const std::optional<EqResponse>& getResponse() const noexcept { return shown; }

    /** The level range drawn, from -rangeDb to +rangeDb. */
    double getRangeDb() const noexcept { return rangeDb; }

    void paint(juce::Graphics& g) override;

private:
    juce::Path curve(int ear) const;
    float xFor(double frequencyHz) const;
    float yFor(double gainDb) const;

    std::optional<EqResponse> shown;
    double rangeDb = minimumRangeDb;

    static constexpr double minimumRangeDb = 12.0;
};
} // namespace vorlan
