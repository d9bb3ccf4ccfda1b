#pragma once

#include "DecoderFilters.h"
#include "engine/HrirSet.h"

namespace vorlan
{
/** Whether a set could be designed from, and if not, why. */
enum class DesignStatus
{
    designed,
    tooFewDirections,      // fewer distinct directions than a first-order fit can average over
    tooLittleOfTheSphere,  // the directions cover less than half of the sphere
    silent                 // the responses hold no sound around 1 kHz, the level's reference
};

/** What the design aims at, besides the measured set. */
struct DesignTarget
{
    double diffuseFieldPower = 1.0;  // per ear, on the FFT's unscaled power scale: the flat level of the rendered diffuse field
    int measuredRateHz = 0;          // the rate the set was measured at, before any resampling; 0 = the set's own
    /** The head whose diffuse-field ear covariance the constraint aims at, at the set's rate;
        nullptr = the set's own. For a set that is not a head's measurement but a decoder's
        rendering (plane-wave responses of first-order filters), whose coherence is the one
        to be repaired, not kept: the measured head it was made from. */
    const HrirSet* coherenceSource = nullptr;
};

struct DesignResult
{
    DesignStatus status = DesignStatus::tooFewDirections;
    DecoderFilters filters;  // empty unless designed
};

/** Designs the engine's first-order decoding filters from a measured HRIR set, at the set's
    own rate (resample the set to the host rate first).

    1. Directions are weighted by the solid angle each stands for (QuadratureWeights), so
       dense regions of a grid do not outvote sparse ones and a hole stays a hole.
    2. All responses move by one common delay so that their weighted mean onset sits at
       leadSeconds: a common delay is inaudible, and it leaves the filters room before the
       sound arrives for what a fit spreads ahead of it.
    3. Diffuse-field equalisation of the set: the weighted mean power over directions and
       ears, smoothed over a third octave, is inverted, so that every set starts from the same
       flat timbre. Above min(16 kHz, 80 % of the measurement's Nyquist frequency) the gain is
       held: loudspeakers and anti-aliasing filters roll off there, not the head. Towards low
       frequencies, the measurement is trusted down to where its diffuse field falls more than
       extensionDropDb below its 1 kHz value (a head's diffuse field stays within a few dB of
       it down to tens of hertz, so such a fall is the loudspeaker's or a removed common
       transfer function's); below, each response is replaced by the head's low-frequency
       behaviour: a pure delay whose level difference from the diffuse field fades towards
       0 dB at DC (log-linear in frequency), since a head shadows nothing where it is small
       against the wavelength. The boost is limited to maxBoostDb above the 1 kHz gain.
    4. Below the cut-on fc = c / (2 pi r), where the head's size kr reaches the order 1 and a
       first-order fit stops holding the responses, a weighted least-squares fit of the
       measured magnitudes with the phase of a pure delay per ear: half the direction's
       measured interaural delay (from the cross-correlation of its two ears below 1.5 kHz),
       each ear on its own side of the common delay. The delay, not the measured phase, is
       fitted, so the interaural time cue is what the low band keeps, also for sets whose low
       end is noise (DTF sets). The head radius r comes from the set's own interaural delay
       at the side by Woodworth's law, ITD = (r / c) (pi / 2 + 1), so fc needs no constant
       of ours.
    5. From fc up: magnitude least squares. A first-order decoder cannot follow the ears'
       phase there, and fitting it would throw away energy; bin by bin, each direction's
       target is its measured magnitude with the phase the fit gave it one bin lower (plus
       one bin of the common delay), so the phase continues smoothly from the low band.
    6. The diffuse-field covariance constraint, per bin, as the fit goes: the ears' 2x2
       covariance of a rendered diffuse field (the four channels' diffuse powers through the
       filters) is mixed to equal the measured set's (the weighted mean of h h^H over its
       directions). This restores the measured interaural coherence (low above 1 kHz for a
       real head), which a first-order fit keeps too high, and with it each ear's
       diffuse-field timbre. Of all the mixes that reach the target (CovarianceConstraint),
       the one taken brings the plane-wave responses over the measured directions nearest to
       the magnitude fit's own target, the measured magnitudes with the fit's phases: it keeps
       more of the level differences between the ears than the least-change mix does (median
       level-difference error over all directions of three measured heads 1.2-1.5 dB instead
       of 1.4-1.8 dB). Each bin is mixed before the next bin's phases continue from it, so the
       filters stay smooth across frequency.
    7. Diffuse-field equalisation of the decoder to target.diffuseFieldPower, flat (held like
       the set's above 16 kHz), so that sets and presets share one level and timbre.
    8. The design works on the FFT grid of the filters' own length, filterSeconds rounded up
       to whole engine partitions (longer only if a response does not fit), so the filters
       are its inverse transforms with a half-cosine fade over their last eighth. The fade
       and the time-aliasing of the grid smooth the spectra a little, so the covariance is
       repaired (with the least-change mix, which keeps what step 6 chose), equalised and cut
       again, equalisationPasses times in all; they converge within a few passes.

    What first order cannot give under step 6. From about 1 kHz a head's diffuse field is
    nearly incoherent between the ears. Two mirror-image ears reach a coherence IC only with
    the lateral (Y) part of a plane wave's response at least sqrt(3 (1 - IC) / (1 + IC)) times
    the omnidirectional part, and then the interaural phase at the side lies between about 115
    and 180 degrees (first order could wind it further for the front or for the back half, not
    for both), while a head's passes 180 degrees near 0.7 kHz and 360 near 1.4 kHz. So from
    about 0.8 to 1.5 kHz the side is far out of phase, and the ears' low-passed
    cross-correlation, in which those frequencies weigh most, puts the side's delay near
    480 us where heads measure 700-790 us. Asking the fit for a longer delay moves it by less
    than 10 us after the mix of step 6, and a decoder refitted within the covariance moves the
    side only by pulling other directions wrong. For the same reason the level differences
    between the ears are about twice as far off at 1 and 2 kHz as without the constraint, also
    for decoders fitted to the level differences within it, not only for the mix chosen here.

    Allocates, and takes about a tenth of a second for a set of a few thousand directions: run
    it on a loading thread, never the audio thread. */
class DecoderDesign
{
public:
    static DesignResult design(const HrirSet& set, const DesignTarget& target);

    /** A first-order fit has four unknowns per ear and bin; it averages over twice as many. */
    static constexpr int minDirections = 8;
    /** A set covering less than a hemisphere has no diffuse field to constrain to. */
    static constexpr double minCoveredFraction = 0.5;
    /** The bulk delay of the built-in presets too, so that switching does not move in time. */
    static constexpr double leadSeconds = 0.6e-3;
    /** 1024 taps at 48 kHz, 21 ms: besides the head and torso's few milliseconds and the lead,
        a frequency resolution of about 50 Hz, so that the covariance constraint holds within
        the narrow third-octave bands at a few hundred hertz, where a real head's coherence
        still changes quickly (with half the length it missed them by up to 0.03). */
    static constexpr double filterSeconds = 1024.0 / 48000.0;
    static constexpr double extensionDropDb = 6.0;
    static constexpr double maxBoostDb = 12.0;
    static constexpr double equalisationReferenceHz = 1000.0;
    static constexpr double equalisationHoldHz = 16000.0;
    static constexpr double measuredBandFraction = 0.8;
    static constexpr int equalisationPasses = 8;
};
} // namespace vorlan
