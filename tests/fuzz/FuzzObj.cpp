// Parses arbitrary text as a head model. The parser promises never to fail, and the meshes it
// returns go straight to the GPU, where an index past the vertices reads foreign memory.
#include "view/HeadModelFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A JUCE string must hold valid UTF-8: other bytes would test JUCE's string class, which
    // reads past their end, and never reach the parser.
    const auto* text = reinterpret_cast<const char*>(data);
    if (!juce::CharPointer_UTF8::isValidString(text, static_cast<int>(size)))
        return 0;
    vorlan::HeadModelFile file;
    if (file.load(juce::String::fromUTF8(text, static_cast<int>(size))).failed())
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
