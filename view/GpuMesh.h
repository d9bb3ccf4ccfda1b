#pragma once

#include "HeadModelFile.h"

#include <juce_opengl/juce_opengl.h>

namespace vorlan
{
/** The vertex record uploaded to the GPU: 48 bytes of packed floats. */
struct ViewVertex
{
    float position[3];
    float normal[3];
    float colour[4];
    float texCoord[2];
};
static_assert(sizeof(ViewVertex) == 48, "the shaders' attribute offsets assume 48-byte vertices");

class ViewAttributes;

/** One shape's vertex and index buffers. Created, drawn and destroyed on the render thread
    with its context current. */
class GpuMesh
{
public:
    GpuMesh(const ModelShape& shape, juce::OpenGLContext& context);
    ~GpuMesh();

    void draw(ViewAttributes& attributes);

    GpuMesh(const GpuMesh&) = delete;
    GpuMesh& operator=(const GpuMesh&) = delete;

private:
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    int numIndices = 0;
    juce::OpenGLContext& context;
};
} // namespace vorlan
