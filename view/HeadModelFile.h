#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace vorlan
{
/** One face corner as written in an OBJ file, zero-based; -1 where the reference is absent. */
struct CornerRef
{
    int vertexIndex = -1;
    int textureIndex = -1;
    int normalIndex = -1;

    bool operator<(const CornerRef& other) const noexcept;
};

/** Triangles ready for upload: entry k of positions, normals and texCoords describes vertex
    k as far as each array reaches. */
struct ModelMesh
{
    std::vector<float> positions;       // x, y, z per vertex
    std::vector<float> normals;         // x, y, z per vertex
    std::vector<float> texCoords;       // u, v per vertex
    std::vector<std::uint32_t> indices; // three per triangle

    int numVertices() const noexcept { return static_cast<int>(positions.size() / 3); }
};

struct ModelShape
{
    juce::String name;
    ModelMesh mesh;
};

/** The subset of Wavefront OBJ that the head models use: positions, normals, texture
    coordinates, polygonal faces (split into fans) and groups. Parsing never fails: unreadable
    numbers read as 0 and references out of range contribute nothing. */
class HeadModelFile
{
public:
    /** Replaces the shapes held with those of `text`. Always succeeds. */
    juce::Result load(const juce::String& text);

    const std::vector<ModelShape>& getShapes() const noexcept { return shapes; }

private:
    std::vector<ModelShape> shapes;
};
} // namespace vorlan
