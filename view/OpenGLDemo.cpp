/*
 * Renders the listener's head as OpenGL points over a cropped background image. Calls on the
 * message thread only store values in atomics (rotation, model index, view size, reload flag) and
 * request a frame. renderOpenGL then draws the background, builds the shader program and meshes on
 * first use, sets the matrices, applies any pending model change and draws. Context creation and
 * closing drop the GL objects and raise pending flags so the next frame rebuilds them.
 */
#include "OpenGLDemo.h"

#include "ResourceBank.h"
#include "processor/LumethAudioProcessor.h"

#include <cmath>

namespace vorlan
{
using namespace ::juce::gl;

namespace
{
// Part of the window's background image, in image pixels, that is uploaded as this view's
// background texture.
const juce::Rectangle<int> viewAreaInWindow { 143, 43, 250, 250 };
const juce::Colour clearColour { 73, 76, 81 };
// Dragging across the full width changes Yaw by half of its range.
constexpr float dragTurnsPerWidth = 0.5f;
} // namespace

const char* const OpenGLDemo::vertexShaderSource =
    "uniform mat4 projectionMatrix;\nuniform mat4 viewMatrix;\nattribute vec4 position;\n"
    "void main() {vec4 pos = projectionMatrix * viewMatrix * position;gl_Position = pos;}";
// Every point is drawn opaque black; the vertex shader only projects positions.
const char* const OpenGLDemo::fragmentShaderSource = "void main() {gl_FragColor = vec4( 0., 0., 0., 1.0);}";

OpenGLDemo::OpenGLDemo(LumethAudioProcessor& p)
    : processor(p),
      backgroundImage(juce::ImageCache::getFromMemory(ResourceBank::InterfaceVorlantete3D_nue_jpg,
                                                      ResourceBank::InterfaceVorlantete3D_nue_jpgSize))
{
    setName("openGLDemo");
    glContext.setRenderer(this);
    glContext.attachTo(*this);
    // With continuous repainting off, frames come only from triggerRepaint, which here and
    // refresh() call.
    glContext.setContinuousRepainting(false);
    glContext.triggerRepaint();
    glContext.setComponentPaintingEnabled(false);
}

OpenGLDemo::~OpenGLDemo()
{
    // Detaching before the members are destroyed lets the closing callback release GL objects
    // while the object still exists.
    glContext.detach();
}

void OpenGLDemo::setHeadRotation(float yaw, float pitch, float roll)
{
    headYaw = yaw;
    headPitch = pitch;
    headRoll = roll;
}

void OpenGLDemo::setHeadModel(int index)
{
    if (index == modelIndex.load())
        return;
    // The index is stored before the flag is raised, so the render thread's exchange on the flag
    // sees the new index.
    modelIndex = index;
    modelReloadPending = true;
}

void OpenGLDemo::refresh()
{
    // The size is captured here for the render thread, which uses it for the projection's aspect
    // ratio.
    viewWidth = getWidth();
    viewHeight = getHeight();
    glContext.triggerRepaint();
}

//==============================================================================
void OpenGLDemo::mouseDown(const juce::MouseEvent&)
{
    processor.parameterModel().beginGesture(yawIndex);
    // Drags are measured from the value at the press, not accumulated between events.
    dragStartYaw = processor.parameterModel().get(yawIndex);
}

void OpenGLDemo::mouseDrag(const juce::MouseEvent& event)
{
    const int dx = juce::roundToInt(event.position.x - event.mouseDownPosition.x);
    // For example, with a width of 250, a start of 0.9 and dx = 125, yaw = 0.9 + 0.25 = 1.15,
    // which wraps to 0.15.
    float yaw = dragStartYaw + static_cast<float>(dx) / static_cast<float>(getWidth()) * dragTurnsPerWidth;
    while (yaw > 1.0f)
        yaw -= 1.0f;
    while (yaw < 0.0f)
        yaw += 1.0f;
    processor.parameterModel().setNotifyingHost(yawIndex, yaw);
}

void OpenGLDemo::mouseUp(const juce::MouseEvent&)
{
    processor.parameterModel().endGesture(yawIndex);
}

void OpenGLDemo::mouseDoubleClick(const juce::MouseEvent&)
{
    // All three parameters are set to 0.5 directly, with no begin or end gesture around them.
    for (const auto index : { yawIndex, pitchIndex, rollIndex })
        processor.parameterModel().setNotifyingHost(index, 0.5f);
}

//==============================================================================
void OpenGLDemo::newOpenGLContextCreated()
{
    // A context made again (a host hiding and showing the window) gets everything rebuilt,
    // so the head shows again.
    releaseContextObjects();
    shadersPending = true;
    backgroundPending = true;
    // The reload flag is cleared because buildShaderProgram raises it again whenever the wanted
    // model is not the default.
    modelReloadPending = false;
}

void OpenGLDemo::openGLContextClosing()
{
    // The texture is released only here; on a new context it is reloaded through backgroundPending
    // instead.
    backgroundTexture.release();
    releaseContextObjects();
}

void OpenGLDemo::releaseContextObjects()
{
    meshSet.reset();
    shaderProgram.reset();
    attributes.reset();
    uniforms.reset();
}

void OpenGLDemo::drawBackground()
{
    if (backgroundPending)
    {
        GLint viewport[4] {};
        // The viewport is read once per upload, and its size is the target copyTexture draws into.
        glGetIntegerv(GL_VIEWPORT, viewport);
        viewportWidth = viewport[2];
        viewportHeight = viewport[3];
        backgroundTexture.loadImage(backgroundImage.getClippedImage(viewAreaInWindow));
        backgroundPending = false;
    }
    backgroundTexture.bind();

    auto scale = static_cast<float>(glContext.getRenderingScale());
    // At exactly 2x the texture would miss its last row and column of pixels.
    if (scale == 2.0f)
        scale = 2.001f;
    // For example, a 250 by 250 texture at scale 2.001 gives 500.25, and the smallest integer
    // container is 501 by 501.
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(backgroundTexture.getWidth()) * scale,
                                             static_cast<float>(backgroundTexture.getHeight()) * scale)
                          .getSmallestIntegerContainer();
    glContext.copyTexture(area, area, viewportWidth, viewportHeight, false);
}

void OpenGLDemo::buildShaderProgram()
{
    // This is checked every frame. shaderProgram stays null, so renderOpenGL stops after the
    // background.
    if (!glContext.areShadersAvailable())
    {
        noShaderSupport = true;
        return;
    }
    if (!shadersPending)
        return;
    // The flag is cleared before compiling, so a failed compile or link is not retried until a new
    // context is created.
    shadersPending = false;

    auto program = std::make_unique<juce::OpenGLShaderProgram>(glContext);
    if (!program->addVertexShader(vertexShaderSource) || !program->addFragmentShader(fragmentShaderSource)
        || !program->link())
        return;

    // The previous objects are released only once the new program has linked.
    releaseContextObjects();
    shaderProgram = std::move(program);
    shaderProgram->use();
    // The mesh set always starts with the default head; another index is loaded on this same frame
    // through the raised flag.
    meshSet = std::make_unique<HeadMeshSet>(glContext);
    if (modelIndex.load() != HeadMeshSet::defaultModel)
        modelReloadPending = true;
    attributes = std::make_unique<ViewAttributes>(*shaderProgram);
    uniforms = std::make_unique<ViewUniforms>(*shaderProgram);
}

void OpenGLDemo::renderOpenGL()
{
    glClearColor(clearColour.getFloatRed(), clearColour.getFloatGreen(), clearColour.getFloatBlue(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Depth testing is off while the background is copied, then switched on with GL_LESS for the
    // head.
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    drawBackground();
    buildShaderProgram();
    if (shaderProgram == nullptr)
        return;

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    shaderProgram->use();
    // The models face the viewer (+z) with +y up, so the head's own left lies towards +x.
    // Looking up turns the face from +z towards +y, a negative turn about x, and a tilt
    // towards the left shoulder turns +y towards +x, a negative turn about z.
    uniforms->set(headProjectionMatrix(zoomFactor, static_cast<float>(viewWidth.load()), static_cast<float>(viewHeight.load())),
                  headViewMatrix(headYaw, -headPitch, -headRoll));
    // Point mode draws only the triangles' vertices.
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);

    // exchange clears the flag in the same step it is read, so a request made after this point is
    // picked up on the next frame.
    if (modelReloadPending.exchange(false))
        meshSet->loadModel(modelIndex, glContext);
    meshSet->draw(glContext, *attributes);

    // The buffers are unbound so no later drawing on this context inherits the head's vertex or
    // index buffer.
    glContext.extensions.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glContext.extensions.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
} // namespace vorlan
