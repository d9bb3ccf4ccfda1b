#include "ParametricRenderer.h"

#include "ParametricCore.h"

#include "engine/RenderConstants.h"

#include <algorithm>

namespace vorlan
{
ParametricRenderer::ParametricRenderer() = default;
ParametricRenderer::~ParametricRenderer() = default;

void ParametricRenderer::prepare(double, const HrirSet&, double)
{
    core.reset();
}

bool ParametricRenderer::isPrepared() const noexcept
{
    return core != nullptr;
}

int ParametricRenderer::latencySamples() const noexcept
{
    return 0;
}

void ParametricRenderer::setFieldTransform(const FieldTransform& newTransform) noexcept
{
    transform = newTransform;
}

void ParametricRenderer::reset() noexcept
{
}

void ParametricRenderer::render(const float* const*, float* const* out, int numSamples) noexcept
{
    const int n = std::clamp(numSamples, 0, maxBlockSamples);
    for (int e = 0; e < numEars; ++e)
        std::fill_n(out[e], n, 0.0f);
}
} // namespace vorlan
