#pragma once

#include "EndlessSlider.h"
#include "OptionGUI.h"
#include "WelcomeGUI.h"
#include "view/AltLookAndFeelVariants.h"
#include "view/Lissajous.h"
#include "view/OpenGLDemo.h"
#include "view/QuendalLookAndFeel.h"
#include "view/VuMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace vorlan
{
class LumethAudioProcessor;

/** The plug-in's window: five knobs, six meters, the 3D head or the goniometer, the options
    and welcome panels. It keeps no audio state: knobs write through the processor, and a
    50 ms tick repaints the meters and, when the processor says something changed, refreshes
    every control. Message thread. */
class LumethAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         public juce::FileDragAndDropTarget,
                                         private juce::Timer,
                                         private juce::Button::Listener,
                                         private juce::Slider::Listener
{
public:
    static constexpr int windowWidth = 520;
    static constexpr int windowHeight = 400;
    enum ViewMode
    {
        headView = 0,
        scopeView = 1
    };

    explicit LumethAudioProcessorEditor(LumethAudioProcessor& processor);
    ~LumethAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** One refresh tick; the timer calls it every 50 ms. */
    void refreshTick();

    /** Files dropped anywhere on the window go to the options panel's drop zone, which tells
        SOFA files from headphone EQ files; the panel opens to show what the file did. */
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    int getViewMode() const noexcept { return viewMode; }
    bool showsScopeLegendForAmbix() const noexcept { return shownInputConfig == 1; }

    /** The angle a rotation knob shows for a parameter value: whole degrees, rounded down. */
    static int degreesForParameter(float value) noexcept;

private:
    void timerCallback() override { refreshTick(); }
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;

    void applyViewMode();
    void refreshHeadModel();
    void refreshControls();
    void moveHeadViewOutOfSight();
    void chooseChannelOrderImage(int inputConfig);
    int parameterIndexOf(const juce::Slider* slider) const noexcept;

    // First, so that it is made before the controls and outlives them.
    juce::SharedResourcePointer<QuendalLookAndFeel> sharedLook;
    LumethAudioProcessor& processor;
    bool watchShaderSupport = true;
    int viewMode = scopeView;
    bool forceViewRefresh = false;
    int shownInputConfig = 0;

    AltLookAndFeel_transparentButton transparentButtonLook;
    AltLookAndFeel_YawPitchRoll rotationLook;
    AltLookAndFeel_Width widthLook;
    AltLookAndFeel_Gain gainLook;

    juce::Rectangle<int> savedHeadViewBounds;
    juce::Image headViewBackground, scopeViewBackground;

    std::unique_ptr<OptionGUI> optionGUI;
    std::unique_ptr<WelcomeGUI> welcomeGUI;

    OpenGLDemo openGLDemo;
    Lissajous lissajous;
    juce::ImageButton engrenage { "engrenage" };
    std::array<std::unique_ptr<VuMeter>, 6> vuMeters;
    EndlessSlider sliderGain { "sliderGain" };
    EndlessSlider sliderWidth { "sliderWidth" };
    juce::TextButton logoButton { "new button" };
    juce::Label labelRotZ { "new label", "120" };
    juce::Label labelRotY { "labelRotY", "120" };
    juce::Label labelRotX { "new label", "120" };
    juce::ImageButton imageButtonReset { "imageButtonReset" };
    juce::ImageButton imageButtonVue { "imageButtonVue" };
    EndlessSlider sliderRotZ { "sliderRotZ" };
    EndlessSlider sliderRotY { "sliderRotY" };
    EndlessSlider sliderRotX { "sliderRotX" };
    juce::TextButton closeButton { "closeButton" };
    juce::ImageButton imageButtonTalvane { "imageButtonTalvane" };

    juce::Image backgroundImage;
    juce::Image channelOrderImage;

    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumethAudioProcessorEditor)
};
} // namespace vorlan
