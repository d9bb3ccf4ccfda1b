#pragma once

#include "processor/LumethAudioProcessor.h"

#include <array>
#include <optional>
#include <vector>

namespace vorlan
{
/** Parameter movement over time from a CSV file, for rendering what the plug-in would play
    under the same host automation.

    The header names the columns: "time" (seconds, non-decreasing), then any of "yaw", "pitch",
    "roll" (degrees), "width" (0..1) and "gain" (dB, -90..10). Values are interpolated linearly
    between rows, angles the shorter way round (179 to -179 is a 2 degree step); before the
    first row and after the last one the nearest row holds. */
class AutomationFile
{
public:
    /** Reads the text of a file; nothing, with `error` set to the reason and the line, when a
        row or the header cannot be used. */
    static std::optional<AutomationFile> parse(const juce::String& text, juce::String& error);

    /** Sets the processor's parameters to their values at `seconds`. Any thread. */
    void applyAt(LumethAudioProcessor& processor, double seconds) const;

    int numRows() const noexcept { return static_cast<int>(times.size()); }

private:
    enum Column { yaw, pitch, roll, width, gain, numColumns };

    double valueAt(Column column, double seconds) const;

    std::array<bool, numColumns> present {};
    std::vector<double> times;
    std::vector<std::array<double, numColumns>> rows;
};
} // namespace vorlan
