#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** The about card: product name and version, and a link to the maker's web site. */
class WelcomeGUI final : public juce::Component
{
public:
    /** "Vorlan v" and the major and minor version of the build. */
    static juce::String title();
    static constexpr const char* websiteUrl = "https://quendal.example/";

    WelcomeGUI();

    void paint(juce::Graphics& g) override;
    void resized() override;

    const juce::Label& getTitle() const noexcept { return labelTitle; }
    const juce::HyperlinkButton& getWebsiteLink() const noexcept { return websiteLink; }

private:
    juce::Label labelTitle { "labelTitle", title() };
    juce::HyperlinkButton websiteLink;
    juce::Image card;
};
} // namespace vorlan
