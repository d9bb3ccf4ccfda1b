/*
 * Renders first-order ambisonics to two ears through per-band covariance mixing. render sanitises
 * and conditions the input, and the transform hands each frame to processFrame. processFrame
 * updates the band covariances, solves a mix and a residual scaling per band, delays the prototype
 * signal per bin for decorrelation and then interpolates the band mixes across bins into the ear
 * spectra. The constructor sizes the buffers and the per-bin tables, draws the per-bin delays and
 * resets all state.
 */
#include "ParametricCore.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vorlan
{
namespace
{
constexpr double tiny = 1e-30;
constexpr unsigned decorrelatorSeed = 20130601u;
} // namespace

ParametricCore::ParametricCore(double sampleRateHz, const HrirSet& measured, double diffuseFieldPower)
    : layout(sampleRateHz), targets(measured, layout, diffuseFieldPower), analysis(layout),
      transform(layout.frameSamples(), layout.hopSamples(), numAmbiChannels, numEars, maxBlockSamples), fit(layout.bands()),
      mixes(static_cast<std::size_t>(layout.bands())), residualMixes(static_cast<std::size_t>(layout.bands())),
      models(static_cast<std::size_t>(layout.bands())), untwistedMixes(static_cast<std::size_t>(layout.bands())),
      rowTurns(static_cast<std::size_t>(layout.bands()))
{
    conditioner.prepare(sampleRateHz);
    const double sqrt2 = std::sqrt(2.0);
    for (int e = 0; e < numMixOutputs; ++e)
    {
        // Each ear's prototype takes sqrt(2) (1 - g) of W, the pressure, plus g of Y for the left
        // ear and -g for the right; e.g. g 0.5 gives 0.707 W plus or minus 0.5 Y.
        prototype(e, 0) = sqrt2 * (1.0 - prototypeSideGain);
        prototype(e, 2) = e == 0 ? prototypeSideGain : -prototypeSideGain;
    }

    const int bins = layout.bins();
    // For each bin, lowerBand is the last band centred at or below it and upperShare its fraction
    // of the way to the next centre; e.g. centres at bins 10 and 14 give bin 12 a share of 0.5.
    // Bins below the first centre or past the last get 0.
    for (int k = 0; k < bins; ++k)
    {
        int band = 0;
        while (band + 1 < layout.bands() && layout.centreBin(band + 1) <= k)
            ++band;
        const double low = layout.centreBin(band);
        const double high = band + 1 < layout.bands() ? layout.centreBin(band + 1) : low;
        lowerBand.push_back(band);
        upperShare.push_back(high > low ? static_cast<float>(std::clamp((k - low) / (high - low), 0.0, 1.0)) : 0.0f);
    }

    const int hopsPerFrame = layout.frameSamples() / layout.hopSamples();
    // At least two frames' worth of hops, so chooseDelays' range for the lower delay, minimum to
    // max minus minimum, is never empty.
    const int maxDelayFrames = std::max(2 * hopsPerFrame, static_cast<int>(decorrelatorMaxSeconds * sampleRateHz / layout.hopSamples()));
    chooseDelays(maxDelayFrames);
    // One slot more than the longest delay, so a delay of maxDelayFrames reads the oldest slot
    // before it is overwritten.
    historyFrames = maxDelayFrames + 1;
    prototypeHistory.assign(static_cast<std::size_t>(historyFrames * numEars * bins), {});
    decorrelated.assign(static_cast<std::size_t>(numEars * bins), {});
    for (auto& channel : limited)
        channel.assign(maxBlockSamples, 0.0f);
    for (auto& channel : stage)
        channel.assign(maxBlockSamples, 0.0f);
    reset();
}

void ParametricCore::chooseDelays(int maxDelayFrames)
{
    // Left and right at least a frame apart from each other and from the input: one ear takes
    // a delay from the lower part of the range, the other one at least a frame above it.
    const int minimum = layout.frameSamples() / layout.hopSamples();
    // A fixed seed gives the same delays on every construction.
    std::mt19937 random(decorrelatorSeed);
    std::bernoulli_distribution leftFirst;
    const int bins = layout.bins();
    delays.assign(static_cast<std::size_t>(numEars * bins), minimum);
    for (int k = 0; k < bins; ++k)
    {
        // lower lies in [minimum, max - minimum] and upper in [lower + minimum, max], so the ears
        // differ by at least a frame; e.g. minimum 4 and max 16 allow lower 4 to 12.
        const int lower = std::uniform_int_distribution<int>(minimum, maxDelayFrames - minimum)(random);
        const int upper = std::uniform_int_distribution<int>(lower + minimum, maxDelayFrames)(random);
        const bool left = leftFirst(random);
        delays[static_cast<std::size_t>(k)] = left ? lower : upper;
        delays[static_cast<std::size_t>(bins + k)] = left ? upper : lower;
    }
}

void ParametricCore::reset() noexcept
{
    conditioner.reset();
    transform.reset();
    analysis.reset();
    fit.reset();
    std::fill(models.begin(), models.end(), FieldModel {});
    std::fill(prototypeHistory.begin(), prototypeHistory.end(), std::complex<float> {});
    std::fill(mixes.begin(), mixes.end(), Mix {});
    std::fill(residualMixes.begin(), residualMixes.end(), ResidualMix {});
    std::fill(untwistedMixes.begin(), untwistedMixes.end(), Mix {});
    std::fill(rowTurns.begin(), rowTurns.end(), std::array<float, numEars> {});
    historySlot = 0;
}

void ParametricCore::setFieldTransform(const FieldTransform& fieldTransform) noexcept
{
    conditioner.setFieldTransform(fieldTransform);
    const double width = std::clamp(static_cast<double>(fieldTransform.width), 0.0, 1.0);
    // Squaring maps width to the diffuse field's coherent share; width 0.5 keeps 0.25.
    directionalShare = width * width;
}

EarCovariance ParametricCore::diffuseAtWidth(int band) const noexcept
{
    const EarCovariance& diffuse = targets.diffuse(band);
    if (directionalShare >= 1.0)
        return diffuse;
    const double meanPower = 0.5 * (diffuse(0, 0).real() + diffuse(1, 1).real());
    EarCovariance narrowed;
    for (std::size_t i = 0; i < narrowed.a.size(); ++i)
        narrowed.a[i] = directionalShare * diffuse.a[i] + (1.0 - directionalShare) * meanPower;
    return narrowed;
}

void ParametricCore::render(const float* const* in, float* const* out, int numSamples) noexcept
{
    // The block is cut to the buffers' size; NaN becomes 0 and other samples are clamped to plus
    // or minus inputLimit.
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    for (int c = 0; c < numAmbiChannels; ++c)
        std::transform(in[c], in[c] + n, limited[static_cast<std::size_t>(c)].begin(),
                       [](float x) { return std::isnan(x) ? 0.0f : std::clamp(x, -inputLimit, inputLimit); });
    const float* const within[numAmbiChannels] { limited[0].data(), limited[1].data(), limited[2].data(), limited[3].data() };
    float* const channels[numAmbiChannels] { stage[0].data(), stage[1].data(), stage[2].data(), stage[3].data() };
    conditioner.process(within, channels, n);
    transform.process(channels, out, n, [this](const std::complex<float>* const* spectra, std::complex<float>* const* ears) {
        processFrame(spectra, ears);
    });
}

void ParametricCore::processFrame(const std::complex<float>* const* in, std::complex<float>* const* out) noexcept
{
    // Order matters: the covariances must include this frame before solving, and both the mixes
    // and the delayed signals must be current before applyMixes.
    analysis.update(in);
    solveBands();
    decorrelate(in);
    applyMixes(in, out);
}

void ParametricCore::solveBands() noexcept
{
    for (int b = 0; b < layout.bands(); ++b)
    {
        const InputCovariance& cx = analysis.covariance(b);
        const FieldModel& model = models[static_cast<std::size_t>(b)] = fit.update(b, cx);
        // Target is the diffuse covariance at the set width scaled by the model's diffuse power,
        // plus each wave's power times its direction's direct covariance; waves without power are
        // skipped.
        EarCovariance target = diffuseAtWidth(b);
        for (auto& x : target.a)
            x *= model.diffusePower;
        for (std::size_t w = 0; w < static_cast<std::size_t>(model.waves); ++w)
        {
            if (model.powers[w] <= 0.0)
                continue;
            const EarCovariance direct = targets.direct(b, model.directions[w]);
            for (std::size_t i = 0; i < target.a.size(); ++i)
                target.a[i] += model.powers[w] * direct.a[i];
        }

        const MixingSolution solution = CovarianceMixing::solve(cx, target, prototype);
        auto& mix = mixes[static_cast<std::size_t>(b)];
        for (std::size_t i = 0; i < mix.size(); ++i)
            mix[i] = std::complex<float>(solution.mixing.a[i]);

        // The decorrelated signals carry the prototype's power: scale them to the residual.
        const EarCovariance& prototypePower = solution.prototype;
        const EarCovariance root = CovarianceMixing::squareRoot(solution.residual);
        auto& residual = residualMixes[static_cast<std::size_t>(b)];
        for (int i = 0; i < numMixOutputs; ++i)
            for (int j = 0; j < numMixOutputs; ++j)
            {
                // Decorrelated signal j is prototype row j delayed, so it carries about
                // prototype(j, j) of power; dividing by its root makes it unit power before the
                // residual's square root shapes it. E.g. an entry of 0.2 with a prototype power of
                // 0.04 becomes 1.0.
                const double power = prototypePower(j, j).real();
                residual[static_cast<std::size_t>(i * numMixOutputs + j)]
                    = power > tiny ? std::complex<float>(root(i, j) / std::sqrt(power)) : std::complex<float> {};
            }
    }
    for (int b = 0; b + 1 < layout.bands(); ++b)
        for (int e = 0; e < numEars; ++e)
        {
            // The phase of row e of band b+1 against band b. Turning the next band's row back by
            // it keeps interpolation from cancelling: two rows equal up to a phase of 2 rad would,
            // averaged raw, keep only |cos 1| (about 0.54) of their magnitude. applyMixes restores
            // the turn bin by bin. The last band's entries keep their reset values; applyMixes
            // reads them only with a share of 0.
            std::complex<float> overlap {};
            for (int c = 0; c < numMixInputs; ++c)
            {
                const auto at = static_cast<std::size_t>(e * numMixInputs + c);
                overlap += mixes[static_cast<std::size_t>(b + 1)][at] * std::conj(mixes[static_cast<std::size_t>(b)][at]);
            }
            const float radians = std::arg(overlap);
            rowTurns[static_cast<std::size_t>(b)][static_cast<std::size_t>(e)] = radians;
            const std::complex<float> untwist = std::polar(1.0f, -radians);
            for (int c = 0; c < numMixInputs; ++c)
            {
                const auto at = static_cast<std::size_t>(e * numMixInputs + c);
                untwistedMixes[static_cast<std::size_t>(b)][at] = mixes[static_cast<std::size_t>(b + 1)][at] * untwist;
            }
        }
}

void ParametricCore::decorrelate(const std::complex<float>* const* in) noexcept
{
    const int bins = layout.bins();
    // Adding historyFrames keeps the index non-negative, as no delay exceeds historyFrames - 1.
    const auto slotOf = [this](int framesAgo) { return (historySlot - framesAgo + historyFrames) % historyFrames; };
    // The current frame's prototype signals are written before the delayed reads and the slot
    // advances only afterwards.
    std::complex<float>* now = prototypeHistory.data() + static_cast<std::size_t>(historySlot * numEars * bins);
    for (int e = 0; e < numEars; ++e)
        for (int k = 0; k < bins; ++k)
        {
            std::complex<float> z {};
            for (int c = 0; c < numMixInputs; ++c)
                z += std::complex<float>(prototype(e, c)) * in[c][k];
            now[e * bins + k] = z;
        }
    for (int e = 0; e < numEars; ++e)
        for (int k = 0; k < bins; ++k)
        {
            const int slot = slotOf(delays[static_cast<std::size_t>(e * bins + k)]);
            decorrelated[static_cast<std::size_t>(e * bins + k)] = prototypeHistory[static_cast<std::size_t>((slot * numEars + e) * bins + k)];
        }
    historySlot = (historySlot + 1) % historyFrames;
}

void ParametricCore::applyMixes(const std::complex<float>* const* in, std::complex<float>* const* out) noexcept
{
    const int bins = layout.bins();
    const int lastBand = layout.bands() - 1;
    // -1 matches no band, so the first bin sets up the turn.
    int low = -1;
    std::array<std::complex<float>, numEars> turn {}, step {};
    for (int k = 0; k < bins; ++k)
    {
        const float share = upperShare[static_cast<std::size_t>(k)];
        if (lowerBand[static_cast<std::size_t>(k)] != low)
        {
            // A new pair of bands: the rows' phase turn grows by one step per bin from here.
            low = lowerBand[static_cast<std::size_t>(k)];
            // The turn starts at share times the band pair's phase turn and grows by turn / span
            // per bin, reaching the full turn at the upper band's centre; e.g. 1 rad over 4 bins
            // is 0.25 rad per bin.
            const float span = static_cast<float>(layout.centreBin(std::min(low + 1, lastBand)) - layout.centreBin(low));
            for (std::size_t e = 0; e < numEars; ++e)
            {
                const float radians = rowTurns[static_cast<std::size_t>(low)][e];
                turn[e] = std::polar(1.0f, share * radians);
                step[e] = span > 0.0f ? std::polar(1.0f, radians / span) : std::complex<float>(1.0f);
            }
        }
        // The last band pairs with itself.
        const int high = std::min(low + 1, lastBand);
        const Mix& a = mixes[static_cast<std::size_t>(low)];
        const Mix& b = untwistedMixes[static_cast<std::size_t>(low)];
        const ResidualMix& ra = residualMixes[static_cast<std::size_t>(low)];
        const ResidualMix& rb = residualMixes[static_cast<std::size_t>(high)];
        for (int e = 0; e < numEars; ++e)
        {
            std::complex<float> direct {};
            for (int c = 0; c < numMixInputs; ++c)
            {
                const auto at = static_cast<std::size_t>(e * numMixInputs + c);
                // Linear between this band's mix and the next band's untwisted mix, then turned by
                // the running phase.
                direct += (a[at] + share * (b[at] - a[at])) * in[c][k];
            }
            std::complex<float> y = direct * turn[static_cast<std::size_t>(e)];
            turn[static_cast<std::size_t>(e)] *= step[static_cast<std::size_t>(e)];
            for (int j = 0; j < numEars; ++j)
            {
                const auto at = static_cast<std::size_t>(e * numEars + j);
                // The residual mixes are interpolated without any phase turn.
                y += (ra[at] + share * (rb[at] - ra[at])) * decorrelated[static_cast<std::size_t>(j * bins + k)];
            }
            out[e][k] = y;
        }
    }
}
} // namespace vorlan
