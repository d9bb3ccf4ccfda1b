/*
 * Tests the window's display parts and shared resources without opening a window: the VU meter's
 * mapping from level to strip rows and its painted colours, the Lissajous trace geometry, font
 * choice and sharing of the look and feel, and the embedded pictures. The meter and look tests
 * drive a real processor, and the meter reads its levels from it. Components are checked through
 * createComponentSnapshot or by calling their static helpers directly.
 */
#include "ResourceBank.h"
#include "processor/LumethAudioProcessor.h"
#include "view/AltLookAndFeel.h"
#include "view/Lissajous.h"
#include "view/QuendalLookAndFeel.h"
#include "view/VuMeter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vorlan;

TEST(VuMeter, DrawsTheStripUpToTheLevel)
{
    struct Case
    {
        float level;
        std::array<int, 4> rows;  // destination y, height, source y, height
    };
    // At level 0.857143 the destination takes 179 of its 209 rows and the source takes 122 of its
    // 143. Both are about 0.857 of their full heights, with the source count cut down from 122.57.
    const Case cases[] = {
        { 0.0f, { 209, 0, 143, 0 } },
        { 0.857143f, { 29, 179, 20, 122 } },
        { 1.0f, { 0, 209, 0, 143 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VuMeter::rowsForLevel(c.level, 209, 143), c.rows) << c.level;

    // A full meter paints the red top of the strip; a silent one paints nothing.
    auto processor = std::make_unique<LumethAudioProcessor>();
    VuMeter meter(*processor, 0);
    meter.setSize(3, 209);
    const auto silent = meter.createComponentSnapshot(meter.getLocalBounds());
    EXPECT_EQ(silent.getPixelAt(1, 5).getAlpha(), 0);

    juce::AudioBuffer<float> loud(4, 64);
    loud.clear();
    // One sample far above full scale is enough, because the meter level is capped at 1.0, as the
    // assert checks.
    loud.setSample(0, 3, 10.0f);
    juce::MidiBuffer midi;
    processor->processBlock(loud, midi);
    ASSERT_EQ(processor->getMeterLevel(0), 1.0f);
    const auto full = meter.createComponentSnapshot(meter.getLocalBounds());
    // Row 2 lies in the strip's red top, which only a full meter reaches.
    EXPECT_GT(full.getPixelAt(1, 2).getRed(), 200);
    EXPECT_LT(full.getPixelAt(1, 2).getGreen(), 40);
    EXPECT_GT(full.getPixelAt(1, 205).getGreen(), 200) << "green at the bottom";
}

TEST(Lissajous, SideRunsRightAndMidRunsDown)
{
    const float mono[] = { -0.5f, 0.0f, 0.5f };
    const float leftOnly[] = { -0.5f, 0.0f, 0.5f };
    const float silent[] = { 0.0f, 0.0f, 0.0f };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float withNan[] = { 0.5f, nan, -0.5f };

    // With left equal to right the side signal is zero, so every point sits at x 100, the middle
    // of the 200-wide area. Mid values of plus and minus 0.5 span y 25 to 75.
    const auto monoTrace = Lissajous::buildTrace(mono, mono, 3, 200.0f, 100.0f);
    EXPECT_EQ(monoTrace.getBounds(), juce::Rectangle<float>(100.0f, 25.0f, 0.0f, 50.0f)) << "mono is a vertical line";

    const auto leftTrace = Lissajous::buildTrace(leftOnly, silent, 3, 200.0f, 100.0f);
    // With left -0.5 and right 0, the first point lands at (75, 37.5); the third, at left 0.5,
    // lands at (125, 62.5).
    EXPECT_EQ(leftTrace.getBounds(), juce::Rectangle<float>(75.0f, 37.5f, 50.0f, 25.0f));
    juce::Path::Iterator it(leftTrace);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(juce::Point<float>(it.x1, it.y1), juce::Point<float>(75.0f, 37.5f)) << "from upper left to lower right";

    // The middle point has NaN on both sides, leaving the outer two points, whose bounds match the
    // mono line.
    const auto skipped = Lissajous::buildTrace(withNan, withNan, 3, 200.0f, 100.0f);
    EXPECT_EQ(skipped.getBounds(), juce::Rectangle<float>(100.0f, 25.0f, 0.0f, 50.0f)) << "the NaN point is skipped";

    const auto centre = Lissajous::buildTrace(silent, silent, 3, 200.0f, 100.0f);
    EXPECT_EQ(centre.getBounds().getCentre(), juce::Point<float>(100.0f, 50.0f));
}

TEST(LookAndFeel, DefaultFontsBecomeRobotoAndNamedOnesStay)
{
    AltLookAndFeel look;
    // A font made without a name is served the Roboto typeface.
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(14.0f))->getName(), "Roboto");
    const juce::Font named("DejaVu Sans", 14.0f, juce::Font::plain);
    EXPECT_NE(look.getTypefaceForFont(named)->getName(), "Roboto");
}

TEST(LookAndFeel, OneSharedDefaultLivesAsLongAsAnyWindow)
{
    LumethAudioProcessor one, other;
    // Shows that constructing a processor does not install the shared look; only making a window
    // does.
    EXPECT_EQ(dynamic_cast<QuendalLookAndFeel*>(&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr)
        << "a processor without a window installs no look";
    std::unique_ptr<juce::AudioProcessorEditor> first(one.createEditor());
    auto* shared = dynamic_cast<QuendalLookAndFeel*>(&juce::Desktop::getInstance().getDefaultLookAndFeel());
    ASSERT_NE(shared, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> second(other.createEditor());
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), shared);
    // After the first window closes, the look is still the same object, because the second window
    // still holds it. Only closing the last window removes it.
    first.reset();
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), shared);
    second.reset();
    EXPECT_EQ(dynamic_cast<QuendalLookAndFeel*>(&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);
}

TEST(ResourceBank, PicturesDecodeOnceThroughTheCache)
{
    const auto a = juce::ImageCache::getFromMemory(ResourceBank::vuMeterVertical_png, ResourceBank::vuMeterVertical_pngSize);
    const auto b = juce::ImageCache::getFromMemory(ResourceBank::vuMeterVertical_png, ResourceBank::vuMeterVertical_pngSize);
    // Both calls pass the same data pointer and size, so the second one finds the first image in
    // the cache.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.getWidth(), 10);
    EXPECT_EQ(a.getHeight(), 143);
    EXPECT_EQ(a.getPixelAt(5, 0), juce::Colour(255, 1, 1));
    EXPECT_EQ(a.getPixelAt(5, 142), juce::Colour(59, 240, 40));
    // Reads the byte just past the stated size, which the resource data must hold as a zero.
    EXPECT_EQ(ResourceBank::Head_obj[ResourceBank::Head_objSize], 0) << "text resources end in a zero outside their size";
}
