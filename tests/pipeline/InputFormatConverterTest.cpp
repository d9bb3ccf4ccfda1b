#include "pipeline/InputFormatConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace vorlan;

namespace
{
/** Converts a block of constant channels and returns the renderer's W, X, Y, Z at its end. */
std::array<float, 4> convertConstant(InputFormatConverter& converter, std::array<float, 4> in, int numSamples)
{
    std::array<std::vector<float>, 4> input, output;
    std::array<const float*, 4> inputs {};
    std::array<float*, 4> outputs {};
    for (std::size_t c = 0; c < 4; ++c)
    {
        input[c].assign(static_cast<std::size_t>(numSamples), in[c]);
        output[c].assign(static_cast<std::size_t>(numSamples), -1.0f);
        inputs[c] = input[c].data();
        outputs[c] = output[c].data();
    }
    converter.process(inputs.data(), outputs.data(), numSamples);
    const auto last = static_cast<std::size_t>(numSamples - 1);
    return { output[0][last], output[1][last], output[2][last], output[3][last] };
}

std::unique_ptr<InputFormatConverter> settledAt(int format)
{
    auto converter = std::make_unique<InputFormatConverter>();
    converter->setFormat(format);
    converter->reset();
    return converter;
}
} // namespace

TEST(InputFormatConverter, BringsFumaAndAmbixToTheRendererOrderAndScale)
{
    struct Case
    {
        int format;
        std::array<float, 4> in;
        std::array<float, 4> expected;  // W, X, Y, Z as the renderer sees them
    };
    const Case cases[] = {
        { InputFormatConverter::fuma, { 1.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { InputFormatConverter::ambix, { 1.0f, 0.0f, 0.0f, 0.0f }, { 0.70710677f, 0.0f, 0.0f, 0.0f } },
        { InputFormatConverter::ambix, { 0.0f, 0.1f, 0.2f, 0.3f }, { 0.0f, 0.3f, 0.1f, 0.2f } },
        { InputFormatConverter::fuma, { 0.0f, 0.1f, 0.2f, 0.3f }, { 0.0f, 0.1f, 0.2f, 0.3f } },
        { 7, { 0.5f, 0.1f, 0.2f, 0.3f }, { 0.5f, 0.1f, 0.2f, 0.3f } },  // unknown formats convert as FuMa
    };
    for (const auto& c : cases)
    {
        auto converter = settledAt(c.format);
        const auto out = convertConstant(*converter, c.in, 128);
        for (std::size_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(out[ch], c.expected[ch]) << "format " << c.format << " channel " << ch;
    }
}

TEST(InputFormatConverter, SwitchingFormatsBlendsWithTheOnePoleTimeConstant)
{
    const auto owner = settledAt(InputFormatConverter::ambix);
    auto& converter = *owner;
    converter.setFormat(InputFormatConverter::fuma);
    // Renderer Y reads FuMa input 2 and ambiX input 1: with only input 1 fed, Y is the ambiX share.
    const std::array<float, 4> onlyInput1 { 0.0f, 1.0f, 0.0f, 0.0f };
    float share = 1.0f;
    for (int n = 1; n <= 2756; ++n)
        share = convertConstant(converter, onlyInput1, 1)[2];
    EXPECT_GT(share, 1e-6f) << "still blending after 2756 samples";
    share = convertConstant(converter, onlyInput1, 1)[2];
    EXPECT_LE(share, 1e-6f);
    EXPECT_GT(share, 0.0f);
    EXPECT_EQ(convertConstant(converter, onlyInput1, 1)[2], 0.0f) << "settles exactly at the next block";

    // Back to ambiX: the blend must end exactly on ambiX, not stall where float rounding
    // absorbs the last steps (0.99999404), which would keep it blending for ever.
    converter.setFormat(InputFormatConverter::ambix);
    for (int n = 0; n < 20; ++n)
        convertConstant(converter, onlyInput1, 1000);
    const auto out = convertConstant(converter, onlyInput1, 16);
    EXPECT_EQ(out[2], 1.0f) << "renderer Y from ambiX input 1";
    EXPECT_EQ(out[1], 0.0f) << "renderer X keeps no trace of FuMa input 1";
}

TEST(InputFormatConverter, ResetEndsABlendAtOnce)
{
    const auto owner = settledAt(InputFormatConverter::fuma);
    auto& converter = *owner;
    converter.setFormat(InputFormatConverter::ambix);
    converter.reset();
    const auto out = convertConstant(converter, { 1.0f, 0.1f, 0.2f, 0.3f }, 1);
    EXPECT_EQ(out[0], 0.70710677f);
    EXPECT_EQ(out[1], 0.3f);
}
