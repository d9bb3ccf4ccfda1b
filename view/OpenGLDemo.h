#pragma once

#include "HeadMeshSet.h"
#include "ViewAttributes.h"
#include "ViewUniforms.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

namespace vorlan
{
class LumethAudioProcessor;

/** The listener's head as a cloud of points over the window's background, turned by Yaw,
    Pitch and Roll. Dragging sideways sets Yaw; a double click centres the head.

    Threads: the constructor, setters and mouse handlers run on the message thread; the
    renderer callbacks on the context's render thread, which alone touches OpenGL objects.
    The values they share are atomics. Nothing is drawn unless refresh() asks for it. */
class OpenGLDemo final : public juce::Component, private juce::OpenGLRenderer
{
public:
    explicit OpenGLDemo(LumethAudioProcessor& processor);
    ~OpenGLDemo() override;

    /** The head's orientation in turns (-0.5 .. 0.5), signed as the sound is: yaw positive
        turns the head to its left, pitch positive looks up, roll positive tilts it towards
        its left shoulder. */
    void setHeadRotation(float yaw, float pitch, float roll);

    /** 0 for the default head, 2 for the partner's; reloads only on a change. */
    void setHeadModel(int index);

    /** Asks the context for one frame. */
    void refresh();

    /** True once the context has said it cannot run shaders. */
    bool lacksShaderSupport() const noexcept { return noShaderSupport.load(); }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    static const char* const vertexShaderSource;
    static const char* const fragmentShaderSource;

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void drawBackground();
    void buildShaderProgram();
    void releaseContextObjects();

    LumethAudioProcessor& processor;
    juce::OpenGLContext glContext;
    std::atomic<float> headYaw { 0.0f }, headPitch { 0.0f }, headRoll { 0.0f };
    const float zoomFactor = 5.0f;
    float dragStartYaw = 0.0f;
    juce::Image backgroundImage;
    bool backgroundPending = true;
    juce::OpenGLTexture backgroundTexture;
    int viewportWidth = 0, viewportHeight = 0;
    std::atomic<bool> noShaderSupport { false };
    std::atomic<int> modelIndex { HeadMeshSet::defaultModel };
    std::atomic<bool> modelReloadPending { false };
    bool shadersPending = true;
    std::atomic<int> viewWidth { 250 }, viewHeight { 250 };
    std::unique_ptr<juce::OpenGLShaderProgram> shaderProgram;
    std::unique_ptr<HeadMeshSet> meshSet;
    std::unique_ptr<ViewAttributes> attributes;
    std::unique_ptr<ViewUniforms> uniforms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OpenGLDemo)
};
} // namespace vorlan
