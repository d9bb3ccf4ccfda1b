#pragma once

#include "BandLayout.h"
#include "CovarianceMixing.h"
#include "FieldAnalysis.h"
#include "HrtfTargets.h"
#include "PlaneWaveFit.h"
#include "ShortTimeTransform.h"

#include "engine/FieldConditioner.h"
#include "engine/HrirSet.h"
#include "engine/RenderConstants.h"

#include <array>
#include <complex>
#include <vector>

namespace vorlan
{
/** The parametric renderer for one rate and one measured set: everything is sized at
    construction, render() allocates nothing.

    Each frame of the short-time transform:
    1. FieldAnalysis gives each band's smoothed input covariance, energy E, diffuseness psi and
       direction d; PlaneWaveFit models it as two plane waves (powers p1, p2 from d1, d2) and an
       isotropic part of power pd, or, where two waves do not explain it better, as the one
       direction d with p1 = E (1 - psi) and pd = E psi.
    2. The band's target ear covariance is p1 direct(d1) + p2 direct(d2) + pd diffuse from
       HrtfTargets: two sources sounding at once reach the ears each from its own direction.
       A narrowed field keeps width^2 of its directional channels' power: its diffuse part
       moves by that share from the head's diffuse field toward W alone, which the linear
       decoder renders alike at both ears, so that width 0 is the same centred mono image in
       both renderings rather than an enveloping diffuse one.
    3. CovarianceMixing finds the least-change mix of W, X, Y, Z that reaches it; the prototype
       is a linear first-order binaural decoder, two wide cardioids facing the ears
       (p (1 - prototypeSideGain) + Y prototypeSideGain, with p = sqrt(2) W): every direction
       reaches both ears, the near one louder, so the mix starts from signals whose level
       differences already point the right way and changes them little. What the mix cannot
       reach (an input of lower rank than the target, as a lone W for a diffuse target) comes
       from the prototype's signals decorrelated, mixed to the residual covariance.
    4. Per bin, the mixes are interpolated between the bands' centres, so they change smoothly
       across frequency as the smoothed covariances make them change smoothly in time. Each
       ear's row turns in phase from one band to the next (the interaural phase grows with
       frequency, and the quieter ear takes most of it): the turn is taken out before the
       linear interpolation and put back in proportion, since interpolating two rows half a
       turn apart would cancel the ear's level between the centres.

    The decorrelator delays each bin of the prototype's two signals by a whole number of frames,
    a different number per bin and ear (fixed, seeded): at least one frame length apart, so that
    the delayed windows do not overlap and the copies are uncorrelated with each other and with
    the input, and at most decorrelatorMaxSeconds, within the time the ear fuses a reflection
    with the sound.

    The input is clipped at +-inputLimit first, 200 dB above full scale, where only a fault
    upstream takes it: the transform and the analysis run in single precision, a band's summed
    squared spectra overflow it from inputs of about 1e15, and one infinite frame would leave the
    smoothed covariances not a number for good. Below the limit, every output is finite; an
    input that is not a number, a host's fault, is taken as silence for the same reason. */
class ParametricCore
{
public:
    ParametricCore(double sampleRateHz, const HrirSet& measured, double diffuseFieldPower);

    bool usable() const noexcept { return targets.usable(); }
    int latencySamples() const noexcept { return transform.latencySamples(); }
    const BandLayout& bands() const noexcept { return layout; }
    const FieldAnalysis& fieldAnalysis() const noexcept { return analysis; }
    /** The last frame's model of a band's field. */
    const FieldModel& fieldModel(int band) const noexcept { return models[static_cast<std::size_t>(band)]; }

    void setFieldTransform(const FieldTransform& fieldTransform) noexcept;
    void reset() noexcept;
    void render(const float* const* in, float* const* out, int numSamples) noexcept;

    static constexpr double prototypeSideGain = 1.0 / 3.0;
    static constexpr double decorrelatorMaxSeconds = 0.03;
    static constexpr float inputLimit = 1e10f;

    ParametricCore(const ParametricCore&) = delete;
    ParametricCore& operator=(const ParametricCore&) = delete;

private:
    using Mix = std::array<std::complex<float>, numMixOutputs * numMixInputs>;
    using ResidualMix = std::array<std::complex<float>, numMixOutputs * numMixOutputs>;

    void processFrame(const std::complex<float>* const* in, std::complex<float>* const* out) noexcept;
    void solveBands() noexcept;
    void decorrelate(const std::complex<float>* const* in) noexcept;
    void applyMixes(const std::complex<float>* const* in, std::complex<float>* const* out) noexcept;
    void chooseDelays(int maxDelayFrames);
    EarCovariance diffuseAtWidth(int band) const noexcept;

    BandLayout layout;
    HrtfTargets targets;
    FieldAnalysis analysis;
    ShortTimeTransform transform;
    FieldConditioner conditioner;
    InputMixing prototype;
    double directionalShare = 1.0;  // width^2
    PlaneWaveFit fit;

    std::vector<Mix> mixes;                  // [band]
    std::vector<ResidualMix> residualMixes;  // [band]
    std::vector<FieldModel> models;          // [band]
    std::vector<Mix> untwistedMixes;         // [band]: the next band's mix with each row's turn taken out
    std::vector<std::array<float, numEars>> rowTurns;  // [band]: each ear row's phase turn to the next band, radians
    std::vector<int> lowerBand;              // [bin]: the band whose centre lies at or below it
    std::vector<float> upperShare;           // [bin]: the next band's share in its mix

    int historyFrames = 0;
    int historySlot = 0;
    std::vector<std::complex<float>> prototypeHistory;  // [frame slot][ear][bin]
    std::vector<std::complex<float>> decorrelated;      // [ear][bin]
    std::vector<int> delays;                            // [ear][bin], frames

    std::array<std::vector<float>, numAmbiChannels> limited;  // the input within +-inputLimit
    std::array<std::vector<float>, numAmbiChannels> stage;  // the conditioned input
};
} // namespace vorlan
