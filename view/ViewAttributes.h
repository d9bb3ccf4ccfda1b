#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace vorlan
{
/** The shader program's vertex attributes that exist, bound to the ViewVertex layout. */
class ViewAttributes
{
public:
    explicit ViewAttributes(juce::OpenGLShaderProgram& program);

    void enable();
    void disable();

private:
    using Attribute = juce::OpenGLShaderProgram::Attribute;
    std::unique_ptr<Attribute> position, normal, sourceColour, textureCoordIn;
};
} // namespace vorlan
