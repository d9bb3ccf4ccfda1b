/*
 * Holds the GPU meshes of one head model, parsed from model text embedded in ResourceBank. The
 * default model loads on construction, and loadModel swaps in another by replacing every mesh.
 */
#include "HeadMeshSet.h"

#include "ResourceBank.h"

namespace vorlan
{
HeadMeshSet::HeadMeshSet(juce::OpenGLContext& context)
{
    loadModel(defaultModel, context);
}

juce::String HeadMeshSet::modelText(int modelIndex)
{
    switch (modelIndex)
    {
        case defaultModel: return juce::String::fromUTF8(ResourceBank::Head_obj, ResourceBank::Head_objSize);
        case partnerModel: return juce::String::fromUTF8(ResourceBank::HeadTalvane_obj, ResourceBank::HeadTalvane_objSize);
        default: return {};
    }
}

void HeadMeshSet::loadModel(int modelIndex, juce::OpenGLContext& context)
{
    // Unknown indices leave the current model in place. Clearing meshes deletes the old GL
    // buffers, so the context must be current.
    if (modelIndex != defaultModel && modelIndex != partnerModel)
        return;
    file.load(modelText(modelIndex));
    meshes.clear();
    for (const auto& shape : file.getShapes())
        meshes.push_back(std::make_unique<GpuMesh>(shape, context));
}

void HeadMeshSet::draw(juce::OpenGLContext&, ViewAttributes& attributes)
{
    for (auto& mesh : meshes)
        mesh->draw(attributes);
}
} // namespace vorlan
