#pragma once

#include <vector>

namespace vorlan
{
/** The short-time transform's frame for a rate, and how its bins group into the bands the
    analysis and the mixing work in.

    Frame: sqrt-Hann windows on both sides, hop half the frame (their product, a Hann window,
    overlap-adds to a constant, so unchanged spectra give the input back). frameSeconds
    rounded to a power of two: 512 samples at 44.1 and 48 kHz, 1024 at 88.2 and 96 kHz, a
    resolution of about 90 Hz; above, the frame stops at maxFrameSamples, since the latency is
    one frame. An STFT rather than a filterbank: the per-bin mixing is a product of spectra, the
    analysis needs the bins' complex values, and the FFT costs least. Half a frame rather than
    a quarter: the mixes follow covariances smoothed over 20 ms or more, several hops, so a
    finer hop would change little but double the cost.

    Bands: one bin each below singleBinsBelowHz, where the interaural phase carries the time
    cue and each bin needs its own; above, as many bins as one equivalent rectangular
    bandwidth of hearing (Glasberg and Moore), at least one, since the ear resolves no finer
    detail of direction or level. Each band's covariance is smoothed with a time constant of
    snapshotsPerEstimate / bandwidth (in seconds): a band of B hertz gives about B independent
    values per second, and an estimate of the intensity over N of them scatters by about
    1 / sqrt(N) of the energy. 20 keeps a plane wave's direction within a few degrees in a
    diffuse field and an isotropic field's diffuseness near 1; the constant is clamped to
    [minSmoothingSeconds, maxSmoothingSeconds], so that wide bands still average over several
    frames (no musical noise) and narrow ones follow a moving source within a fifth of a
    second. */
class BandLayout
{
public:
    explicit BandLayout(double sampleRateHz);

    int frameSamples() const noexcept { return frame; }
    int hopSamples() const noexcept { return frame / overlap; }
    int bins() const noexcept { return frame / 2 + 1; }
    int bands() const noexcept { return static_cast<int>(firstBins.size()) - 1; }
    double binHz() const noexcept { return rateHz / frame; }

    int firstBin(int band) const noexcept { return firstBins[static_cast<std::size_t>(band)]; }
    int endBin(int band) const noexcept { return firstBins[static_cast<std::size_t>(band) + 1]; }
    double centreHz(int band) const noexcept;
    /** The band's centre on the bin axis, for interpolating across bands. */
    double centreBin(int band) const noexcept { return 0.5 * (firstBin(band) + endBin(band) - 1); }
    double smoothingSeconds(int band) const noexcept;

    static constexpr double frameSeconds = 512.0 / 48000.0;
    static constexpr int maxFrameSamples = 1024;
    static constexpr int overlap = 2;
    static constexpr double singleBinsBelowHz = 1500.0;
    static constexpr double snapshotsPerEstimate = 20.0;
    static constexpr double minSmoothingSeconds = 0.02;
    static constexpr double maxSmoothingSeconds = 0.2;

private:
    double rateHz;
    int frame;
    std::vector<int> firstBins;  // bands + 1 entries: each band's first bin, then bins()
};
} // namespace vorlan
