// The 3D head view rendered for real: Mesa's software OpenGL under a (virtual) display, the
// pixels read back from the window.

#include "processor/LumethAudioProcessor.h"
#include "view/HeadMeshSet.h"
#include "view/OpenGLDemo.h"
#include "view/ViewMatrices.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <array>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vorlan;

namespace
{
constexpr int viewSize = 250;

/** A view on the desktop, its frames read back after each refresh. */
class RenderedView
{
public:
    RenderedView() : processor(std::make_unique<LumethAudioProcessor>()), view(*processor)
    {
        view.setBounds(0, 0, viewSize, viewSize);
        view.addToDesktop(0);
        view.setVisible(true);
    }

    ~RenderedView() { view.removeFromDesktop(); }

    /** Renders with the given rotation (turns) and model, and returns the frame. */
    juce::Image render(float yaw, float pitch, float roll, int model = HeadMeshSet::defaultModel)
    {
        view.setHeadRotation(yaw, pitch, roll);
        view.setHeadModel(model);
        juce::Image frame;
        // A few frames: the first builds the program and uploads the model.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            view.refresh();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
            frame = readFront();
        }
        return frame;
    }

    OpenGLDemo& getView() { return view; }

private:
    /** What the screen shows where the view is: the GL output as the user sees it. */
    juce::Image readFront()
    {
        juce::Image image(juce::Image::RGB, viewSize, viewSize, true);
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return image;
        const auto origin = view.getScreenPosition();
        if (XImage* grab = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y, viewSize, viewSize, AllPlanes, ZPixmap))
        {
            for (int y = 0; y < viewSize; ++y)
                for (int x = 0; x < viewSize; ++x)
                {
                    const auto pixel = XGetPixel(grab, x, y);
                    image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                                        static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                                        static_cast<juce::uint8>(pixel & 0xff)));
                }
            XDestroyImage(grab);
        }
        XCloseDisplay(display);
        return image;
    }

    std::unique_ptr<LumethAudioProcessor> processor;
    OpenGLDemo view;
};

int darkPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getBrightness() < 0.12f ? 1 : 0;
    return count;
}

/** Pixels dark in `a` that are also dark in `b`, mirrored left to right if asked. */
double darkOverlap(const juce::Image& a, const juce::Image& b, bool mirrorB)
{
    int both = 0, inA = 0;
    for (int y = 0; y < viewSize; ++y)
        for (int x = 0; x < viewSize; ++x)
        {
            if (a.getPixelAt(x, y).getBrightness() >= 0.12f)
                continue;
            ++inA;
            const int bx = mirrorB ? viewSize - 1 - x : x;
            // A point may land one pixel off in the mirror: look at the neighbours too.
            for (int dx = -1; dx <= 1; ++dx)
                if (b.getPixelAt(juce::jlimit(0, viewSize - 1, bx + dx), y).getBrightness() < 0.12f)
                {
                    ++both;
                    break;
                }
        }
    return inA > 0 ? static_cast<double>(both) / inA : 0.0;
}

/** Where the head's points lie on screen: their mean position, and the covariance of x and y
    (negative when the top of the head leans to the viewer's right; y grows downwards). */
struct DarkSpread
{
    double meanX = 0.0, meanY = 0.0, covarianceXY = 0.0;
};

DarkSpread darkSpread(const juce::Image& image)
{
    double n = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0;
    for (int y = 0; y < viewSize; ++y)
        for (int x = 0; x < viewSize; ++x)
            if (image.getPixelAt(x, y).getBrightness() < 0.12f)
                n += 1.0, sx += x, sy += y, sxy += static_cast<double>(x) * y;
    if (n == 0.0)
        return {};
    return { sx / n, sy / n, sxy / n - (sx / n) * (sy / n) };
}

/** The row where the face's features are: the densest band of points down the middle of the
    view (eyes, nose and mouth gather points; cheeks, crown and neck are sparse). */
int featureRow(const juce::Image& image)
{
    constexpr int halfBand = 25, halfWindow = 6;
    std::array<int, viewSize> perRow {};
    for (int y = 0; y < viewSize; ++y)
        for (int x = viewSize / 2 - halfBand; x < viewSize / 2 + halfBand; ++x)
            perRow[static_cast<std::size_t>(y)] += image.getPixelAt(x, y).getBrightness() < 0.12f ? 1 : 0;
    int best = 0, bestCount = -1;
    for (int y = halfWindow; y < viewSize - halfWindow; ++y)
    {
        int count = 0;
        for (int k = -halfWindow; k <= halfWindow; ++k)
            count += perRow[static_cast<std::size_t>(y + k)];
        if (count > bestCount)
            best = y, bestCount = count;
    }
    return best;
}

void saveScreenshot(const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("head-view-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

TEST(HeadView, DrawsTheHeadThatTurnsWithTheParameters)
{
    RenderedView rendered;
    const auto front = rendered.render(0.0f, 0.0f, 0.0f);
    if (rendered.getView().lacksShaderSupport())
        GTEST_FAIL() << "the software OpenGL here offers no shaders";
    saveScreenshot(front, "yaw-0");

    const int frontPoints = darkPixels(front);
    EXPECT_GT(frontPoints, 1500) << "the head's points appear";
    EXPECT_LT(frontPoints, viewSize * viewSize / 3) << "over the background, not instead of it";
    EXPECT_GT(front.getPixelAt(5, 5).getBrightness(), 0.12f) << "the corners show the background";

    const auto left = rendered.render(0.25f, 0.0f, 0.0f);
    const auto right = rendered.render(-0.25f, 0.0f, 0.0f);
    saveScreenshot(left, "yaw-plus-90");
    saveScreenshot(right, "yaw-minus-90");

    EXPECT_LT(darkOverlap(front, left, false), 0.8) << "a quarter turn changes the picture";
    EXPECT_GT(darkOverlap(left, right, true), 0.7) << "turning left mirrors turning right";
    EXPECT_GT(darkOverlap(left, right, true), darkOverlap(left, right, false) + 0.1);
}

TEST(HeadView, SwitchingModelsAndBackRestoresTheFirstImageExactly)
{
    RenderedView rendered;
    const auto first = rendered.render(0.1f, 0.02f, 0.0f);
    const auto partner = rendered.render(0.1f, 0.02f, 0.0f, HeadMeshSet::partnerModel);
    saveScreenshot(partner, "partner-model");
    const auto again = rendered.render(0.1f, 0.02f, 0.0f, HeadMeshSet::defaultModel);
    EXPECT_LT(darkOverlap(first, partner, false), 0.9) << "the partner's head is another model";
    for (int y = 0; y < viewSize; ++y)
        for (int x = 0; x < viewSize; ++x)
            ASSERT_EQ(first.getPixelAt(x, y), again.getPixelAt(x, y)) << x << "," << y;
}

TEST(HeadView, TheFaceTurnsTheWayTheListenerHears)
{
    // Yaw 0.75 turns the head to the left: a front source is heard on the right. The view
    // gets Yaw - 0.5 = +0.25 turn, and the tip of the nose (the model's most forward point)
    // must then appear on the viewer's right.
    HeadModelFile file;
    file.load(HeadMeshSet::modelText(HeadMeshSet::defaultModel));
    const auto& positions = file.getShapes().at(0).mesh.positions;
    std::size_t nose = 2;
    for (std::size_t k = 2; k < positions.size(); k += 3)
        if (positions[k] > positions[nose])
            nose = k;

    const auto view = headViewMatrix(0.25f, 0.0f, 0.0f);
    const auto projection = headProjectionMatrix(5.0f, 250.0f, 250.0f);
    const float p[4] = { positions[nose - 2], positions[nose - 1], positions[nose], 1.0f };
    float eye[4] {}, clip[4] {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            eye[r] += view[static_cast<std::size_t>(c * 4 + r)] * p[c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            clip[r] += projection[static_cast<std::size_t>(c * 4 + r)] * eye[c];
    EXPECT_GT(clip[0] / clip[3], 0.3f);
}

// The picture agrees with the sound on every axis: looking up (pitch +30 degrees) lifts the
// face on screen, and a tilt towards the left shoulder (roll +30 degrees) leans the top of the
// head to the viewer's right, where the head's left is as it faces the viewer.
TEST(HeadView, TheHeadLooksUpAndTiltsTheWayTheListenerHears)
{
    RenderedView rendered;
    const float thirtyDegrees = 30.0f / 360.0f;
    const auto frontImage = rendered.render(0.0f, 0.0f, 0.0f);
    const auto front = darkSpread(frontImage);
    const auto up = rendered.render(0.0f, thirtyDegrees, 0.0f);
    const auto tilted = rendered.render(0.0f, 0.0f, thirtyDegrees);
    saveScreenshot(up, "pitch-plus-30");
    saveScreenshot(tilted, "roll-plus-30");

    EXPECT_LT(featureRow(up), featureRow(frontImage) - 10) << "the face's features move up";
    EXPECT_NEAR(darkSpread(up).meanX, front.meanX, 2.0);
    EXPECT_LT(darkSpread(tilted).covarianceXY, front.covarianceXY - 100.0) << "the top of the head leans right";
}

TEST(HeadView, ShowsTheHeadAgainAfterItsContextIsMadeAnew)
{
    RenderedView rendered;
    const int before = darkPixels(rendered.render(0.0f, 0.0f, 0.0f));
    auto* context = juce::OpenGLContext::getContextAttachedTo(rendered.getView());
    ASSERT_NE(context, nullptr);
    // What a host does when it hides and shows the window without closing the editor.
    context->detach();
    context->attachTo(rendered.getView());
    const int after = darkPixels(rendered.render(0.0f, 0.0f, 0.0f));
    EXPECT_GT(before, 1500);
    EXPECT_NEAR(after, before, before / 20);
}

TEST(HeadView, MouseSetsYawAndDoubleClickCentres)
{
    LumethAudioProcessor processor;
    OpenGLDemo view(processor);
    view.setBounds(0, 0, viewSize, viewSize);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&](float x, float downX, int clicks) {
        return juce::MouseEvent(source, { x, 100.0f }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &view, &view, juce::Time::getCurrentTime(), { downX, 100.0f }, juce::Time::getCurrentTime(),
                                clicks, true);
    };
    struct Case
    {
        float startYaw;
        float dx;
        float expected;
    };
    const Case cases[] = { { 0.8f, 250.0f, 0.3f }, { 0.5f, 125.0f, 0.75f }, { 0.1f, -125.0f, 0.85f }, { 0.5f, 250.0f, 1.0f } };
    for (const auto& c : cases)
    {
        processor.parameterModel().set(yawIndex, c.startYaw);
        view.mouseDown(event(0.0f, 0.0f, 1));
        view.mouseDrag(event(c.dx, 0.0f, 1));
        view.mouseUp(event(c.dx, 0.0f, 1));
        EXPECT_NEAR(processor.parameterModel().get(yawIndex), c.expected, 1e-6) << c.startYaw << " dragged by " << c.dx;
    }

    processor.parameterModel().set(pitchIndex, 0.1f);
    processor.parameterModel().set(rollIndex, 0.9f);
    processor.parameterModel().set(widthIndex, 0.3f);
    view.mouseDoubleClick(event(10.0f, 10.0f, 2));
    EXPECT_EQ(processor.parameterModel().get(yawIndex), 0.5f);
    EXPECT_EQ(processor.parameterModel().get(pitchIndex), 0.5f);
    EXPECT_EQ(processor.parameterModel().get(rollIndex), 0.5f);
    EXPECT_EQ(processor.parameterModel().get(widthIndex), 0.3f) << "width and gain stay";
}
