/*
 * Scans lags -maxLag to maxLag for the largest circular correlation, then refines it with a
 * parabola.
 */
#include "CorrelationPeak.h"

namespace vorlan
{
CorrelationPeak CorrelationPeak::find(const float* correlation, int size, int maxLag) noexcept
{
    auto at = [&](int lag) { return static_cast<double>(correlation[(lag + size) % size]); };
    int best = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
        if (at(lag) > at(best))
            best = lag;
    const double before = at(best - 1), peak = at(best), after = at(best + 1);
    const double curvature = before - 2.0 * peak + after;
    // Parabola vertex example: before 1, peak 2, after 1.5 give curvature -1.5 and refinement
    // 0.167 toward after.
    return { best, curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0 };
}
} // namespace vorlan
