#include "DecoderDesign.h"

#include "CovarianceConstraint.h"
#include "Decibels.h"
#include "DesignFft.h"
#include "DiffuseField.h"
#include "MeasuredSpectra.h"
#include "QuadratureWeights.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vorlan
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int numChannels = numAmbiChannels;
// Plausible interaural delays at the side (heads of about 5 to 15 cm radius); outside, the
// set's own figure is not trusted and an average adult head's is used.
constexpr double minSideItdSeconds = 300e-6;
constexpr double maxSideItdSeconds = 1000e-6;
constexpr double averageSideItdSeconds = 656e-6;  // r = 8.75 cm, c = 343 m/s
const double invSqrt2 = 1.0 / std::sqrt(2.0);

using Coefficients = std::array<Complex, numChannels>;
using Basis = std::array<double, numChannels>;

/** The weighted least-squares solver of a first-order fit: coefficients = S t for targets t
    over the directions; S = (Y^T W Y)^-1 Y^T W with Y the directions' plane-wave gains. */
class FirstOrderFit
{
public:
    FirstOrderFit(const std::vector<UnitVector>& directions, const std::vector<double>& weights)
        : basis(directions.size()), solver(directions.size())
    {
        for (std::size_t m = 0; m < directions.size(); ++m)
            basis[m] = { invSqrt2, directions[m][0], directions[m][1], directions[m][2] };
        std::array<std::array<double, 2 * numChannels>, numChannels> gram {};
        for (std::size_t m = 0; m < directions.size(); ++m)
            for (int i = 0; i < numChannels; ++i)
                for (int j = 0; j < numChannels; ++j)
                    gram[i][j] += weights[m] * basis[m][i] * basis[m][j];
        const auto inverse = invert(gram);
        for (std::size_t m = 0; m < directions.size(); ++m)
            for (int i = 0; i < numChannels; ++i)
            {
                double s = 0.0;
                for (int j = 0; j < numChannels; ++j)
                    s += inverse[i][j] * basis[m][j];
                solver[m][i] = s * weights[m];
            }
    }

    Coefficients solve(const std::vector<Complex>& targets) const noexcept
    {
        Coefficients c {};
        for (std::size_t m = 0; m < targets.size(); ++m)
            for (int i = 0; i < numChannels; ++i)
                c[i] += solver[m][i] * targets[m];
        return c;
    }

    /** Over the directions, the weighted covariance between the fitted responses of both ears
        and the wanted ones: the measured magnitudes with the fit's own phases, as the
        magnitude fit asks for them. */
    EarMatrix towardsMagnitudes(const std::array<Coefficients, numEars>& both, const float* leftMagnitudes,
                                const float* rightMagnitudes, const std::vector<double>& weights) const noexcept
    {
        std::array<std::array<double, numEars>, numEars> sums {}, imaginary {};  // real and imaginary parts
        for (std::size_t m = 0; m < weights.size(); ++m)
        {
            std::array<double, numEars> re {}, im {}, scale {};
            for (std::size_t e = 0; e < numEars; ++e)
            {
                for (int i = 0; i < numChannels; ++i)
                {
                    re[e] += basis[m][i] * both[e][i].real();
                    im[e] += basis[m][i] * both[e][i].imag();
                }
                const double size = std::sqrt(re[e] * re[e] + im[e] * im[e]);
                scale[e] = size > 0.0 ? weights[m] * (e == 0 ? leftMagnitudes[m] : rightMagnitudes[m]) / size : 0.0;
            }
            // b_i conj(t_j) with t_j = |h_j| b_j / |b_j|
            for (std::size_t i = 0; i < numEars; ++i)
                for (std::size_t j = 0; j < numEars; ++j)
                {
                    sums[i][j] += scale[j] * (re[i] * re[j] + im[i] * im[j]);
                    imaginary[i][j] += scale[j] * (im[i] * re[j] - re[i] * im[j]);
                }
        }
        EarMatrix x;
        for (int i = 0; i < numEars; ++i)
            for (int j = 0; j < numEars; ++j)
                x(i, j) = { sums[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], imaginary[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] };
        return x;
    }

    /** One bin of magnitude least squares: each direction's target is its magnitude with the
        phase the previous bin's coefficients give it, advanced by `advance`. Written out in
        real arithmetic: this loop is most of the design's time. */
    Coefficients magnitudeStep(const std::vector<float>& magnitudes, const Coefficients& previous, Complex advance) const noexcept
    {
        std::array<double, numChannels> re {}, im {};
        const double ar = advance.real(), ai = advance.imag();
        for (std::size_t m = 0; m < magnitudes.size(); ++m)
        {
            double pr = 0.0, pi_ = 0.0;
            for (int i = 0; i < numChannels; ++i)
            {
                pr += basis[m][i] * previous[i].real();
                pi_ += basis[m][i] * previous[i].imag();
            }
            const double size = std::sqrt(pr * pr + pi_ * pi_);
            const double scale = size > 0.0 ? magnitudes[m] / size : 0.0;
            const double tr = size > 0.0 ? scale * (pr * ar - pi_ * ai) : magnitudes[m] * ar;
            const double ti = size > 0.0 ? scale * (pr * ai + pi_ * ar) : magnitudes[m] * ai;
            for (int i = 0; i < numChannels; ++i)
            {
                re[i] += solver[m][i] * tr;
                im[i] += solver[m][i] * ti;
            }
        }
        Coefficients c;
        for (int i = 0; i < numChannels; ++i)
            c[i] = { re[i], im[i] };
        return c;
    }

private:
    using Augmented = std::array<std::array<double, 2 * numChannels>, numChannels>;

    /** Gauss-Jordan with partial pivoting on [G | I]; the Gram matrix of a set that passed the
        coverage check is well conditioned. */
    static std::array<Basis, numChannels> invert(Augmented a) noexcept
    {
        for (int i = 0; i < numChannels; ++i)
            a[i][numChannels + i] = 1.0;
        for (int col = 0; col < numChannels; ++col)
        {
            int pivot = col;
            for (int r = col + 1; r < numChannels; ++r)
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                    pivot = r;
            std::swap(a[col], a[pivot]);
            const double scale = 1.0 / a[col][col];
            for (double& v : a[col])
                v *= scale;
            for (int r = 0; r < numChannels; ++r)
                if (r != col)
                {
                    const double factor = a[r][col];
                    for (int j = 0; j < 2 * numChannels; ++j)
                        a[r][j] -= factor * a[col][j];
                }
        }
        std::array<Basis, numChannels> inverse {};
        for (int i = 0; i < numChannels; ++i)
            for (int j = 0; j < numChannels; ++j)
                inverse[i][j] = a[i][numChannels + j];
        return inverse;
    }

    std::vector<Basis> basis;   // [direction][channel]
    std::vector<Basis> solver;  // [direction][channel]: column m of S
};

/** The frequency grid and the bins the design's bands start and end at. */
struct Grid
{
    int fftSize;
    int bins;
    double binHz;
    int reference;  // 1 kHz
    int hold;       // the top of the trusted band
};

int binOf(const Grid& grid, double hz) noexcept
{
    return std::clamp(static_cast<int>(std::lround(hz / grid.binHz)), 1, grid.bins - 1);
}

/** Gains that bring a smoothed diffuse-field power to `level`: held below `low` and above
    the grid's trusted band, the boost limited relative to the reference bin. */
std::vector<double> equalisationGains(const std::vector<double>& smoothedPower, double level, const Grid& grid, int low)
{
    std::vector<double> gains(smoothedPower.size());
    const double ceiling = std::sqrt(level / smoothedPower[static_cast<std::size_t>(grid.reference)] * Decibels::toPower(DecoderDesign::maxBoostDb));
    for (std::size_t k = 0; k < gains.size(); ++k)
    {
        const auto trusted = static_cast<std::size_t>(std::clamp(static_cast<int>(k), low, grid.hold));
        const double power = smoothedPower[trusted];
        gains[k] = power > 0.0 ? std::min(ceiling, std::sqrt(level / power)) : ceiling;
    }
    return gains;
}

/** The lowest bin, going down from 1 kHz without a gap, where the set's diffuse field is
    still within extensionDropDb of its 1 kHz value. */
int lowestTrustedBin(const std::vector<double>& smoothedPower, const Grid& grid) noexcept
{
    const double floor = smoothedPower[static_cast<std::size_t>(grid.reference)] / Decibels::toPower(DecoderDesign::extensionDropDb);
    int k = grid.reference;
    while (k > 1 && smoothedPower[static_cast<std::size_t>(k - 1)] >= floor)
        --k;
    return k;
}

/** Per direction, the interaural delay at the side (the direction nearest the left), in
    seconds, as the time cue of a head of plausible size. */
double sideItdSeconds(const MeasuredSpectra& measured, const std::vector<UnitVector>& directions, int rateHz) noexcept
{
    std::size_t side = 0;
    for (std::size_t m = 1; m < directions.size(); ++m)
        if (directions[m][1] > directions[side][1])
            side = m;
    const double itd = std::fabs(measured.interauralLagSamples(static_cast<int>(side))) / rateHz;
    return itd >= minSideItdSeconds && itd <= maxSideItdSeconds ? itd : averageSideItdSeconds;
}

/** The engine's diffuse-field ear covariance of one bin of the filters. */
EarMatrix renderedCovariance(const std::array<Coefficients, numEars>& b) noexcept
{
    EarMatrix c;
    for (int i = 0; i < numEars; ++i)
        for (int j = 0; j < numEars; ++j)
            for (int ch = 0; ch < numChannels; ++ch)
                c(i, j) += DiffuseField::channelPower[static_cast<std::size_t>(ch)] * b[static_cast<std::size_t>(i)][static_cast<std::size_t>(ch)]
                         * std::conj(b[static_cast<std::size_t>(j)][static_cast<std::size_t>(ch)]);
    return c;
}

/** The decoder being designed: per bin, both ears' four coefficients. */
using Decoder = std::vector<std::array<Coefficients, numEars>>;

/** The measured magnitudes, [ear][bin][direction], as the fits read them. */
class MagnitudeTable
{
public:
    MagnitudeTable(const MeasuredSpectra& measured, int bins)
        : count(static_cast<std::size_t>(measured.directions())), binCount(static_cast<std::size_t>(bins)),
          values(numEars * binCount * count)
    {
        for (int e = 0; e < numEars; ++e)
            for (std::size_t m = 0; m < count; ++m)
            {
                const std::complex<float>* h = measured.spectrum(static_cast<int>(m), e);
                for (std::size_t k = 0; k < binCount; ++k)
                    values[(static_cast<std::size_t>(e) * binCount + k) * count + m] = std::sqrt(std::norm(h[k]));
            }
    }

    const float* at(int ear, int bin) const noexcept
    {
        return values.data() + (static_cast<std::size_t>(ear) * binCount + static_cast<std::size_t>(bin)) * count;
    }

private:
    std::size_t count;
    std::size_t binCount;
    std::vector<float> values;
};

void mixEars(std::array<Coefficients, numEars>& both, const EarMatrix& mix) noexcept
{
    const auto before = both;
    for (int e = 0; e < numEars; ++e)
        for (int ch = 0; ch < numChannels; ++ch)
            both[static_cast<std::size_t>(e)][static_cast<std::size_t>(ch)]
                = mix(e, 0) * before[0][static_cast<std::size_t>(ch)] + mix(e, 1) * before[1][static_cast<std::size_t>(ch)];
}

/** Brings every bin back to the target covariance after a cut, changing it as little as possible. */
void constrainCovariance(Decoder& decoder, const std::vector<EarMatrix>& target) noexcept
{
    for (std::size_t k = 0; k < decoder.size(); ++k)
        mixEars(decoder[k], CovarianceConstraint::mixing(renderedCovariance(decoder[k]), target[k]));
}

void equaliseDecoder(Decoder& decoder, double level, const Grid& grid)
{
    std::vector<double> power(decoder.size());
    for (std::size_t k = 0; k < decoder.size(); ++k)
    {
        const EarMatrix c = renderedCovariance(decoder[k]);
        power[k] = 0.5 * (c(0, 0).real() + c(1, 1).real());
    }
    const auto gains = equalisationGains(DiffuseField::thirdOctaveSmoothed(power), level, grid, 1);
    for (std::size_t k = 0; k < decoder.size(); ++k)
        for (auto& ear : decoder[k])
            for (Complex& c : ear)
                c *= gains[k];
}

/** Cuts every filter to `length` taps with a half-cosine fade over its last eighth; returns
    the taps [ear][channel][length] and puts the cut filters' spectra back into the decoder. */
std::vector<float> cutFilters(Decoder& decoder, DesignFft& fft, int length)
{
    const int fade = length / 8;
    std::vector<float> taps(static_cast<std::size_t>(numEars * numChannels * length));
    std::vector<std::complex<float>> spectrum(decoder.size());
    std::vector<float> frame(static_cast<std::size_t>(fft.size()));
    for (int e = 0; e < numEars; ++e)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (std::size_t k = 0; k < decoder.size(); ++k)
                spectrum[k] = std::complex<float>(decoder[k][static_cast<std::size_t>(e)][static_cast<std::size_t>(ch)]);
            // A real filter has real bins at DC and at Nyquist.
            spectrum.front() = spectrum.front().real();
            spectrum.back() = spectrum.back().real();
            fft.inverse(spectrum.data(), frame.data());
            const float scale = 1.0f / static_cast<float>(fft.size());
            for (int i = 0; i < fft.size(); ++i)
            {
                float gain = i < length ? scale : 0.0f;
                if (i >= length - fade && i < length)
                    gain *= static_cast<float>(0.5 * (1.0 + std::cos(pi * (i - (length - fade) + 1) / fade)));
                frame[static_cast<std::size_t>(i)] *= gain;
            }
            std::copy(frame.begin(), frame.begin() + length, taps.begin() + (e * numChannels + ch) * length);
            fft.forward(frame.data(), spectrum.data());
            for (std::size_t k = 0; k < decoder.size(); ++k)
                decoder[k][static_cast<std::size_t>(e)][static_cast<std::size_t>(ch)] = Complex(spectrum[k]);
        }
    return taps;
}
/** A set's directions and their quadrature weights, normalised to sum 1, or why the set
    cannot be designed from. */
struct WeightedDirections
{
    DesignStatus status = DesignStatus::tooFewDirections;
    std::vector<UnitVector> directions;
    std::vector<double> weights;
};

WeightedDirections weighDirections(const HrirSet& set)
{
    WeightedDirections out;
    if (!set.loaded || set.measurementCount < DecoderDesign::minDirections || set.irLength <= 0 || set.sampleRate <= 0)
        return out;
    const auto count = static_cast<std::size_t>(set.measurementCount);
    out.directions.resize(count);
    for (std::size_t m = 0; m < count; ++m)
        out.directions[m] = unitVector(set.azimuth[m], set.elevation[m]);
    const QuadratureWeights quadrature(out.directions);
    if (quadrature.distinctDirections() < DecoderDesign::minDirections)
        return out;
    if (quadrature.coveredFraction() < DecoderDesign::minCoveredFraction)
    {
        out.status = DesignStatus::tooLittleOfTheSphere;
        return out;
    }
    out.weights = quadrature.weights();
    const double weightSum = std::accumulate(out.weights.begin(), out.weights.end(), 0.0);
    for (double& w : out.weights)
        w /= weightSum;
    out.status = DesignStatus::designed;
    return out;
}

/** The FFT size that holds the filters, and every response of a set at its delay after the lead. */
int fftSizeFor(const HrirSet& set, int length, double lead) noexcept
{
    const int longestDelay = *std::max_element(set.delays.begin(), set.delays.end());
    return DesignFft::powerOfTwoAtLeast(std::max(length, set.irLength + std::max(0, longestDelay) + static_cast<int>(std::ceil(lead)) + 1));
}

/** The phase of the head's time cue alone, per direction and ear: a pure delay of the lead
    plus or minus half the direction's measured interaural lag, each ear on its own side. */
Complex modelPhase(const MeasuredSpectra& measured, std::size_t m, int ear, int k, double lead, const Grid& grid) noexcept
{
    const double halfLag = 0.5 * measured.interauralLagSamples(static_cast<int>(m));
    const double delay = lead + (ear == 0 ? halfLag : -halfLag);
    return std::polar(1.0, -2.0 * pi * k * delay / grid.fftSize);
}

/** Step 3 on one set: its diffuse-field equalisation, with the low end extended below its
    trusted band. False when the set is silent at the reference frequency. */
bool equaliseMeasured(MeasuredSpectra& measured, const std::vector<double>& weights, const Grid& grid, double lead)
{
    const auto count = weights.size();
    std::vector<double> setPower(static_cast<std::size_t>(grid.bins), 0.0);
    for (std::size_t m = 0; m < count; ++m)
        for (int e = 0; e < numEars; ++e)
        {
            const std::complex<float>* h = measured.spectrum(static_cast<int>(m), e);
            for (int k = 0; k < grid.bins; ++k)
                setPower[static_cast<std::size_t>(k)] += 0.5 * weights[m] * std::norm(h[k]);
        }
    const auto smoothedSetPower = DiffuseField::thirdOctaveSmoothed(setPower);
    if (!(smoothedSetPower[static_cast<std::size_t>(grid.reference)] > 0.0))
        return false;
    const int low = lowestTrustedBin(smoothedSetPower, grid);
    const auto setGains = equalisationGains(smoothedSetPower, 1.0, grid, low);
    for (std::size_t m = 0; m < count; ++m)
        for (int e = 0; e < numEars; ++e)
        {
            std::complex<float>* h = measured.spectrum(static_cast<int>(m), e);
            for (int k = 0; k < grid.bins; ++k)
                h[k] *= static_cast<float>(setGains[static_cast<std::size_t>(k)]);
            const double edge = std::sqrt(std::norm(h[low]));
            for (int k = 0; k < low; ++k)
                h[k] = std::complex<float>(std::pow(edge, static_cast<double>(k) / low) * modelPhase(measured, m, e, k, lead, grid));
        }
    return true;
}

/** The diffuse-field ear covariance of an equalised set, per bin: the weighted mean of h h^H. */
std::vector<EarMatrix> earCovariance(const MeasuredSpectra& measured, const std::vector<double>& weights, int bins)
{
    std::vector<EarMatrix> covariance(static_cast<std::size_t>(bins));
    for (std::size_t m = 0; m < weights.size(); ++m)
    {
        const std::complex<float>* left = measured.spectrum(static_cast<int>(m), 0);
        const std::complex<float>* right = measured.spectrum(static_cast<int>(m), 1);
        for (std::size_t k = 0; k < covariance.size(); ++k)
        {
            const Complex l(left[k]), r(right[k]);
            EarMatrix& c = covariance[k];
            c(0, 0) += weights[m] * std::norm(l);
            c(1, 1) += weights[m] * std::norm(r);
            c(0, 1) += weights[m] * l * std::conj(r);
        }
    }
    for (EarMatrix& c : covariance)
        c(1, 0) = std::conj(c(0, 1));
    return covariance;
}

/** 6's target: the diffuse-field ear covariance of the design's set (already equalised), or
    of the coherence source, equalised alike; a common delay does not change it. Empty, with
    the reason, when the coherence source cannot be designed from. */
std::vector<EarMatrix> covarianceTargetOf(const MeasuredSpectra& measured, const std::vector<double>& weights,
                                          const HrirSet* coherenceSource, DesignFft& fft, const Grid& grid, double lead,
                                          DesignStatus& status)
{
    if (coherenceSource == nullptr)
        return earCovariance(measured, weights, grid.bins);
    const WeightedDirections head = weighDirections(*coherenceSource);
    status = head.status;
    if (head.status != DesignStatus::designed)
        return {};
    MeasuredSpectra headSpectra(*coherenceSource, fft);
    if (!equaliseMeasured(headSpectra, head.weights, grid, lead))
    {
        status = DesignStatus::silent;
        return {};
    }
    return earCovariance(headSpectra, head.weights, grid.bins);
}
} // namespace

DesignResult DecoderDesign::design(const HrirSet& set, const DesignTarget& target)
{
    DesignResult result;
    const WeightedDirections weighed = weighDirections(set);
    result.status = weighed.status;
    const HrirSet* coherenceSource = target.coherenceSource;
    if (weighed.status != DesignStatus::designed)
        return result;
    if (coherenceSource != nullptr && coherenceSource->sampleRate != set.sampleRate)
    {
        result.status = DesignStatus::silent;  // no head at this rate to aim at
        return result;
    }
    const std::vector<UnitVector>& directions = weighed.directions;
    const std::vector<double>& weights = weighed.weights;
    const auto count = directions.size();

    const int rateHz = set.sampleRate;
    const int length = partitionSize * std::max(1, static_cast<int>(std::ceil(rateHz * filterSeconds / partitionSize)));
    const double lead = leadSeconds * rateHz;
    int size = fftSizeFor(set, length, lead);
    if (coherenceSource != nullptr)
        size = std::max(size, fftSizeFor(*coherenceSource, length, lead));
    DesignFft fft(size);
    const int measuredRate = target.measuredRateHz > 0 ? target.measuredRateHz : rateHz;
    Grid grid { fft.size(), fft.bins(), static_cast<double>(rateHz) / fft.size(), 0, 0 };
    grid.reference = binOf(grid, equalisationReferenceHz);
    grid.hold = binOf(grid, std::min(equalisationHoldHz, measuredBandFraction * 0.5 * measuredRate));

    // 2. One common delay puts the weighted mean onset at the lead.
    MeasuredSpectra measured(set, fft);
    double meanOnset = 0.0;
    for (std::size_t m = 0; m < count; ++m)
        meanOnset += weights[m] * 0.5 * (measured.onsetSamples(static_cast<int>(m), 0) + measured.onsetSamples(static_cast<int>(m), 1));
    measured.advance(meanOnset - lead);

    // 3. The set's diffuse-field equalisation, with the low end extended below its trusted band.
    if (!equaliseMeasured(measured, weights, grid, lead))
    {
        result.status = DesignStatus::silent;
        return result;
    }

    const double sideItd = sideItdSeconds(measured, directions, rateHz);
    const double cutOnHz = (pi / 2.0 + 1.0) / (2.0 * pi * sideItd);
    const int cutOn = binOf(grid, cutOnHz);

    const auto targetCovariance = covarianceTargetOf(measured, weights, coherenceSource, fft, grid, lead, result.status);
    if (result.status != DesignStatus::designed)
        return result;

    // 4 to 6: the fit bin by bin, both ears, each bin mixed to the measured covariance before
    // the next bin's phases continue from it.
    const FirstOrderFit fit(directions, weights);
    const MagnitudeTable magnitudes(measured, grid.bins);
    Decoder decoder(static_cast<std::size_t>(grid.bins));
    std::vector<Complex> targets(count);
    std::vector<float> row(count);
    const Complex leadPerBin = std::polar(1.0, -2.0 * pi * lead / grid.fftSize);
    for (int k = 0; k < grid.bins; ++k)
    {
        auto& both = decoder[static_cast<std::size_t>(k)];
        for (int e = 0; e < numEars; ++e)
        {
            std::copy(magnitudes.at(e, k), magnitudes.at(e, k) + count, row.begin());
            auto& coefficients = both[static_cast<std::size_t>(e)];
            if (k < cutOn)
            {
                for (std::size_t m = 0; m < count; ++m)
                    targets[m] = static_cast<double>(row[m]) * modelPhase(measured, m, e, k, lead, grid);
                coefficients = fit.solve(targets);
            }
            else
                coefficients = fit.magnitudeStep(row, decoder[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(e)], leadPerBin);
        }
        mixEars(both, CovarianceConstraint::mixing(renderedCovariance(both), targetCovariance[static_cast<std::size_t>(k)],
                                                   fit.towardsMagnitudes(both, magnitudes.at(0, k), magnitudes.at(1, k), weights)));
    }

    // 6 (repairing), 7 and 8, in turn.
    std::vector<float> taps;
    for (int pass = 0; pass < equalisationPasses; ++pass)
    {
        constrainCovariance(decoder, targetCovariance);
        equaliseDecoder(decoder, target.diffuseFieldPower, grid);
        taps = cutFilters(decoder, fft, length);
    }

    result.status = DesignStatus::designed;
    result.filters.sampleRateHz = rateHz;
    result.filters.length = length;
    result.filters.taps = std::move(taps);
    return result;
}
} // namespace vorlan
