/*
 * Forwards each call to a ParametricCore that prepare() builds, and keeps the latest field
 * transform itself so that a core built later starts from it. Until a usable core exists, render()
 * writes silence and latencySamples() reports zero.
 */
#include "ParametricRenderer.h"

#include "ParametricCore.h"

#include "engine/RenderConstants.h"

#include <algorithm>

namespace vorlan
{
ParametricRenderer::ParametricRenderer() = default;
ParametricRenderer::~ParametricRenderer() = default;

void ParametricRenderer::prepare(double sampleRateHz, const HrirSet& measured, double diffuseFieldPower)
{
    // The old core is dropped first, so a set that is not usable leaves the renderer unprepared
    // rather than still running the previous set.
    core.reset();
    auto prepared = std::make_unique<ParametricCore>(sampleRateHz, measured, diffuseFieldPower);
    if (!prepared->usable())
        return;
    // Applied before the core is installed, so its first render already uses the current rotation
    // and width.
    prepared->setFieldTransform(transform);
    core = std::move(prepared);
}

bool ParametricRenderer::isPrepared() const noexcept
{
    return core != nullptr;
}

int ParametricRenderer::latencySamples() const noexcept
{
    return core != nullptr ? core->latencySamples() : 0;
}

void ParametricRenderer::setFieldTransform(const FieldTransform& newTransform) noexcept
{
    transform = newTransform;
    if (core != nullptr)
        core->setFieldTransform(transform);
}

void ParametricRenderer::reset() noexcept
{
    if (core != nullptr)
        core->reset();
}

void ParametricRenderer::render(const float* const* in, float* const* out, int numSamples) noexcept
{
    if (core != nullptr)
    {
        core->render(in, out, numSamples);
        return;
    }
    // Clamped to 0..maxBlockSamples: a negative count writes nothing.
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    for (int e = 0; e < numEars; ++e)
        std::fill_n(out[e], n, 0.0f);
}
} // namespace vorlan
