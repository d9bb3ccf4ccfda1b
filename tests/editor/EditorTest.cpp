// The window's logic under a real message loop: construction, the refresh tick, knobs,
// buttons, the options panel and the drop zone.

#include "editor/DroppedFile.h"
#include "editor/LumethAudioProcessorEditor.h"
#include "processor/LumethAudioProcessor.h"
#include "support/SofaFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace vorlan
{
/** Reaches the window's components by role. */
struct EditorTestAccess
{
    // A reference, not ownership: the Window's unique_ptr owns the editor, and this struct must
    // not be used once the Window has reset it.
    LumethAudioProcessorEditor& editor;

    // Maps a parameter index to its knob. Yaw turns about Z and pitch about Y. Any index not
    // listed, roll included, falls to the X-rotation slider, which is how the roll case below
    // reaches it.
    juce::Slider& knob(int parameter)
    {
        switch (parameter)
        {
            case yawIndex: return editor.sliderRotZ;
            case widthIndex: return editor.sliderWidth;
            case gainIndex: return editor.sliderGain;
            case pitchIndex: return editor.sliderRotY;
            default: return editor.sliderRotX;
        }
    }
    juce::Label& yawLabel() { return editor.labelRotZ; }
    juce::Label& pitchLabel() { return editor.labelRotY; }
    // The head view is parked at (-250, -250), outside the window, while hidden. A refresh tick
    // places it at (143, 43), and several tests check that through this accessor.
    OpenGLDemo& headView() { return editor.openGLDemo; }
    Lissajous& scope() { return editor.lissajous; }
    // optionGUI and welcomeGUI are dereferenced without a check, so both must exist as soon as the
    // editor is constructed; tests read them before any tick.
    OptionGUI& options() { return *editor.optionGUI; }
    WelcomeGUI& welcome() { return *editor.welcomeGUI; }
    juce::Button& gear() { return editor.engrenage; }
    juce::Button& logo() { return editor.logoButton; }
    juce::Button& reset() { return editor.imageButtonReset; }
    juce::Button& viewToggle() { return editor.imageButtonVue; }
    juce::Button& close() { return editor.closeButton; }
    juce::Button& partnerLogo() { return editor.imageButtonTalvane; }
    // The constructor test pins this count, so adding or removing a child of the editor changes
    // that expectation.
    int getChildCount() { return editor.getNumChildComponents(); }
};
} // namespace vorlan

using namespace vorlan;

namespace
{
// The build defines VORLAN_TEST_DATA_DIR; the SOFA sets, headphone EQ files and README used below
// are all found relative to it.
const juce::String dataDir = VORLAN_TEST_DATA_DIR;

// Wraps one processor and its editor. Members are built in declaration order, so the processor
// exists before the constructor asks it for an editor.
struct Window
{
    std::unique_ptr<LumethAudioProcessor> processor = std::make_unique<LumethAudioProcessor>();
    std::unique_ptr<LumethAudioProcessorEditor> editor;
    std::unique_ptr<EditorTestAccess> ui;

    Window()
    {
        // createEditor returns a base pointer; the cast reaches the concrete editor's refreshTick,
        // getViewMode and file-drop handlers. If another type were returned, the cast would yield
        // null.
        editor.reset(dynamic_cast<LumethAudioProcessorEditor*>(processor->createEditor()));
        ui = std::make_unique<EditorTestAccess>(EditorTestAccess { *editor });
    }
    // Destroys the editor explicitly while the processor it came from is still alive. The access
    // struct holds only a reference and is destroyed afterwards without being used.
    ~Window() { editor.reset(); }

    // Calls the refresh directly instead of waiting for a timer. Each test therefore chooses
    // exactly when parameter, view and logo changes reach the window, and can check the state on
    // both sides of a tick.
    void tick() { editor->refreshTick(); }

    /** The window's SOFA requests run on a thread of their own: waits for them, then shows
        their outcome as the panel's next refresh would. */
    void finishSofaRequests()
    {
        // Polls every 5 ms for up to 60 seconds, so a request that never finishes ends in the
        // assertion below rather than in a hung run.
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (processor->isSofaRequestPending() && juce::Time::getMillisecondCounter() < giveUp)
            juce::Thread::sleep(5);
        // An ASSERT in a helper returns only from the helper: on a timeout the calling test keeps
        // running, and its later expectations are reported too.
        ASSERT_FALSE(processor->isSofaRequestPending());
        // The worker thread changes only processor state. The panel shows the result after this
        // refresh, which is why drop-zone texts are compared after this call.
        ui->options().refreshFromProcessor();
    }
};

void click(juce::Button& button)
{
    // triggerClick delivers the click asynchronously. Without the dispatch loop below, the
    // button's handler would not yet have run when the caller checks its effect.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

} // namespace

// A new editor opens at 520 by 400 on the goniometer, with the head view parked outside the
// window, until the first tick moves to the head view and fills the labels.
TEST(Editor, StartsInTheGoniometerAndSwitchesOnTheFirstTick)
{
    Window w;
    EXPECT_EQ(w.editor->getWidth(), 520);
    EXPECT_EQ(w.editor->getHeight(), 400);
    EXPECT_EQ(w.editor->getViewMode(), LumethAudioProcessorEditor::scopeView);
    EXPECT_TRUE(w.ui->scope().isVisible());
    EXPECT_EQ(w.ui->headView().getPosition(), juce::Point<int>(-250, -250));
    // Before any tick the yaw label keeps the text it was built with; only a tick writes the angle
    // with its degree sign.
    EXPECT_EQ(w.ui->yawLabel().getText(), "120");
    EXPECT_TRUE(w.ui->partnerLogo().isVisible());
    EXPECT_FALSE(w.ui->options().isVisible());
    EXPECT_FALSE(w.ui->welcome().isVisible());
    EXPECT_FALSE(w.ui->close().isVisible());
    EXPECT_EQ(w.ui->getChildCount(), 24);

    w.tick();
    EXPECT_EQ(w.editor->getViewMode(), LumethAudioProcessorEditor::headView);
    EXPECT_FALSE(w.ui->scope().isVisible());
    EXPECT_EQ(w.ui->headView().getBounds(), juce::Rectangle<int>(143, 43, 250, 250));
    // U+00B0 is the degree sign; a fresh yaw of 0.5 normalised reads 0 degrees.
    EXPECT_EQ(w.ui->yawLabel().getText(), juce::String("0") + juce::String::charToString(0x00b0));
    EXPECT_FALSE(w.ui->partnerLogo().isVisible()) << "preset 0 uses the default head";
    EXPECT_FALSE(w.ui->viewToggle().getToggleState());
}

// Each case sets a knob with a synchronous notification and reads the normalised parameter
// straight back.
TEST(Editor, KnobsAndParametersConvertBothWays)
{
    Window w;
    w.tick();
    struct Case
    {
        int parameter;
        double knobValue;
        float parameterValue;
    };
    // Rotations map as (degrees + 180) / 360: yaw 90 gives 270 / 360 = 0.75, pitch -45 gives 135 /
    // 360 = 0.375, and roll 180 gives 1.0. Width is a percentage, so 25 gives 0.25. The gain
    // points -6 dB at 0.84 and +10 dB at 1.0 fit a straight map whose bottom is -90 dB.
    const Case cases[] = { { yawIndex, 90.0, 0.75f }, { pitchIndex, -45.0, 0.375f }, { widthIndex, 25.0, 0.25f },
                           { gainIndex, -6.0, 0.84f }, { rollIndex, 180.0, 1.0f } };
    for (const auto& c : cases)
    {
        w.ui->knob(c.parameter).setValue(c.knobValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(w.processor->parameterModel().get(c.parameter), c.parameterValue) << c.parameter;
    }

    // The degree shown is the floor of the stored single-precision value.
    w.ui->knob(yawIndex).setValue(-133.0, juce::sendNotificationSync);
    // (-133 + 180) / 360 = 47/360, rounded to single precision when stored.
    EXPECT_EQ(w.processor->parameterModel().get(yawIndex), static_cast<float>(47.0 / 360.0));
    w.tick();
    // Converted back, the stored float gives a value just under -133, and the floor makes it -134.
    // The knob shows what the parameter holds, not what was typed.
    EXPECT_EQ(w.ui->knob(yawIndex).getValue(), -134.0);
    EXPECT_EQ(w.ui->yawLabel().getText(), juce::String("-134") + juce::String::charToString(0x00b0));
    EXPECT_EQ(w.processor->parameterModel().get(yawIndex), static_cast<float>(47.0 / 360.0)) << "the refresh sends nothing back";

    // Host automation reaches knobs and labels within one tick.
    w.processor->parameterModel().set(pitchIndex, 0.25f);
    // Set directly on the model, as a host would, with no knob involved.
    w.processor->parameterModel().set(gainIndex, 1.0f);
    w.tick();
    // 0.25 * 360 - 180 = -90 degrees; gain 1.0 is the top of the knob, +10 dB.
    EXPECT_EQ(w.ui->knob(pitchIndex).getValue(), -90.0);
    EXPECT_EQ(w.ui->pitchLabel().getText(), juce::String("-90") + juce::String::charToString(0x00b0));
    EXPECT_EQ(w.ui->knob(gainIndex).getValue(), 10.0);
}

TEST(Editor, EndlessRotationKnobsWrapWhileGainAndWidthStop)
{
    // A 50-pixel move over a 250-pixel span shifts the proportion by 0.2. So 0.9 + 0.2 = 1.1 wraps
    // to 0.1, 0.1 - 0.2 = -0.1 wraps to 0.9, and a knob that is not endless stops at 1.0.
    EXPECT_NEAR(EndlessSlider::dragProportion(0.9, 300.0f, 250.0f, 250, true), 0.1, 1e-12) << "past +180 continues at -180";
    EXPECT_NEAR(EndlessSlider::dragProportion(0.1, 250.0f, 300.0f, 250, true), 0.9, 1e-12) << "past -180 continues at +180";
    EXPECT_DOUBLE_EQ(EndlessSlider::dragProportion(0.9, 300.0f, 250.0f, 250, false), 1.0) << "gain and width clamp";

    Window w;
    w.tick();
    auto& yaw = w.ui->knob(yawIndex);
    auto& gain = w.ui->knob(gainIndex);
    // The endless flag is read from the knob's own property set, so it can be checked on each
    // slider without dragging it.
    EXPECT_TRUE(static_cast<bool>(yaw.getProperties()[EndlessSlider::endlessProperty]));
    EXPECT_FALSE(static_cast<bool>(gain.getProperties()[EndlessSlider::endlessProperty]));

    // A real vertical drag: 250 pixels up from +170 degrees goes once round to +170 again,
    // passing -180 on the way; 20 pixels up lands at -161.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds a left-button event at x = 35 with the press recorded at y = 200. It is fed straight
    // to the slider's handlers, without going through the desktop.
    const auto event = [&](juce::Slider& s, float y, juce::Point<float> down) {
        return juce::MouseEvent(source, { 35.0f, y }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s,
                                &s, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, true);
    };
    yaw.setValue(170.0, juce::sendNotificationSync);
    yaw.mouseDown(event(yaw, 200.0f, { 35.0f, 200.0f }));
    // From +170, 20 pixels up over a 250-pixel turn adds 20 / 250 * 360 = 28.8 degrees, giving
    // 198.8. That wraps to -161.2, and the knob lands on -161.
    yaw.mouseDrag(event(yaw, 180.0f, { 35.0f, 200.0f }));
    EXPECT_EQ(yaw.getValue(), -161.0);
    // The parameter follows the wrapped knob: (-161 + 180) / 360 = 19/360.
    EXPECT_NEAR(w.processor->parameterModel().get(yawIndex), (-161.0 + 180.0) / 360.0, 1e-6);
    yaw.mouseUp(event(yaw, 180.0f, { 35.0f, 200.0f }));

    gain.setValue(5.0, juce::sendNotificationSync);
    gain.mouseDown(event(gain, 200.0f, { 35.0f, 200.0f }));
    // 600 pixels up is more than a whole range; a knob that is not endless clamps instead of
    // wrapping.
    gain.mouseDrag(event(gain, -400.0f, { 35.0f, 200.0f }));
    EXPECT_EQ(gain.getValue(), 10.0) << "the gain knob stops at +10 dB";
    gain.mouseUp(event(gain, -400.0f, { 35.0f, 200.0f }));

    // Double-click values.
    EXPECT_EQ(gain.getDoubleClickReturnValue(), 0.0);
    // On a double-click, width returns to 100 per cent, while gain and yaw return to 0.
    EXPECT_EQ(w.ui->knob(widthIndex).getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ(yaw.getDoubleClickReturnValue(), 0.0);
}

// Reset recentres only the three rotations; width and gain keep whatever they held.
TEST(Editor, ButtonsResetToggleOpenAndClose)
{
    Window w;
    w.tick();
    // Every parameter is moved off its default to 0.2, so the assertions can tell values that were
    // reset from values left untouched.
    for (int i = 0; i < numParameters; ++i)
        w.processor->parameterModel().set(i, 0.2f);
    click(w.ui->reset());
    // 0.5 normalised is 0 degrees on each rotation axis.
    EXPECT_EQ(w.processor->parameterModel().get(yawIndex), 0.5f);
    EXPECT_EQ(w.processor->parameterModel().get(pitchIndex), 0.5f);
    EXPECT_EQ(w.processor->parameterModel().get(rollIndex), 0.5f);
    EXPECT_EQ(w.processor->parameterModel().get(widthIndex), 0.2f);
    EXPECT_EQ(w.processor->parameterModel().get(gainIndex), 0.2f);

    // The view toggle flips between head view and goniometer, and stores the choice in the
    // processor as gui index 1 or 0.
    click(w.ui->viewToggle());
    EXPECT_EQ(w.editor->getViewMode(), LumethAudioProcessorEditor::scopeView);
    EXPECT_EQ(w.processor->getGuiIndex(), 1);
    EXPECT_TRUE(w.ui->scope().isVisible());
    click(w.ui->viewToggle());
    EXPECT_EQ(w.processor->getGuiIndex(), 0);
    EXPECT_EQ(w.ui->headView().getBounds(), juce::Rectangle<int>(143, 43, 250, 250));

    // Opening the options hides the logo and parks the head view outside the window. Closing them
    // shows the logo at once, but the head view returns only on the next tick.
    click(w.ui->gear());
    EXPECT_TRUE(w.ui->options().isVisible());
    EXPECT_FALSE(w.ui->logo().isVisible());
    EXPECT_EQ(w.ui->headView().getPosition(), juce::Point<int>(-250, -250));
    click(w.ui->gear());
    EXPECT_FALSE(w.ui->options().isVisible());
    EXPECT_TRUE(w.ui->logo().isVisible());
    w.tick();
    EXPECT_EQ(w.ui->headView().getBounds(), juce::Rectangle<int>(143, 43, 250, 250)) << "the view comes back on the tick";

    // The logo opens the welcome panel and its close button together. Closing hides both, and
    // again the tick brings the head view back.
    click(w.ui->logo());
    EXPECT_TRUE(w.ui->welcome().isVisible());
    EXPECT_TRUE(w.ui->close().isVisible());
    EXPECT_EQ(w.ui->welcome().getTitle().getText(), "Vorlan v1.2");
    click(w.ui->close());
    EXPECT_FALSE(w.ui->welcome().isVisible());
    EXPECT_FALSE(w.ui->close().isVisible());
    w.tick();
    EXPECT_EQ(w.ui->headView().getBounds(), juce::Rectangle<int>(143, 43, 250, 250));
}

TEST(Editor, LegendAndHeadModelFollowTheProcessor)
{
    Window w;
    w.tick();
    EXPECT_TRUE(w.editor->showsScopeLegendForAmbix()) << "a fresh processor takes ambiX";
    // Input config 0 turns the ambiX legend off at the next tick.
    w.processor->setInputConfig(0);
    w.tick();
    EXPECT_FALSE(w.editor->showsScopeLegendForAmbix());

    // Preset 2 shows the partner logo, where preset 0 did not.
    w.processor->setDefaultFilterType(2);
    w.tick();
    EXPECT_TRUE(w.ui->partnerLogo().isVisible());
    // loadSofa returns 0 on success. A loaded set, with hrir type 1, hides the partner logo.
    ASSERT_EQ(w.processor->loadSofa(dataDir + "/LISTEN_1002_IRC_1002_C_HRIR.sofa"), 0);
    w.processor->setHrirType(1);
    w.tick();
    EXPECT_FALSE(w.ui->partnerLogo().isVisible()) << "a SOFA set shows the default head";
    // The README is not a SOFA file. The return value is not checked here, only that the logo
    // falls back to the preset's rule.
    w.processor->loadSofa(dataDir + "/README.md");
    w.processor->setHrirType(1);
    w.tick();
    EXPECT_TRUE(w.ui->partnerLogo().isVisible()) << "a failed load falls back to the preset's rule";
}

// Each box writes through to the processor on a synchronous change, and refreshFromProcessor shows
// what the processor holds.
TEST(OptionsPanel, ChoicesGoToTheProcessorAndFollowIt)
{
    Window w;
    auto& options = w.ui->options();
    options.getInputConfigBox().setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_EQ(w.processor->getInputConfig(), 0);
    options.getInputConfigBox().setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(w.processor->getInputConfig(), 1);
    options.getBassBoostBox().setSelectedItemIndex(3, juce::sendNotificationSync);
    EXPECT_EQ(w.processor->getBassBoost(), 3);
    options.getBassBoostBox().setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_EQ(w.processor->getBassBoost(), 0);
    // Clears any pending display flag first, so the true read below can only come from the preset
    // change.
    w.processor->takeHrtfDisplayPending();
    options.getPresetBox().setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(w.processor->getDefaultFilterType(), 2);
    EXPECT_TRUE(w.processor->isHrtfRebuildPending());
    EXPECT_TRUE(w.processor->takeHrtfDisplayPending());

    // A restored state shows on the next refresh; an invalid index leaves a box empty.
    w.processor->setBassBoost(2);
    // Input config 7 has no item in the box, so after the refresh its text is empty.
    w.processor->setInputConfig(7);
    options.refreshFromProcessor();
    EXPECT_EQ(options.getBassBoostBox().getText(), "+9.5 dB");
    EXPECT_EQ(options.getInputConfigBox().getText(), "");
    // The preset chosen above still shows: the refresh leaves boxes that hold valid values as they
    // are.
    EXPECT_EQ(options.getPresetBox().getText(), "Neumann KU 100");

    // "Clear SOFA" with nothing loaded still returns to the built-in HRTF.
    w.processor->setHrirType(1);
    // Clearing goes through the SOFA request thread even with no set loaded, so the outcome is
    // read only after waiting. It returns hrir type to 0.
    click(options.getClearButton());
    w.finishSofaRequests();
    EXPECT_EQ(w.processor->getHrirType(), 0);
    EXPECT_EQ(options.getDropZone().getDisplayText(), "SOFA DRAG-AND-DROP ZONE\n\nUsing default HRTF\n\nDrag-and-drop SOFA file here");
}

// The head-tracker field under "Input": typing an endpoint starts listening, a port in use is
// shown, and clearing the field stops listening.
TEST(OptionsPanel, OscPortFieldStartsAndStopsTheHeadTracker)
{
    Window w;
    auto& options = w.ui->options();
    auto& field = options.getOscPortEditor();
    EXPECT_EQ(field.getText(), "");
    EXPECT_EQ(options.getOscStatusLabel().getText(), "");

    // Binding to port 0 lets the system pick a port. The socket stays open, so that port stays in
    // use for the rest of the test.
    juce::DatagramSocket occupant;
    ASSERT_TRUE(occupant.bindToPort(0, "127.0.0.1"));
    const int takenPort = occupant.getBoundPort();
    // A second system-chosen port is released at once, to give an endpoint that no socket here
    // holds when the field listens on it.
    juce::DatagramSocket probe;
    ASSERT_TRUE(probe.bindToPort(0, "127.0.0.1"));
    const auto freeEndpoint = "127.0.0.1:" + juce::String(probe.getBoundPort());
    probe.shutdown();

    // Sets the text without notification, then calls the Return handler directly, as pressing
    // Return in the field would.
    const auto enter = [&field](const juce::String& text) {
        field.setText(text, juce::dontSendNotification);
        field.onReturnKey();
    };
    enter(freeEndpoint);
    EXPECT_EQ(w.processor->getOscEndpoint(), freeEndpoint);
    EXPECT_EQ(w.processor->getOscStatus(), OscHeadTracker::Status::listening);
    EXPECT_EQ(options.getOscStatusLabel().getText(), "Head tracker on " + freeEndpoint);

    // A bare port number is accepted as input. Binding fails on the occupied port, and the label
    // reports it without touching any parameter.
    enter(juce::String(takenPort));
    EXPECT_EQ(w.processor->getOscStatus(), OscHeadTracker::Status::portInUse);
    EXPECT_EQ(options.getOscStatusLabel().getText(), "Port " + juce::String(takenPort) + " is in use");
    EXPECT_EQ(w.processor->parameterModel().get(yawIndex), 0.5f) << "nothing else changes";

    // An empty field stops listening and clears the status text.
    enter("");
    EXPECT_EQ(w.processor->getOscStatus(), OscHeadTracker::Status::off);
    EXPECT_EQ(options.getOscStatusLabel().getText(), "");

    // A restored endpoint shows in the field on the next refresh.
    w.processor->setOscEndpoint(freeEndpoint);
    options.refreshFromProcessor();
    EXPECT_EQ(field.getText(), freeEndpoint);
    // Leaves the processor with no endpoint before the Window is torn down.
    w.processor->setOscEndpoint({});
}

TEST(OptionsPanel, ChoosesHowSofaSetsBecomeFilters)
{
    Window w;
    auto& box = w.ui->options().getSofaDecoderBox();
    EXPECT_EQ(box.getText(), "Design");
    // The decoder choice goes through the SOFA request path, so the test waits for it before
    // reading back. Index 1 is the loudspeaker decoder; the default shows Design.
    box.setSelectedItemIndex(1, juce::sendNotificationSync);
    w.finishSofaRequests();
    EXPECT_EQ(w.processor->getSofaDecoder(), SofaDecoder::loudspeakers);
    w.processor->setSofaDecoder(SofaDecoder::design);
    w.ui->options().refreshFromProcessor();
    EXPECT_EQ(box.getText(), "Design") << "the box follows the processor";
}

TEST(OptionsPanel, ChoosesTheRendering)
{
    Window w;
    auto& box = w.ui->options().getRenderingBox();
    EXPECT_EQ(box.getText(), "Linear");
    // Index 1 selects parametric rendering; linear is the default the box starts on.
    box.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(w.processor->getRendering(), Rendering::parametric);
    w.processor->setRendering(Rendering::linear);
    w.ui->options().refreshFromProcessor();
    EXPECT_EQ(box.getText(), "Linear") << "the box follows the processor";
}

// A state from a later version or edited by hand: the panel says what it could not apply.
TEST(OptionsPanel, SaysWhichSavedSettingsWereNotApplied)
{
    Window w;
    auto& options = w.ui->options();
    options.refreshFromProcessor();
    EXPECT_EQ(options.getRestoreStatusLabel().getText(), "");

    juce::MemoryBlock block;
    // copyXmlToBinary wraps the XML in the form host state is stored in, so setStateInformation
    // reads it as a saved session.
    juce::AudioProcessor::copyXmlToBinary(
        *juce::parseXML("<Root><RoomModel>hall</RoomModel><Gain>nan</Gain><Width>0.5</Width></Root>"), block);
    w.processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    options.refreshFromProcessor();
    // RoomModel is not a known setting and Gain holds nan, so both are listed, in their XML order.
    // Width 0.5 is applied and not named.
    EXPECT_EQ(options.getRestoreStatusLabel().getText(), "Saved settings not applied: RoomModel, Gain");

    juce::MemoryBlock clean;
    // The processor's own saved state restores completely, and doing so empties the label again.
    w.processor->getStateInformation(clean);
    w.processor->setStateInformation(clean.getData(), static_cast<int>(clean.getSize()));
    options.refreshFromProcessor();
    EXPECT_EQ(options.getRestoreStatusLabel().getText(), "") << "a state that restores whole clears it";
}

TEST(DropZone, AcceptsSofaFilesAndSaysWhatItLoaded)
{
    Window w;
    auto& zone = w.ui->options().getDropZone();
    // The first path decides. For these paths, which do not exist, only a lowercase .sofa ending
    // is accepted, so an upper-case ending, a non-SOFA first file and an empty list are all
    // refused.
    EXPECT_TRUE(zone.isInterestedInFileDrag({ "/x/set.sofa", "/x/other.wav" }));
    EXPECT_FALSE(zone.isInterestedInFileDrag({ "/x/set.SOFA" }));
    EXPECT_FALSE(zone.isInterestedInFileDrag({ "/x/set.wav", "/x/set.sofa" }));
    EXPECT_FALSE(zone.isInterestedInFileDrag({}));

    // Entering with an accepted file highlights the zone and leaving removes the highlight;
    // nothing is loaded.
    zone.fileDragEnter({ "/x/set.sofa" }, 5, 5);
    EXPECT_TRUE(zone.isHighlighted());
    zone.fileDragExit({ "/x/set.sofa" });
    EXPECT_FALSE(zone.isHighlighted());

    const auto listenSet = dataDir + "/LISTEN_1002_IRC_1002_C_HRIR.sofa";
    zone.fileDragEnter({ listenSet }, 5, 5);
    // Two sets dropped at once: only the first is loaded, and the drop ends the highlight.
    zone.filesDropped({ listenSet, dataDir + "/MIT_KEMAR_normal_pinna.sofa" }, 5, 5);
    EXPECT_FALSE(zone.isHighlighted());
    // The text switches to a preparing message straight away, before the worker has read the set.
    EXPECT_EQ(zone.getDisplayText(), "SOFA DRAG-AND-DROP ZONE\n\nPreparing the SOFA set...\n\n")
        << "the window goes on while the set is read and designed";
    w.finishSofaRequests();
    EXPECT_EQ(w.processor->getSofaPath(), listenSet) << "only the first file is loaded";
    EXPECT_EQ(w.processor->getHrirType(), 1);
    EXPECT_TRUE(w.processor->isHrtfRebuildPending());
    EXPECT_EQ(zone.getDisplayText(),
              "SOFA DRAG-AND-DROP ZONE\n\nSOFA loaded: " + listenSet
                  + "\n\nSampling freq: 48000 Hz, resampled to 44100 Hz\n\nFilter size: 471 samples\n\n")
        << "the processor runs at 44.1 kHz until a host prepares it";

    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-drop", "");
    temp.createDirectory();
    // Sets of 51200 and 51201 samples at 44100 Hz, each an impulse of 0.5 in its first sample. The
    // first is kept whole and the second is reported as cut, so 51200 is the longest filter kept.
    for (const int length : { 51200, 51201 })
    {
        const auto file = test::writeFourMeasurementSofa(temp.getChildFile("long-" + juce::String(length) + ".sofa"), length,
                                                         44100.0, [](std::size_t k) { return k == 0 ? 0.5f : 0.0f; });
        zone.filesDropped({ file.getFullPathName() }, 5, 5);
        w.finishSofaRequests();
        EXPECT_TRUE(zone.getDisplayText().endsWith("Filter size: " + juce::String(length) + " samples"
                                                   + (length > 51200 ? " (cut to 51200)" : "") + "\n\n"))
            << zone.getDisplayText();
    }
    // Removes the temporary directory and the sets written into it.
    temp.deleteRecursively();

    // A missing file gets a warning, and the default HRTF stays in use.
    const auto unreadable = dataDir + "/no-such-set.sofa";
    zone.filesDropped({ unreadable }, 5, 5);
    w.finishSofaRequests();
    EXPECT_EQ(zone.getDisplayText(), "SOFA DRAG-AND-DROP ZONE\n\nWarning ! \n\n Could not load " + unreadable
                                         + "\n The file is missing or not a SOFA file\n\nUsing default HRTF instead\n\n");
}

TEST(DropZone, TellsSofaFromEqFilesByTheirContent)
{
    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlan-kind", "");
    temp.createDirectory();
    // A real SOFA set under a .txt name and a one-line EQ under a .sofa name, so that name and
    // content disagree.
    const auto sofaNamedTxt = temp.getChildFile("set.txt");
    ASSERT_TRUE(juce::File(dataDir + "/MIT_KEMAR_normal_pinna.sofa").copyFileTo(sofaNamedTxt));
    const auto eqNamedSofa = temp.getChildFile("eq.sofa");
    ASSERT_TRUE(eqNamedSofa.replaceWithText("Filter 1: ON PK Fc 100 Hz Gain 2 dB Q 1\n"));
    struct Case
    {
        juce::String path;
        DroppedFileKind kind;
    };
    // An existing file is judged by its content. A WAV and a README go to the headphone EQ loader,
    // which may still refuse them. A missing path is judged by its extension, and an empty path is
    // nothing.
    const Case cases[] = {
        { dataDir + "/LISTEN_1002_IRC_1002_C_HRIR.sofa", DroppedFileKind::sofa },
        { sofaNamedTxt.getFullPathName(), DroppedFileKind::sofa },
        { eqNamedSofa.getFullPathName(), DroppedFileKind::headphoneEq },
        { dataDir + "/headphone-eq/every-type.txt", DroppedFileKind::headphoneEq },
        { dataDir + "/3oa_example_foa_ambix.wav", DroppedFileKind::headphoneEq },
        { dataDir + "/README.md", DroppedFileKind::headphoneEq },
        { "/x/missing.sofa", DroppedFileKind::sofa },
        { "/x/missing.txt", DroppedFileKind::none },
        { {}, DroppedFileKind::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOfDroppedFile(c.path), c.kind) << c.path;

    Window w;
    auto& zone = w.ui->options().getDropZone();
    // An EQ drop is applied at once, with no worker to wait for, and leaves the HRTF as it was.
    zone.filesDropped({ eqNamedSofa.getFullPathName() }, 5, 5);
    EXPECT_EQ(w.processor->headphoneEq().getPath(), eqNamedSofa.getFullPathName());
    EXPECT_EQ(w.processor->getHrirType(), 0) << "an EQ leaves the HRTF as it was";
    // A SOFA drop keeps the EQ file in use.
    zone.filesDropped({ sofaNamedTxt.getFullPathName() }, 5, 5);
    w.finishSofaRequests();
    EXPECT_TRUE(w.processor->isSofaLoaded());
    EXPECT_EQ(w.processor->headphoneEq().getPath(), eqNamedSofa.getFullPathName());
    temp.deleteRecursively();
}

TEST(DropZone, AFileDroppedOnTheClosedWindowOpensTheOptionsAndLoads)
{
    Window w;
    w.tick();
    const auto eq = dataDir + "/headphone-eq/every-type.txt";
    // The editor itself accepts drops too, judging files the same way as the panel's zone.
    EXPECT_TRUE(w.editor->isInterestedInFileDrag({ eq }));
    EXPECT_FALSE(w.editor->isInterestedInFileDrag({ "/x/missing.txt" }));
    // A file dropped on the closed window at (260, 150) opens the options panel, where its outcome
    // shows.
    w.editor->filesDropped({ eq }, 260, 150);
    EXPECT_TRUE(w.ui->options().isVisible()) << "the panel shows what the file did";
    EXPECT_EQ(w.processor->headphoneEq().getPath(), eq);
    EXPECT_EQ(w.ui->options().getHeadphoneEqNameLabel().getText(), "every-type.txt");

    // A second drop, with the panel already open, loads a SOFA set and leaves the panel open.
    w.editor->filesDropped({ dataDir + "/LISTEN_1002_IRC_1002_C_HRIR.sofa" }, 10, 10);
    w.finishSofaRequests();
    EXPECT_TRUE(w.processor->isSofaLoaded());
    EXPECT_EQ(w.processor->getHrirType(), 1);
    EXPECT_TRUE(w.ui->options().isVisible());
}

TEST(OptionsPanel, HeadphoneEqLoadsSwitchesAndSaysWhatItHolds)
{
    Window w;
    auto& options = w.ui->options();
    options.refreshFromProcessor();
    EXPECT_EQ(options.getHeadphoneEqNameLabel().getText(), "none");
    EXPECT_EQ(options.getHeadphoneEqStatusLabel().getText(), "Drop an EQ file here, or Load");
    EXPECT_FALSE(options.getHeadphoneEqPlot().getResponse().has_value());

    const auto everyType = dataDir + "/headphone-eq/every-type.txt";
    // Disabled first, so the enabled check below shows that loading a file switches the EQ on.
    w.processor->headphoneEq().setEnabled(false);
    options.getDropZone().filesDropped({ everyType }, 5, 5);
    EXPECT_EQ(w.processor->headphoneEq().getPath(), everyType);
    EXPECT_TRUE(w.processor->headphoneEq().isEnabled()) << "a loaded file plays";
    EXPECT_TRUE(options.getHeadphoneEqSwitch().getToggleState());
    EXPECT_EQ(options.getHeadphoneEqNameLabel().getText(), "every-type.txt");
    EXPECT_EQ(options.getHeadphoneEqStatusLabel().getText(), "7 filters, preamp -7.5 dB");
    ASSERT_TRUE(options.getHeadphoneEqPlot().getResponse().has_value());
    // The plot draws the same response the processor holds, compared at its first point.
    EXPECT_EQ(options.getHeadphoneEqPlot().getResponse()->gainsDb[0], w.processor->headphoneEq().getInfo()->response.gainsDb[0]);

    // A binary file is refused by its content; the EQ already in use, and its name, stay.
    options.getDropZone().filesDropped({ dataDir + "/headphone-eq/binary-junk.txt" }, 5, 5);
    EXPECT_EQ(options.getHeadphoneEqNameLabel().getText(), "every-type.txt") << "the EQ in use stays";
    EXPECT_EQ(options.getHeadphoneEqStatusLabel().getText(), "Refused binary-junk.txt: not a WAV or text file");

    options.loadHeadphoneEq(dataDir + "/headphone-eq/clipping.txt");
    // The clipping file's gains peak at +6 dB, above full scale, so the status warns; the plot
    // spans 12 dB for this file.
    EXPECT_EQ(options.getHeadphoneEqStatusLabel().getText(), "Gains reach +6.0 dB at 3000 Hz: a full-scale sine would clip");
    EXPECT_EQ(options.getHeadphoneEqPlot().getRangeDb(), 12.0);

    // triggerClick is asynchronous, hence the dispatch loop before reading the processor.
    options.getHeadphoneEqSwitch().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(w.processor->headphoneEq().isEnabled());
    w.processor->headphoneEq().setEnabled(true);
    options.refreshFromProcessor();
    EXPECT_TRUE(options.getHeadphoneEqSwitch().getToggleState()) << "the switch follows the processor";

    // A picture of the window with the panel open, for review, and the curve drawn in gold.
    click(w.ui->gear());
    // A snapshot of the whole editor with the panel open, saved as a PNG in a contact-sheet folder
    // under the working directory.
    const auto picture = w.editor->createComponentSnapshot(w.editor->getLocalBounds());
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("contact-sheet");
    folder.createDirectory();
    juce::FileOutputStream out(folder.getChildFile("options-headphone-eq.png"));
    // A JUCE FileOutputStream opens an existing file at its end. Moving to 0 and truncating
    // replaces an older picture rather than appending to it.
    out.setPosition(0);
    out.truncate();
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, out));
    int gold = 0;
    // The plot's bounds are relative to the panel, so adding the panel's position moves them into
    // the editor coordinates of the snapshot.
    const auto plot = options.getHeadphoneEqPlot().getBounds() + options.getPosition();
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = plot.getX(); x < plot.getRight(); ++x)
        {
            const auto c = picture.getPixelAt(x, y);
            // A gold pixel has strong red and green and little blue; counting them tells a drawn
            // curve from an empty plot.
            gold += c.getRed() > 180 && c.getGreen() > 140 && c.getBlue() < 120 ? 1 : 0;
        }
    // More gold pixels than half the plot's width means the curve covers much of the plot rather
    // than a few stray spots.
    EXPECT_GT(gold, plot.getWidth() / 2) << "the response is drawn across the plot";

    // Clearing removes the processor's EQ, the name shown and the plotted response.
    click(options.getHeadphoneEqClearButton());
    EXPECT_EQ(w.processor->headphoneEq().getInfo(), nullptr);
    EXPECT_EQ(options.getHeadphoneEqNameLabel().getText(), "none");
    EXPECT_FALSE(options.getHeadphoneEqPlot().getResponse().has_value());
}

// An audio thread processes blocks the whole time while editors are created, shown, ticked and
// destroyed ten times, and every checked sample must stay finite.
TEST(Editor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto processor = std::make_unique<LumethAudioProcessor>();
    // Atomic because these flags and the counter are shared between the audio thread and the test
    // thread.
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> block(4, 256);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise, between -0.5 and +0.5, on every run.
        juce::Random random(5);
        while (running.load())
        {
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 256; ++i)
                    block.setSample(c, i, random.nextFloat() - 0.5f);
            // processBlock runs with no prepareToPlay call, on the processor as constructed.
            processor->processBlock(block, midi);
            // Only channel 0 is checked for finite samples.
            for (int i = 0; i < 256; ++i)
                if (!std::isfinite(block.getSample(0, i)))
                    finite = false;
            ++blocks;
        }
    });
    for (int round = 0; round < 10; ++round)
    {
        // Each round owns a new editor, destroyed at the end of the round while audio keeps
        // running.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
        // Adding the editor to the desktop gives it a real window, so ticks and the message loop
        // work on a shown component.
        editor->addToDesktop(0);
        editor->setVisible(true);
        auto& window = dynamic_cast<LumethAudioProcessorEditor&>(*editor);
        for (int tick = 0; tick < 3; ++tick)
        {
            window.refreshTick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        editor->removeFromDesktop();
    }
    running = false;
    audio.join();
    EXPECT_TRUE(finite.load());
    // More than ten blocks shows the audio thread did process blocks during the run, not merely
    // start.
    EXPECT_GT(blocks.load(), 10);
}
