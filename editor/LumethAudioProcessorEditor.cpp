/*
 * Main plug-in window. It builds the knobs, buttons, meters and two centre views, then keeps them
 * in step with the processor from a 50 ms timer. Knob moves go to the processor's parameter model
 * as normalised values inside host gestures. refreshTick pulls changes back through flags the
 * processor raises, and refreshControls writes them into the knobs without notifications. The
 * centre shows either the 3D head or the scope; the head view is moved off screen rather than
 * hidden, and the options and welcome panels lie over it. File drops are forwarded to the options
 * panel's drop zone.
 */
#include "LumethAudioProcessorEditor.h"

#include "EditorPictures.h"
#include "ResourceBank.h"
#include "processor/LumethAudioProcessor.h"

#include <cmath>

namespace vorlan
{
namespace
{
// At 50 ms the meters, scope and controls refresh about 20 times a second.
constexpr int refreshIntervalMs = 50;
// Offset by the head view's full 250 px size, so the moved view lies wholly outside the window.
const juce::Point<int> outOfSight { -250, -250 };
const juce::Rectangle<int> channelOrderArea { 51, 281, 38, 7 };
constexpr wchar_t degreeSign = 0x00b0;

// ImageCache keeps decoded images keyed by their data, so repeated calls for the same embedded
// picture reuse one decode.
juce::Image picture(const void* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}

void setKnobColours(juce::Slider& knob, juce::Colour background, juce::Colour thumb, bool setTrack, juce::Colour textBoxOutline)
{
    knob.setColour(juce::Slider::backgroundColourId, background);
    knob.setColour(juce::Slider::thumbColourId, thumb);
    if (setTrack)
        knob.setColour(juce::Slider::trackColourId, juce::Colour(0xff000000));
    knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0x7ffdfdfd));
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff797979));
    knob.setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xffd7d7d7));
    knob.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x5092928d));
    knob.setColour(juce::Slider::textBoxHighlightColourId, juce::Colour(0x3affffff));
    knob.setColour(juce::Slider::textBoxOutlineColourId, textBoxOutline);
}

void setUpRotationLabel(juce::Label& label)
{
    label.setFont(juce::Font(13.0f, juce::Font::plain));
    label.setJustificationType(juce::Justification::centred);
    label.setEditable(false, false, false);
    label.setColour(juce::Label::textColourId, juce::Colour(0xffab7a88));
    label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

// Images keep their proportions and rescale with the button. Each state is drawn at its own
// opacity, with no overlay colour.
void setImages(juce::ImageButton& button, const juce::Image& normal, float normalOpacity, const juce::Image& over,
               float overOpacity, const juce::Image& down, float downOpacity)
{
    const juce::Colour none(0x00000000);
    button.setButtonText("new button");
    button.setImages(false, true, true, normal, normalOpacity, none, over, overOpacity, none, down, downOpacity, none, 0.0f);
}
} // namespace

LumethAudioProcessorEditor::LumethAudioProcessorEditor(LumethAudioProcessor& p)
    : juce::AudioProcessorEditor(p),
      processor(p),
      openGLDemo(p),
      lissajous(p, p.getScopeLength())
{
    const auto gear = picture(EditorPictures::engrenage_png, EditorPictures::engrenage_pngSize);
    const auto scopeIcon = picture(EditorPictures::iconScope_png, EditorPictures::iconScope_pngSize);
    const auto cubeIcon = picture(EditorPictures::iconCube_png, EditorPictures::iconCube_pngSize);
    const auto partnerLogo = picture(EditorPictures::partnerLogo_png, EditorPictures::partnerLogo_pngSize);

    addAndMakeVisible(openGLDemo);
    addAndMakeVisible(lissajous);
    setImages(engrenage, gear, 0.85f, gear, 1.0f, gear, 0.5f);
    engrenage.addListener(this);
    addAndMakeVisible(engrenage);
    for (int i = 0; i < static_cast<int>(vuMeters.size()); ++i)
    {
        vuMeters[static_cast<std::size_t>(i)] = std::make_unique<VuMeter>(processor, i);
        addAndMakeVisible(*vuMeters[static_cast<std::size_t>(i)]);
    }

    // Knob ranges are the parameter table's display ranges in steps of 1; sliderValueChanged
    // converts back to normalised values.
    sliderGain.setRange(parameterTable[gainIndex].displayMin, parameterTable[gainIndex].displayMax, 1.0);
    sliderGain.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 45, 15);
    // A skew above 1 gives the upper end of the gain range more of the knob's travel.
    sliderGain.setSkewFactor(6.5);
    setKnobColours(sliderGain, juce::Colour(0x00000000), juce::Colour(0xffeeeeee), false, juce::Colour(0x00b9b9b9));
    sliderWidth.setRange(parameterTable[widthIndex].displayMin, parameterTable[widthIndex].displayMax, 1.0);
    sliderWidth.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 45, 15);
    setKnobColours(sliderWidth, juce::Colour(0xff000000), juce::Colour(0xff000000), true, juce::Colour(0x00b9b9b9));
    for (auto* knob : { &sliderGain, &sliderWidth })
    {
        knob->addListener(this);
        addAndMakeVisible(*knob);
    }

    logoButton.setButtonText({});
    logoButton.setConnectedEdges(15);
    logoButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00bbbbff));
    logoButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x48e8e8e8));
    logoButton.addListener(this);
    addAndMakeVisible(logoButton);
    for (auto* label : { &labelRotZ, &labelRotY, &labelRotX })
    {
        setUpRotationLabel(*label);
        addAndMakeVisible(*label);
    }

    // At rest only the R mark of the background shows; the gear appears under the mouse.
    setImages(imageButtonReset, {}, 0.972f, gear, 1.0f, gear, 0.5f);
    imageButtonReset.addListener(this);
    addAndMakeVisible(imageButtonReset);
    setImages(imageButtonVue, scopeIcon, 1.0f, scopeIcon, 1.0f, cubeIcon, 1.0f);
    imageButtonVue.addListener(this);
    addAndMakeVisible(imageButtonVue);

    for (auto* knob : { &sliderRotZ, &sliderRotY, &sliderRotX })
    {
        // All three rotation knobs take yaw's display range.
        knob->setRange(parameterTable[yawIndex].displayMin, parameterTable[yawIndex].displayMax, 1.0);
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 45, 15);
        setKnobColours(*knob, juce::Colour(0xff000000), juce::Colour(0xff000000), true, juce::Colour(0x00d9d9d9));
        knob->addListener(this);
        addAndMakeVisible(*knob);
    }

    closeButton.setButtonText({});
    closeButton.setConnectedEdges(15);
    closeButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00ffffff));
    closeButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x00ffffff));
    closeButton.addListener(this);
    addAndMakeVisible(closeButton);
    setImages(imageButtonTalvane, partnerLogo, 1.0f, partnerLogo, 1.0f, partnerLogo, 1.0f);
    imageButtonTalvane.addListener(this);
    addAndMakeVisible(imageButtonTalvane);

    backgroundImage = picture(ResourceBank::InterfaceVorlantete3D_nue_jpg, ResourceBank::InterfaceVorlantete3D_nue_jpgSize);
    channelOrderImage = picture(EditorPictures::WXYZ_png, EditorPictures::WXYZ_pngSize);
    // setSize runs resized, so the head view already has its bounds when they are saved below.
    setSize(windowWidth, windowHeight);

    optionGUI = std::make_unique<OptionGUI>(&processor);
    addChildComponent(*optionGUI);
    optionGUI->setTopLeftPosition(0, 30);
    welcomeGUI = std::make_unique<WelcomeGUI>();
    welcomeGUI->setTopLeftPosition(160, 30);
    addChildComponent(*welcomeGUI);

    for (auto* knob : { &sliderRotZ, &sliderRotY, &sliderRotX })
        knob->setTextValueSuffix(juce::String::charToString(degreeSign));
    sliderWidth.setTextValueSuffix(" %");
    sliderGain.setTextValueSuffix(" dB");

    // Config 0 keeps the picture loaded above; other configs choose theirs.
    if (processor.getInputConfig() != 0)
        chooseChannelOrderImage(processor.getInputConfig());

    for (auto* knob : { &sliderRotZ, &sliderRotY, &sliderRotX })
    {
        knob->setDoubleClickReturnValue(true, 0.0);
        // Marks the rotation knobs endless, so a drag past one end of the range continues from the
        // other.
        knob->getProperties().set(EndlessSlider::endlessProperty, true);
        knob->setLookAndFeel(&rotationLook);
    }
    sliderGain.setDoubleClickReturnValue(true, 0.0);
    sliderWidth.setDoubleClickReturnValue(true, 100.0);
    logoButton.setLookAndFeel(&transparentButtonLook);
    sliderGain.setLookAndFeel(&gainLook);
    sliderWidth.setLookAndFeel(&widthLook);

    lissajous.setVisible(false);
    engrenage.setTriggeredOnMouseDown(true);
    closeButton.setVisible(false);
    closeButton.setLookAndFeel(&transparentButtonLook);

    // Holds (143, 43, 250, 250) from resized, used to bring the head view back after it was moved
    // out of sight.
    savedHeadViewBounds = openGLDemo.getBounds();
    imageButtonVue.setClickingTogglesState(true);
    headViewBackground = picture(ResourceBank::InterfaceVorlantete3D_nue_jpg, ResourceBank::InterfaceVorlantete3D_nue_jpgSize);
    scopeViewBackground = picture(ResourceBank::InterfaceVorlangoniometre_nue_jpg, ResourceBank::InterfaceVorlangoniometre_nue_jpgSize);

    // Starts in scope view. The first refreshControls switches to the processor's stored view if
    // it differs.
    viewMode = scopeView;
    applyViewMode();
    // Raising both flags makes the first timer tick fill the knobs and labels and choose the head
    // model.
    processor.markParametersChanged();
    processor.markHrtfDisplayPending();
    startTimer(refreshIntervalMs);
}

LumethAudioProcessorEditor::~LumethAudioProcessorEditor()
{
    // Stopped first, so no tick runs while members are torn down.
    stopTimer();
    optionGUI.reset();
    // Detaches the look-and-feel objects, so none is destroyed while a component still refers to
    // it.
    for (juce::Component* c : { static_cast<juce::Component*>(&sliderGain), static_cast<juce::Component*>(&sliderWidth),
                                static_cast<juce::Component*>(&logoButton), static_cast<juce::Component*>(&sliderRotZ),
                                static_cast<juce::Component*>(&sliderRotY), static_cast<juce::Component*>(&sliderRotX),
                                static_cast<juce::Component*>(&closeButton) })
        c->setLookAndFeel(nullptr);
}

void LumethAudioProcessorEditor::resized()
{
    openGLDemo.setBounds(143, 43, 250, 250);
    lissajous.setBounds(143, 43, 250, 250);
    engrenage.setBounds(482, 5, 18, 18);
    // The four input meters sit 10 px apart from x 54: at 54, 64, 74 and 84. Meters 4 and 5 sit on
    // the right-hand side.
    for (int i = 0; i < 4; ++i)
        vuMeters[static_cast<std::size_t>(i)]->setBounds(54 + 10 * i, 65, 3, 209);
    vuMeters[4]->setBounds(452, 65, 3, 209);
    vuMeters[5]->setBounds(462, 65, 3, 209);
    sliderGain.setBounds(395, 326, 114, 70);
    sliderWidth.setBounds(17, 324, 117, 70);
    logoButton.setBounds(0, 0, 180, 28);
    labelRotZ.setBounds(174, 362, 44, 16);
    labelRotY.setBounds(246, 362, 44, 16);
    labelRotX.setBounds(319, 362, 44, 16);
    imageButtonReset.setBounds(350, 238, 18, 18);
    imageButtonVue.setBounds(418, 46, 19, 19);
    sliderRotZ.setBounds(160, 325, 70, 70);
    sliderRotY.setBounds(232, 325, 70, 70);
    sliderRotX.setBounds(306, 325, 70, 70);
    closeButton.setBounds(0, 0, 520, 400);
    imageButtonTalvane.setBounds(233, 0, 68, 30);
}

void LumethAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::black);
    // The background is scaled to fill the whole window.
    g.drawImage(backgroundImage, 0, 0, windowWidth, windowHeight, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
    g.setColour(juce::Colours::black);
    g.drawImage(channelOrderImage, channelOrderArea.getX(), channelOrderArea.getY(), channelOrderArea.getWidth(),
                channelOrderArea.getHeight(), 0, 0, channelOrderImage.getWidth(), channelOrderImage.getHeight());
}

int LumethAudioProcessorEditor::degreesForParameter(float value) noexcept
{
    // Rounds down, so a display value of 12.7 shows as 12 and -0.5 as -1.
    return static_cast<int>(std::floor(toDisplayValue(yawIndex, value)));
}

void LumethAudioProcessorEditor::chooseChannelOrderImage(int inputConfig)
{
    // Remembered so refreshControls can notice a later change of input configuration and swap the
    // picture.
    shownInputConfig = inputConfig;
    channelOrderImage = inputConfig == 1 ? picture(ResourceBank::WYZX_png, ResourceBank::WYZX_pngSize)
                                         : picture(EditorPictures::WXYZ_png, EditorPictures::WXYZ_pngSize);
}

//==============================================================================
void LumethAudioProcessorEditor::refreshTick()
{
    for (auto& meter : vuMeters)
        meter->repaint();

    // A one-shot check. Once the head view reports no shader support, the view toggle is hidden
    // and the scope view is forced here and in the processor, and the check never runs again.
    if (watchShaderSupport && openGLDemo.lacksShaderSupport())
    {
        imageButtonVue.setVisible(false);
        viewMode = scopeView;
        processor.setGuiIndex(scopeView);
        applyViewMode();
        watchShaderSupport = false;
    }

    // Knobs and labels are rewritten only when the processor has flagged a parameter change.
    if (processor.takeParametersChanged())
        refreshControls();

    if (lissajous.isVisible())
    {
        // The length is read each tick while the scope shows, so a change takes effect at once.
        lissajous.setLength(processor.getScopeLength());
        lissajous.repaint();
    }

    // A pending HRTF change updates which head model the view draws.
    if (processor.takeHrtfDisplayPending())
    {
        refreshHeadModel();
        openGLDemo.refresh();
    }
}

void LumethAudioProcessorEditor::refreshControls()
{
    const float yaw = processor.parameterModel().get(yawIndex);
    const float width = processor.parameterModel().get(widthIndex);
    const float gain = processor.parameterModel().get(gainIndex);
    const float pitch = processor.parameterModel().get(pitchIndex);
    const float roll = processor.parameterModel().get(rollIndex);
    const int yawDeg = degreesForParameter(yaw);
    const int pitchDeg = degreesForParameter(pitch);
    const int rollDeg = degreesForParameter(roll);

    // dontSendNotification keeps these writes from reaching sliderValueChanged, which would send
    // the values back to the host.
    sliderWidth.setValue(toDisplayValue(widthIndex, width), juce::dontSendNotification);
    sliderRotX.setValue(rollDeg, juce::dontSendNotification);
    sliderRotY.setValue(pitchDeg, juce::dontSendNotification);
    sliderRotZ.setValue(yawDeg, juce::dontSendNotification);
    sliderGain.setValue(toDisplayValue(gainIndex, gain), juce::dontSendNotification);

    const auto degrees = [](int value) { return juce::String(value) + juce::String::charToString(degreeSign); };
    labelRotX.setText(degrees(rollDeg), juce::dontSendNotification);
    labelRotY.setText(degrees(pitchDeg), juce::dontSendNotification);
    labelRotZ.setText(degrees(yawDeg), juce::dontSendNotification);

    if (processor.getInputConfig() != shownInputConfig)
    {
        chooseChannelOrderImage(processor.getInputConfig());
        repaint();
    }

    const auto turns = [](int index, float value) { return static_cast<float>(toTurns(index, value)); };
    // The head view takes rotations in turns, converted from the normalised parameters.
    openGLDemo.setHeadRotation(turns(yawIndex, yaw), turns(pitchIndex, pitch), turns(rollIndex, roll));
    openGLDemo.refresh();

    // forceViewRefresh lets a closing panel reapply the view even when the mode is unchanged. This
    // restores the background and head view that opening the panel replaced.
    if (processor.getGuiIndex() != viewMode || forceViewRefresh)
    {
        viewMode = processor.getGuiIndex();
        applyViewMode();
        forceViewRefresh = false;
    }
}

void LumethAudioProcessorEditor::moveHeadViewOutOfSight()
{
    // The view is moved rather than hidden, so its OpenGL context lives as long as the editor.
    openGLDemo.setTopLeftPosition(outOfSight);
    repaint();
}

void LumethAudioProcessorEditor::applyViewMode()
{
    if (viewMode == scopeView)
    {
        // The scope view puts its own background in place and moves the head view off screen.
        backgroundImage = scopeViewBackground;
        moveHeadViewOutOfSight();
        lissajous.setVisible(true);
    }
    else
    {
        backgroundImage = headViewBackground;
        lissajous.setVisible(false);
        openGLDemo.setBounds(savedHeadViewBounds);
        openGLDemo.refresh();
        repaint();
    }
    // Toggle on means scope view, matching how buttonClicked reads it.
    imageButtonVue.setToggleState(viewMode != headView, juce::dontSendNotification);
    repaint();
}

void LumethAudioProcessorEditor::refreshHeadModel()
{
    const int type = processor.getHrirType();
    // Other HRTF types leave the head model as it is.
    if (type != 0 && type != 1)
        return;
    const bool sofaInUse = type == 1 && processor.isSofaLoaded();
    // The partner head, and its logo button, show only when no SOFA set is in use and the default
    // filter type is 2.
    const bool partnerHead = !sofaInUse && processor.getDefaultFilterType() == 2;
    openGLDemo.setHeadModel(partnerHead ? HeadMeshSet::partnerModel : HeadMeshSet::defaultModel);
    imageButtonTalvane.setVisible(partnerHead);
}

//==============================================================================
bool LumethAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return optionGUI->getDropZone().isInterestedInFileDrag(files);
}

void LumethAudioProcessorEditor::filesDropped(const juce::StringArray& files, int x, int y)
{
    // A drop while the options panel is closed opens it first, as a gear click would.
    if (!optionGUI->isVisible())
        buttonClicked(&engrenage);
    optionGUI->getDropZone().filesDropped(files, x, y);
    // The panel then reloads what the drop changed from the processor.
    optionGUI->refreshFromProcessor();
}

//==============================================================================
void LumethAudioProcessorEditor::buttonClicked(juce::Button* button)
{
    if (button == &engrenage)
    {
        if (optionGUI->isVisible())
        {
            // Closing the panel flags a change, so the next tick's refreshControls reapplies the
            // view mode.
            optionGUI->setVisible(false);
            forceViewRefresh = true;
            processor.markParametersChanged();
            logoButton.setVisible(true);
        }
        else
        {
            // Opening the panel shows the scope background and moves the head view away, whatever
            // the view mode.
            backgroundImage = scopeViewBackground;
            moveHeadViewOutOfSight();
            optionGUI->setVisible(true);
            logoButton.setVisible(false);
        }
    }
    else if (button == &logoButton)
    {
        if (welcomeGUI->isVisible())
        {
            welcomeGUI->setVisible(false);
            // Closing the welcome panel from the logo reapplies the view directly. The
            // close-button path instead waits for the next tick.
            applyViewMode();
        }
        else
        {
            moveHeadViewOutOfSight();
            welcomeGUI->setVisible(true);
            // The close button spans the whole 520 by 400 window and is transparent, so a click
            // anywhere on it closes the welcome panel.
            closeButton.setVisible(true);
        }
    }
    else if (button == &imageButtonReset)
    {
        // Reset writes the normalised value 0.5 to roll, pitch and yaw, telling the host each
        // time.
        for (const auto index : { rollIndex, pitchIndex, yawIndex })
            processor.parameterModel().setNotifyingHost(index, 0.5f);
    }
    else if (button == &imageButtonVue)
    {
        viewMode = imageButtonVue.getToggleState() ? scopeView : headView;
        // Stored in the processor, so the view choice outlives this editor.
        processor.setGuiIndex(viewMode);
        applyViewMode();
    }
    else if (button == &closeButton)
    {
        welcomeGUI->setVisible(false);
        closeButton.setVisible(false);
        forceViewRefresh = true;
        processor.markParametersChanged();
    }
}

int LumethAudioProcessorEditor::parameterIndexOf(const juce::Slider* slider) const noexcept
{
    if (slider == &sliderRotZ)
        return yawIndex;
    if (slider == &sliderWidth)
        return widthIndex;
    if (slider == &sliderGain)
        return gainIndex;
    if (slider == &sliderRotY)
        return pitchIndex;
    if (slider == &sliderRotX)
        return rollIndex;
    // Any other slider gives -1.
    return -1;
}

void LumethAudioProcessorEditor::sliderValueChanged(juce::Slider* slider)
{
    const int index = parameterIndexOf(slider);
    // Sliders that map to no parameter are ignored.
    if (!isParameterIndex(index))
        return;
    // The knob's display value is turned into the model's normalised value before the host is
    // told.
    processor.parameterModel().setNotifyingHost(index, static_cast<float>(toNormalisedValue(index, slider->getValue())));
}

void LumethAudioProcessorEditor::sliderDragStarted(juce::Slider* slider)
{
    // Begin and end calls bracket a knob drag, so the host can group the automation it records.
    processor.parameterModel().beginGesture(parameterIndexOf(slider));
}

void LumethAudioProcessorEditor::sliderDragEnded(juce::Slider* slider)
{
    processor.parameterModel().endGesture(parameterIndexOf(slider));
}

// The processor's window lives here, with the rest of the window, so that the processor
// needs nothing from the layers above it.
juce::AudioProcessorEditor* LumethAudioProcessor::createEditor()
{
    // The caller owns the returned editor.
    return new LumethAudioProcessorEditor(*this);
}
} // namespace vorlan
