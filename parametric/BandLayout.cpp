#include "BandLayout.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
/** Glasberg and Moore's equivalent rectangular bandwidth of the auditory filter at f. */
double erbHz(double frequencyHz) noexcept
{
    return 24.7 * (4.37 * frequencyHz / 1000.0 + 1.0);
}

/** The power of two nearest to frameSeconds on a log scale (44.1 kHz keeps 512 like 48 kHz),
    at most maxFrameSamples. */
int frameFor(double rateHz) noexcept
{
    const double exponent = std::round(std::log2(BandLayout::frameSeconds * rateHz));
    return std::min(BandLayout::maxFrameSamples, 1 << static_cast<int>(std::max(exponent, 1.0)));
}
} // namespace

BandLayout::BandLayout(double sampleRateHz) : rateHz(sampleRateHz), frame(frameFor(sampleRateHz))
{
    const int count = bins();
    int bin = 0;
    while (bin < count)
    {
        firstBins.push_back(bin);
        const double hz = bin * binHz();
        const int width = hz < singleBinsBelowHz ? 1 : std::max(1, static_cast<int>(std::lround(erbHz(hz) / binHz())));
        bin = std::min(count, bin + width);
    }
    firstBins.push_back(count);
}

double BandLayout::centreHz(int band) const noexcept
{
    return centreBin(band) * binHz();
}

double BandLayout::smoothingSeconds(int band) const noexcept
{
    const double bandwidthHz = (endBin(band) - firstBin(band)) * binHz();
    return std::clamp(snapshotsPerEstimate / bandwidthHz, minSmoothingSeconds, maxSmoothingSeconds);
}
} // namespace vorlan
