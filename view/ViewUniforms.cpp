/*
 * Resolves the program's uniforms by name once, leaving null any the shaders lack. set then writes
 * the two matrices, texture unit 0 and a fixed light vector into whichever of them exist.
 */
#include "ViewUniforms.h"

namespace vorlan
{
namespace
{
std::unique_ptr<juce::OpenGLShaderProgram::Uniform> findUniform(juce::OpenGLShaderProgram& program, const char* name)
{
    if (program.getUniformIDFromName(name) < 0)
        return nullptr;
    return std::make_unique<juce::OpenGLShaderProgram::Uniform>(program, name);
}
} // namespace

ViewUniforms::ViewUniforms(juce::OpenGLShaderProgram& program)
    : projectionMatrix(findUniform(program, "projectionMatrix")),
      viewMatrix(findUniform(program, "viewMatrix")),
      demoTexture(findUniform(program, "demoTexture")),
      lightPosition(findUniform(program, "lightPosition")),
      bouncingNumber(findUniform(program, "bouncingNumber"))
{
}

void ViewUniforms::set(const Matrix4& projection, const Matrix4& view)
{
    if (projectionMatrix != nullptr)
        projectionMatrix->setMatrix4(projection.data(), 1, false);
    if (viewMatrix != nullptr)
        viewMatrix->setMatrix4(view.data(), 1, false);
    if (demoTexture != nullptr)
        demoTexture->set(0);
    if (lightPosition != nullptr)
        lightPosition->set(-0.3f, 0.2f, 0.3f, 0.0f);
}
} // namespace vorlan
