/*
 * Builds the about card. It shows a title made from the build's version string, a link whose
 * visible text is the host name of the web address, and a card image drawn at a fixed size over
 * the top of the panel.
 */
#include "WelcomeGUI.h"

#include "EditorPictures.h"

namespace vorlan
{
namespace
{
constexpr float titleFontHeight = 18.0f;
constexpr float linkFontHeight = 14.0f;
const juce::Colour titleColour { 0xfffcfcfc };
const juce::Colour linkColour { 0xffe10035 };
} // namespace

juce::String WelcomeGUI::title()
{
    // Cuts at the last dot, so a version string 1.4.2 gives "Vorlan v1.4".
    return "Vorlan v" + juce::String(JucePlugin_VersionString).upToLastOccurrenceOf(".", false, false);
}

WelcomeGUI::WelcomeGUI()
{
    labelTitle.setFont(juce::Font(titleFontHeight, juce::Font::plain));
    labelTitle.setJustificationType(juce::Justification::centred);
    labelTitle.setEditable(false, false, false);
    labelTitle.setColour(juce::Label::textColourId, titleColour);
    labelTitle.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    labelTitle.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    addAndMakeVisible(labelTitle);

    const juce::URL url(websiteUrl);
    // The button shows only the host name, while its tooltip gives the full address.
    const auto hostName = url.getDomain();
    websiteLink.setURL(url);
    websiteLink.setTooltip(websiteUrl);
    websiteLink.setButtonText(hostName);
    websiteLink.setColour(juce::HyperlinkButton::textColourId, linkColour);
    addAndMakeVisible(websiteLink);

    card = juce::ImageCache::getFromMemory(EditorPictures::welcomeCard_png, EditorPictures::welcomeCard_pngSize);
    setSize(220, 325);
    // Set after the button text; true makes the font follow the button's height.
    websiteLink.setFont(juce::Font(linkFontHeight), true, juce::Justification::horizontallyCentred);
}

void WelcomeGUI::resized()
{
    labelTitle.setBounds(22, 55, 175, 52);
    websiteLink.setBounds(26, 239, 168, 22);
}

void WelcomeGUI::paint(juce::Graphics& g)
{
    // Nothing below the card: the window shows through the panel's lower part.
    g.setColour(juce::Colours::black);
    // The card is scaled into the top 220 x 280 of the 220 x 325 panel, whatever the image's own
    // size.
    g.drawImage(card, 0, 0, 220, 280, 0, 0, card.getWidth(), card.getHeight());
}
} // namespace vorlan
