// Parses arbitrary text as a head model. The parser promises never to fail, and the meshes it
// returns go straight to the GPU, where an index past the vertices reads foreign memory.
#include "view/HeadModelFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlan::HeadModelFile file;
    if (file.load(juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size))).failed())
        std::abort();

    for (const auto& shape : file.getShapes())
    {
        const auto& mesh = shape.mesh;
        const auto numVertices = static_cast<std::size_t>(mesh.numVertices());
        if (mesh.indices.size() % 3 != 0 || mesh.positions.size() % 3 != 0)
            std::abort();
        for (const auto index : mesh.indices)
            if (index >= numVertices)
                std::abort();
        // The normals and texture coordinates never describe more vertices than there are.
        if (mesh.normals.size() > mesh.positions.size() || mesh.texCoords.size() / 2 > numVertices)
            std::abort();
    }
    return 0;
}
