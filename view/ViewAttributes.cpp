/*
 * Looks up four vertex attributes by name once per program and keeps only those the linked shaders
 * declare. Each kept attribute is pointed at its field of the interleaved ViewVertex layout. The
 * offsets are byte offsets into the bound array buffer, so enable belongs after that buffer is
 * bound. disable switches off the same arrays.
 */
#include "ViewAttributes.h"

#include "GpuMesh.h"

#include <cstddef>

namespace vorlan
{
using namespace ::juce::gl;

namespace
{
std::unique_ptr<juce::OpenGLShaderProgram::Attribute> findAttribute(juce::OpenGLShaderProgram& program, const char* name)
{
    // A name the shaders lack gives null. With this view's vertex shader only "position" is found,
    // and enable and disable skip the rest.
    if (glGetAttribLocation(program.getProgramID(), name) < 0)
        return nullptr;
    return std::make_unique<juce::OpenGLShaderProgram::Attribute>(program, name);
}

struct Binding
{
    juce::OpenGLShaderProgram::Attribute* attribute;
    GLint numFloats;
    std::size_t offset;
};
} // namespace

ViewAttributes::ViewAttributes(juce::OpenGLShaderProgram& program)
    : position(findAttribute(program, "position")),
      normal(findAttribute(program, "normal")),
      sourceColour(findAttribute(program, "sourceColour")),
      // The shaders of the head view spell it this way.
      textureCoordIn(findAttribute(program, "texureCoordIn"))
{
}

void ViewAttributes::enable()
{
    const Binding bindings[] = { { position.get(), 3, offsetof(ViewVertex, position) },
                                 { normal.get(), 3, offsetof(ViewVertex, normal) },
                                 { sourceColour.get(), 4, offsetof(ViewVertex, colour) },
                                 { textureCoordIn.get(), 2, offsetof(ViewVertex, texCoord) } };
    for (const auto& b : bindings)
    {
        if (b.attribute == nullptr)
            continue;
        const auto id = static_cast<GLuint>(b.attribute->attributeID);
        // The stride is a whole ViewVertex; for example, position reads 3 floats starting at its
        // offset within each vertex.
        glVertexAttribPointer(id, b.numFloats, GL_FLOAT, GL_FALSE, sizeof(ViewVertex),
                              reinterpret_cast<const GLvoid*>(b.offset));
        glEnableVertexAttribArray(id);
    }
}

void ViewAttributes::disable()
{
    for (auto* attribute : { position.get(), normal.get(), sourceColour.get(), textureCoordIn.get() })
        if (attribute != nullptr)
            glDisableVertexAttribArray(static_cast<GLuint>(attribute->attributeID));
}
} // namespace vorlan
