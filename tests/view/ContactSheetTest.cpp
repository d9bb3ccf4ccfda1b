// Renders the whole look on one sheet under the build folder, so a person can review it:
// both window backgrounds with every control, knob frames, meters and the goniometer.

#include "editor/LumethAudioProcessorEditor.h"
#include "processor/LumethAudioProcessor.h"
#include "view/AltLookAndFeelVariants.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;

namespace
{
// Feeds the same four-channel, 512-sample block 20 times, so the meters and the goniometer have
// levels and a trace to draw. leftWeight scales only channel 1.
void feedSignal(LumethAudioProcessor& processor, float leftWeight)
{
    juce::AudioBuffer<float> block(4, 512);
    for (int i = 0; i < 512; ++i)
    {
        const float s = 0.6f * std::sin(static_cast<float>(i) * 0.07f);
        const float t = 0.4f * std::sin(static_cast<float>(i) * 0.11f);
        block.setSample(0, i, s);
        block.setSample(1, i, leftWeight * t);
        block.setSample(2, i, s * t);
        block.setSample(3, i, 0.5f * t);
    }
    juce::MidiBuffer midi;
    for (int n = 0; n < 20; ++n)
    {
        // A fresh copy each time: the processor writes its output over the input channels.
        juce::AudioBuffer<float> io(block);
        processor.processBlock(io, midi);
    }
}

// Draws six knob frames in a row of six cells, each width pixels wide, at slider proportions k /
// 5, that is 0, 0.2 and so on up to 1. Each knob is 70 by 70 inside an 80-pixel-high transparent
// image.
juce::Image knobRow(juce::LookAndFeel& look, int width)
{
    juce::Image row(juce::Image::ARGB, 6 * width, 80, true);
    juce::Graphics g(row);
    juce::Slider slider;
    for (int k = 0; k < 6; ++k)
    {
        // Saving the graphics state per knob undoes each setOrigin, so the offsets do not add up
        // across frames.
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(k * width, 0);
        look.drawRotarySlider(g, 0, 0, 70, 70, static_cast<float>(k) / 5.0f, 0.0f, 1.0f, slider);
    }
    return row;
}
} // namespace

TEST(ContactSheet, RendersEveryPartOfTheLook)
{
    auto processor = std::make_unique<LumethAudioProcessor>();
    feedSignal(*processor, 1.0f);
    processor->parameterModel().set(yawIndex, 0.6f);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    auto& window = dynamic_cast<LumethAudioProcessorEditor&>(*editor);
    // The first tick draws the window in its starting view; the view index is then switched to 1.
    // Marking parameters changed makes the second tick pick the switch up before the snapshot is
    // taken.
    window.refreshTick();
    processor->setGuiIndex(1);
    processor->markParametersChanged();
    window.refreshTick();
    const auto scopeView = editor->createComponentSnapshot(editor->getLocalBounds());

    // One knob row is drawn with each of these three looks; the rotation row uses narrower
    // 80-pixel cells.
    AltLookAndFeel_Width width;
    AltLookAndFeel_Gain gain;
    AltLookAndFeel_YawPitchRoll rotation;
    juce::Image sheet(juce::Image::ARGB, 1100, 700, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xff202226));
        g.drawImageAt(scopeView, 10, 10);
        g.drawImageAt(knobRow(width, 120), 540, 10);
        g.drawImageAt(knobRow(gain, 120), 540, 100);
        g.drawImageAt(knobRow(rotation, 80), 540, 190);
        g.setColour(juce::Colours::whitesmoke);
        g.drawText("goniometer view with meters and knobs; knob frames at 0, 0.2 .. 1", 10, 420, 600, 20,
                   juce::Justification::left);
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("contact-sheet");
    folder.createDirectory();
    const auto file = folder.getChildFile("look.png");
    // The old sheet is deleted first, because FileOutputStream appends to an existing file instead
    // of replacing it.
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, out));
    }

    // The window shows its live parts: a lit output meter and the goniometer's trace (a gold
    // outline filled from gold to blue).
    EXPECT_GT(processor->getMeterLevel(4), 0.3f);
    int tracePixels = 0;
    // Scans a 250 by 250 square of the snapshot, from (143, 43), where the goniometer is drawn.
    // Pixels matching either end of the trace's gold-to-blue fill are counted.
    for (int y = 43; y < 293; ++y)
        for (int x = 143; x < 393; ++x)
        {
            const auto c = scopeView.getPixelAt(x, y);
            const bool gold = c.getRed() > 150 && c.getGreen() > 120 && c.getBlue() < 130;
            const bool blue = c.getRed() < 130 && c.getGreen() > 150 && c.getBlue() > 170;
            tracePixels += gold || blue ? 1 : 0;
        }
    EXPECT_GT(tracePixels, 50) << "the trace is drawn";
    // A pixel near the bottom of the output meter, whose strip is green at that end.
    const auto meterBottom = scopeView.getPixelAt(453, 263);
    EXPECT_GT(meterBottom.getGreen(), 150) << "the output meter's green bottom is lit";
    editor.reset();
}
