#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlan::test
{
/** Zero-phase low-pass for analysing ears below a frequency: a Butterworth biquad run forward,
    then backward. */
inline void zeroPhaseLowPass(std::vector<double>& x, double cutoffHz, double rateHz)
{
    const double w = 2.0 * M_PI * cutoffHz / rateHz, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1.0 + alpha, b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    for (int pass = 0; pass < 2; ++pass)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : x)
        {
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
        std::reverse(x.begin(), x.end());
    }
}
} // namespace vorlan::test
