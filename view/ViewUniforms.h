#pragma once

#include "ViewMatrices.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace vorlan
{
/** The shader program's uniforms that exist, set once per frame. */
class ViewUniforms
{
public:
    explicit ViewUniforms(juce::OpenGLShaderProgram& program);

    void set(const Matrix4& projection, const Matrix4& view);

private:
    using Uniform = juce::OpenGLShaderProgram::Uniform;
    std::unique_ptr<Uniform> projectionMatrix, viewMatrix, demoTexture, lightPosition, bouncingNumber;
};
} // namespace vorlan
