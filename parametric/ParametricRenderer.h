#pragma once

#include "engine/FieldTransform.h"
#include "engine/HrirSet.h"

#include <memory>

namespace vorlan
{
class ParametricCore;

/** First-order ambisonics to binaural stereo at the full resolution of a measured HRIR set.

    Per time-frequency tile it estimates where the sound comes from and how diffuse it is, and
    mixes the four input channels so that the ears' 2x2 covariance becomes that of the measured
    head: the HRTF pair of the estimated direction for the direct part, the set's diffuse-field
    covariance for the rest. The method, the transform and every constant are explained in the
    classes that make them (ParametricCore.h).

    prepare() allocates; everything else belongs to the audio thread and never allocates,
    locks or touches a file. Not prepared, it renders silence. */
class ParametricRenderer
{
public:
    ParametricRenderer();
    ~ParametricRenderer();

    /** Analyses the measured set and sizes every buffer. Allocates and may take a while: never
        on the audio thread. `measured` is the set at the host rate with its own measured
        directions; `diffuseFieldPower` is the linear design's target level
        (DesignTarget::diffuseFieldPower), so that both modes render a diffuse field at one
        level and switching does not jump. A set with no usable direction leaves the renderer
        unprepared. Not concurrent with render(): to change sets while playing, prepare another
        instance on a loading thread and hand it to the audio thread whole. */
    void prepare(double sampleRateHz, const HrirSet& measured, double diffuseFieldPower);
    bool isPrepared() const noexcept;

    /** Input-to-output delay in samples, at most 1024 at every rate; fixed after prepare. */
    int latencySamples() const noexcept;

    /** The same meaning as BinauralEngine::setFieldTransform (rotation yaw-pitch-roll, width).
        Audio thread. */
    void setFieldTransform(const FieldTransform& transform) noexcept;

    /** Forgets the audio in flight and the analysis' history. Audio thread. */
    void reset() noexcept;

    /** in: W, X, Y, Z as BinauralEngine::render takes them (X front, Y left, Z up, W at the
        FuMa scale); out: left, right (may alias in[0], in[1]). Any numSamples up to
        maxBlockSamples. No allocation, no lock. Audio thread. */
    void render(const float* const* in, float* const* out, int numSamples) noexcept;

    ParametricRenderer(const ParametricRenderer&) = delete;
    ParametricRenderer& operator=(const ParametricRenderer&) = delete;

private:
    std::unique_ptr<ParametricCore> core;  // everything sized by the rate and the set; null until prepared
    FieldTransform transform;
};
} // namespace vorlan
