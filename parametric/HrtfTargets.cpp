/*
 * Derives, from a measured HRIR set, per-band ear covariances for plane waves and for an isotropic
 * field. measure computes each direction's band ear powers and interaural phase on a grid at least
 * as fine as the layout's, and the quadrature-weighted diffuse covariance. It then fills the bands
 * below the trusted one, equalises and turns the phases into delays. buildGrid stores, for each
 * grid point, the nearest measured directions and their normalised weights, so direct only rounds
 * a direction to a grid cell and blends. If the constructor's guard fails, everything stays empty,
 * usable is false and direct returns zeros.
 */
#include "HrtfTargets.h"

#include "design/Decibels.h"
#include "design/DecoderDesign.h"
#include "design/DesignFft.h"
#include "design/MeasuredSpectra.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double degreesPerRadian = 180.0 / pi;
constexpr double coincident = 1e-9;  // squared chord below which two directions are one

// The first band whose upper edge lies above hz; a frequency past every edge maps to the last
// band.
int bandOf(const BandLayout& layout, double hz) noexcept
{
    for (int b = 0; b < layout.bands(); ++b)
        if (layout.endBin(b) * layout.binHz() > hz)
            return b;
    return layout.bands() - 1;
}

/** The lowest band from which up the diffuse field stays within extensionDropDb of its 1 kHz
    power: below it the measuring loudspeaker (or a removed common response) fell, not the head. */
int lowestTrustedBand(const std::vector<double>& power, const BandLayout& layout) noexcept
{
    const int reference = bandOf(layout, DecoderDesign::equalisationReferenceHz);
    const double floor = power[static_cast<std::size_t>(reference)] / Decibels::toPower(DecoderDesign::extensionDropDb);
    int low = reference;
    // Walks down only while each band stays at or above the floor: the first band below it ends
    // the walk, even if lower bands recover.
    while (low > 0 && power[static_cast<std::size_t>(low - 1)] >= floor)
        --low;
    return low;
}

/** The interaural phase delay whose phase is `phase` at `radiansPerSecond`, the one of its
    2 pi ambiguities nearest to the broadband delay `lag`, within what a head can delay. */
double phaseDelayNear(double phase, double radiansPerSecond, double lag) noexcept
{
    // remainder puts the phase's departure from the broadband lag in [-pi, pi]; e.g. phase = -w
    // lag + 0.3 gives fromLag 0.3 and a delay of lag - 0.3 / w.
    const double fromLag = std::remainder(phase + radiansPerSecond * lag, 2.0 * pi);
    return std::clamp(lag - fromLag / radiansPerSecond, -MeasuredSpectra::maxLagSeconds, MeasuredSpectra::maxLagSeconds);
}

/** Below the lowest trusted band every direction keeps that band's ear powers, and the diffuse
    field its own coherence at that band's level: a head barely shadows where it is small against
    the wavelength, so the set's level differences there are already near their low-frequency
    limit, while what the measurement holds below is the loudspeaker's fall or noise. */
void extendBelowTrustedBand(int low, int count, int numBands, std::vector<double>& power,
                            std::vector<EarCovariance>& diffuse, std::vector<double>& diffusePower)
{
    const auto lowBand = static_cast<std::size_t>(low);
    for (std::size_t b = 0; b < lowBand; ++b)
    {
        // Each direction's two ear powers in band b are copied from the trusted band.
        for (int m = 0; m < count; ++m)
            for (int e = 0; e < 2; ++e)
                power[(static_cast<std::size_t>(m * numBands) + b) * 2 + static_cast<std::size_t>(e)]
                    = power[(static_cast<std::size_t>(m * numBands) + lowBand) * 2 + static_cast<std::size_t>(e)];
        // Scaling the whole matrix gives it the trusted band's mean power but keeps its own ratio
        // of cross term to powers; a band with no power is zeroed.
        const double scale = diffusePower[b] > 0.0 ? diffusePower[lowBand] / diffusePower[b] : 0.0;
        for (auto& x : diffuse[b].a)
            x *= scale;
        diffusePower[b] = diffusePower[lowBand];
    }
}

/** Per band, the gain on power that brings the diffuse field's mean ear power to `level`,
    held from the band the measurement can be trusted up to, the boost limited. */
std::vector<double> equalisation(const std::vector<double>& power, const BandLayout& layout, double level, int rateHz)
{
    const int reference = bandOf(layout, DecoderDesign::equalisationReferenceHz);
    // hold is the lower of equalisationHoldHz and measuredBandFraction of Nyquist.
    const int hold = bandOf(layout, std::min(DecoderDesign::equalisationHoldHz, DecoderDesign::measuredBandFraction * 0.5 * rateHz));
    const int low = lowestTrustedBand(power, layout);
    // No band's gain exceeds the reference band's gain by more than maxBoostDb; the reference
    // power is floored so an empty band cannot divide by zero.
    const double ceiling = level / std::max(power[static_cast<std::size_t>(reference)], 1e-30) * Decibels::toPower(DecoderDesign::maxBoostDb);
    std::vector<double> gains(power.size());
    for (std::size_t b = 0; b < power.size(); ++b)
    {
        // Bands below low take low's power and bands above hold take hold's, so the gain is flat
        // outside [low, hold].
        const double trusted = power[static_cast<std::size_t>(std::clamp(static_cast<int>(b), low, hold))];
        // A band with no power gets the ceiling gain.
        gains[b] = trusted > 0.0 ? std::min(ceiling, level / trusted) : ceiling;
    }
    return gains;
}
} // namespace

HrtfTargets::HrtfTargets(const HrirSet& set, const BandLayout& layout, double diffuseFieldPower)
{
    if (!set.loaded || set.measurementCount <= 0 || set.irLength <= 0 || set.sampleRate <= 0)
        return;
    measure(set, layout, diffuseFieldPower);
}

void HrtfTargets::measure(const HrirSet& set, const BandLayout& layout, double diffuseFieldPower)
{
    const int count = set.measurementCount;
    numBands = layout.bands();
    int longestDelay = 0;
    for (const auto d : set.delays)
        longestDelay = std::max(longestDelay, static_cast<int>(d));
    // The FFT holds the whole response plus the largest onset delay, rounded up to a power of two,
    // and is never shorter than a frame.
    DesignFft fft(std::max(layout.frameSamples(), DesignFft::powerOfTwoAtLeast(set.irLength + longestDelay)));
    const MeasuredSpectra spectra(set, fft);
    // Fine bins per layout bin; e.g. a 1024-sample frame and a 4096-point FFT give 4.
    const int ratio = fft.size() / layout.frameSamples();

    std::vector<UnitVector> directions;
    for (int m = 0; m < count; ++m)
        directions.push_back(unitVector(set.azimuth[static_cast<std::size_t>(m)], set.elevation[static_cast<std::size_t>(m)]));
    const QuadratureWeights quadrature(directions);
    double weightSum = 0.0;
    for (const double w : quadrature.weights())
        weightSum += w;

    std::vector<double> power(static_cast<std::size_t>(count * numBands * 2));
    std::vector<double> interauralPhase(static_cast<std::size_t>(count * numBands));  // of L conj(R)
    std::vector<EarCovariance> diffuse(static_cast<std::size_t>(numBands));
    for (int m = 0; m < count; ++m)
    {
        const std::complex<float>* h[2] = { spectra.spectrum(m, 0), spectra.spectrum(m, 1) };
        // Normalised quadrature weight, so the diffuse sum is a weighted mean; equal shares if the
        // weights sum to zero.
        const double share = weightSum > 0.0 ? quadrature.weights()[static_cast<std::size_t>(m)] / weightSum : 1.0 / count;
        for (int b = 0; b < numBands; ++b)
        {
            // The band's stretch of the finer grid: from half a bin below its first bin to half a bin below its end.
            const int first = std::clamp(layout.firstBin(b) * ratio - ratio / 2, 0, fft.bins() - 1);
            // end is kept above first, so each band has at least one fine bin and the divisions
            // below never divide by zero.
            const int end = std::clamp(layout.endBin(b) * ratio - ratio / 2, first + 1, fft.bins());
            EarCovariance sum;
            for (int k = first; k < end; ++k)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        sum(i, j) += ComplexD(h[i][k]) * std::conj(ComplexD(h[j][k]));
            for (int e = 0; e < 2; ++e)
                power[static_cast<std::size_t>((m * numBands + b) * 2 + e)] = sum(e, e).real() / (end - first);
            // The phase of the band's summed L conj(R), so louder bins weigh more.
            interauralPhase[static_cast<std::size_t>(m * numBands + b)] = std::arg(sum(0, 1));
            for (std::size_t i = 0; i < sum.a.size(); ++i)
                diffuse[static_cast<std::size_t>(b)].a[i] += share * sum.a[i] / static_cast<double>(end - first);
        }
    }

    std::vector<double> diffusePower(static_cast<std::size_t>(numBands));
    for (int b = 0; b < numBands; ++b)
        diffusePower[static_cast<std::size_t>(b)] = 0.5 * (diffuse[static_cast<std::size_t>(b)](0, 0).real() + diffuse[static_cast<std::size_t>(b)](1, 1).real());
    // The trusted band is found before the extension overwrites the lower bands, and the gains are
    // computed after it, so the extended bands share the trusted band's gain.
    const int trusted = lowestTrustedBand(diffusePower, layout);
    extendBelowTrustedBand(trusted, count, numBands, power, diffuse, diffusePower);
    const auto gains = equalisation(diffusePower, layout, diffuseFieldPower, set.sampleRate);

    magnitudes.resize(power.size());
    for (int m = 0; m < count; ++m)
        for (int b = 0; b < numBands; ++b)
            for (int e = 0; e < 2; ++e)
            {
                const auto at = static_cast<std::size_t>((m * numBands + b) * 2 + e);
                // The gains act on power, so the magnitude takes their square root.
                magnitudes[at] = static_cast<float>(std::sqrt(power[at] * gains[static_cast<std::size_t>(b)]));
            }
    for (int b = 0; b < numBands; ++b)
    {
        auto& c = diffuse[static_cast<std::size_t>(b)];
        for (auto& x : c.a)
            x *= gains[static_cast<std::size_t>(b)];
        radiansPerSecond.push_back(2.0 * pi * layout.centreHz(b));
    }
    diffuseCovariances = std::move(diffuse);
    for (int m = 0; m < count; ++m)
    {
        const double lag = spectra.interauralLagSamples(m) / set.sampleRate;
        for (int b = 0; b < numBands; ++b)
        {
            // Bands below the trusted one reuse its phase and centre frequency, matching the
            // powers copied there.
            const int measured = std::max(b, trusted);
            const double radians = radiansPerSecond[static_cast<std::size_t>(measured)];
            // Only bands centred up to timeCueLowPassHz use the phase delay; higher bands, or a
            // zero centre, take the broadband lag.
            const bool phaseCue = radians > 0.0 && layout.centreHz(measured) <= MeasuredSpectra::timeCueLowPassHz;
            const double phase = interauralPhase[static_cast<std::size_t>(m * numBands + measured)];
            interauralSeconds.push_back(static_cast<float>(phaseCue ? phaseDelayNear(phase, radians, lag) : lag));
        }
    }
    buildGrid(directions);
    // Set last, so usable turns true only once every table is filled.
    numDirections = count;
}

void HrtfTargets::buildGrid(const std::vector<UnitVector>& directions)
{
    // Rows run from -90 to +90 degrees inclusive (91 at 2 degrees); columns stop short of 360,
    // which is column 0 again.
    gridRows = static_cast<int>(std::lround(180.0 / gridStepDeg)) + 1;
    gridColumns = static_cast<int>(std::lround(360.0 / gridStepDeg));
    grid.resize(static_cast<std::size_t>(gridRows * gridColumns));
    const int count = static_cast<int>(directions.size());
    // With fewer measured directions than neighbours, the extra slots keep index 0 and weight 0
    // and add nothing in direct.
    const int kept = std::min(neighbours, count);
    for (int r = 0; r < gridRows; ++r)
        for (int c = 0; c < gridColumns; ++c)
        {
            const UnitVector point = unitVector(c * gridStepDeg, r * gridStepDeg - 90.0);
            // The nearest `kept` directions by squared chord, kept sorted.
            std::array<double, neighbours> best;
            // Larger than any squared chord between unit vectors, which is at most 4.
            best.fill(1e9);
            Neighbours n;
            for (int m = 0; m < count; ++m)
            {
                const UnitVector& d = directions[static_cast<std::size_t>(m)];
                const double chord = (d[0] - point[0]) * (d[0] - point[0]) + (d[1] - point[1]) * (d[1] - point[1])
                                   + (d[2] - point[2]) * (d[2] - point[2]);
                // An insertion sort into the kept slots: a direction not nearer than the current
                // farthest is skipped.
                if (chord >= best[static_cast<std::size_t>(kept - 1)])
                    continue;
                int slot = kept - 1;
                while (slot > 0 && best[static_cast<std::size_t>(slot - 1)] > chord)
                {
                    best[static_cast<std::size_t>(slot)] = best[static_cast<std::size_t>(slot - 1)];
                    n.index[static_cast<std::size_t>(slot)] = n.index[static_cast<std::size_t>(slot - 1)];
                    --slot;
                }
                best[static_cast<std::size_t>(slot)] = chord;
                n.index[static_cast<std::size_t>(slot)] = m;
            }
            double total = 0.0;
            for (int i = 0; i < kept; ++i)
            {
                const double chord = best[static_cast<std::size_t>(i)];
                // When the nearest measured direction coincides with the grid point, it takes the
                // whole weight; otherwise the weight is the inverse squared chord, which would
                // divide by zero there.
                const double w = best[0] < coincident ? (i == 0 ? 1.0 : 0.0) : 1.0 / chord;
                n.weight[static_cast<std::size_t>(i)] = static_cast<float>(w);
                total += w;
            }
            for (int i = 0; i < kept; ++i)
                n.weight[static_cast<std::size_t>(i)] = static_cast<float>(n.weight[static_cast<std::size_t>(i)] / total);
            grid[static_cast<std::size_t>(r * gridColumns + c)] = n;
        }
}

const HrtfTargets::Neighbours& HrtfTargets::neighboursOf(const UnitVector& d) const noexcept
{
    // Elevation from z and azimuth wrapped to [0, 360), the grid's own coordinates.
    const double elevation = std::asin(std::clamp(d[2], -1.0, 1.0)) * degreesPerRadian;
    double azimuth = std::atan2(d[1], d[0]) * degreesPerRadian;
    if (azimuth < 0.0)
        azimuth += 360.0;
    const int row = std::clamp(static_cast<int>(std::lround((elevation + 90.0) / gridStepDeg)), 0, gridRows - 1);
    // The modulo folds a rounded 360 back to column 0; e.g. azimuth 359.5 rounds to column 180,
    // which becomes 0.
    const int column = static_cast<int>(std::lround(azimuth / gridStepDeg)) % gridColumns;
    return grid[static_cast<std::size_t>(row * gridColumns + column)];
}

EarCovariance HrtfTargets::direct(int band, const UnitVector& direction) const noexcept
{
    EarCovariance c;
    if (numDirections == 0)
        return c;
    const Neighbours& n = neighboursOf(direction);
    double left = 0.0, right = 0.0, itd = 0.0;
    for (std::size_t i = 0; i < neighbours; ++i)
    {
        const auto at = static_cast<std::size_t>((n.index[i] * numBands + band) * 2);
        left += n.weight[i] * magnitudes[at];
        right += n.weight[i] * magnitudes[at + 1];
        itd += n.weight[i] * interauralSeconds[static_cast<std::size_t>(n.index[i] * numBands + band)];
    }
    // Blending magnitudes rather than complex responses keeps the level between measurements.
    c(0, 0) = left * left;
    c(1, 1) = right * right;
    // The cross term's modulus left times right makes the pair fully coherent; e.g. an itd of 0.3
    // ms at 500 Hz gives a phase of about -0.94 rad.
    c(0, 1) = std::polar(left * right, -radiansPerSecond[static_cast<std::size_t>(band)] * itd);
    c(1, 0) = std::conj(c(0, 1));
    return c;
}
} // namespace vorlan
