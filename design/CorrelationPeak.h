#pragma once

namespace vorlan
{
/** The highest value of a circular cross-correlation within +-maxLag samples: its whole lag and
    the refinement of a parabola through it and its two neighbours. */
struct CorrelationPeak
{
    int lag;            // samples; the first of equal maxima from -maxLag up
    double refinement;  // samples, zero where the three values do not curve down; more than half
                        // a sample only where the peak sits at the edge of the range

    /** `correlation` holds `size` values, lag n at index n and lag -n at size - n. */
    static CorrelationPeak find(const float* correlation, int size, int maxLag) noexcept;
};
} // namespace vorlan
