/*
 * Moves a shape's mesh to the GPU. Positions, normals and texture coordinates are interleaved into
 * 48-byte ViewVertex records and uploaded with the 32-bit indices into two static buffers when the
 * GpuMesh is made; both buffers are deleted with it. draw binds the buffers, has the shared
 * ViewAttributes enable the vertex attributes and draws the indices as triangles.
 */
#include "GpuMesh.h"

#include "ViewAttributes.h"

namespace vorlan
{
using namespace ::juce::gl;

namespace
{
// Vertices without a normal or texture coordinate get a neutral one.
constexpr float missingNormal = 0.5f;
constexpr float missingTexCoord = 0.5f;

// Vertex k takes floats 3k..3k+2 of positions and normals and floats 2k and 2k+1 of texCoords. A
// normal or texture coordinate past the end of its array becomes 0.5, and every colour is opaque
// white.
std::vector<ViewVertex> vertexRecords(const ModelMesh& mesh)
{
    std::vector<ViewVertex> vertices(static_cast<std::size_t>(mesh.numVertices()));
    for (std::size_t k = 0; k < vertices.size(); ++k)
    {
        auto& v = vertices[k];
        for (std::size_t i = 0; i < 3; ++i)
        {
            v.position[i] = mesh.positions[3 * k + i];
            v.normal[i] = 3 * k + i < mesh.normals.size() ? mesh.normals[3 * k + i] : missingNormal;
        }
        for (std::size_t i = 0; i < 4; ++i)
            v.colour[i] = 1.0f;
        for (std::size_t i = 0; i < 2; ++i)
            v.texCoord[i] = 2 * k + i < mesh.texCoords.size() ? mesh.texCoords[2 * k + i] : missingTexCoord;
    }
    return vertices;
}
} // namespace

GpuMesh::GpuMesh(const ModelShape& shape, juce::OpenGLContext& owner)
    : numIndices(static_cast<int>(shape.mesh.indices.size())), context(owner)
{
    const auto vertices = vertexRecords(shape.mesh);
    context.extensions.glGenBuffers(1, &vertexBuffer);
    context.extensions.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    context.extensions.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ViewVertex)),
                                    vertices.data(), GL_STATIC_DRAW);

    context.extensions.glGenBuffers(1, &indexBuffer);
    context.extensions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    context.extensions.glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                                    static_cast<GLsizeiptr>(shape.mesh.indices.size() * sizeof(std::uint32_t)),
                                    shape.mesh.indices.data(), GL_STATIC_DRAW);
}

GpuMesh::~GpuMesh()
{
    context.extensions.glDeleteBuffers(1, &vertexBuffer);
    context.extensions.glDeleteBuffers(1, &indexBuffer);
}

void GpuMesh::draw(ViewAttributes& attributes)
{
    // Both buffers are bound again on every draw, since other buffers may have been bound since
    // upload. Attributes are enabled after binding, so any pointers they set refer to this mesh.
    context.extensions.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    context.extensions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    attributes.enable();
    glDrawElements(GL_TRIANGLES, numIndices, GL_UNSIGNED_INT, nullptr);
    attributes.disable();
}
} // namespace vorlan
