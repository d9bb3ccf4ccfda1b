#pragma once

#include "GpuMesh.h"
#include "HeadModelFile.h"

#include <memory>
#include <vector>

namespace vorlan
{
class ViewAttributes;

/** The parsed head model and its GPU buffers. Lives on the render thread, with the context
    current. */
class HeadMeshSet
{
public:
    /** Model 0 is the default head, model 2 the partner's. */
    static constexpr int defaultModel = 0;
    static constexpr int partnerModel = 2;

    /** Loads and uploads the default head. */
    explicit HeadMeshSet(juce::OpenGLContext& context);

    /** Replaces the model; an index other than 0 or 2 changes nothing. */
    void loadModel(int modelIndex, juce::OpenGLContext& context);

    void draw(juce::OpenGLContext& context, ViewAttributes& attributes);

    /** The embedded text of a model, or an empty string for an unknown index. */
    static juce::String modelText(int modelIndex);

private:
    HeadModelFile file;
    std::vector<std::unique_ptr<GpuMesh>> meshes;
};
} // namespace vorlan
