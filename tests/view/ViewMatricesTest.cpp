#include "view/ViewMatrices.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlan;

namespace
{
std::array<float, 4> apply(const Matrix4& m, std::array<float, 4> v)
{
    std::array<float, 4> out {};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            out[static_cast<std::size_t>(row)] += m[static_cast<std::size_t>(col * 4 + row)] * v[static_cast<std::size_t>(col)];
    return out;
}
} // namespace

TEST(ViewMatrices, ProjectionIsTheFrustumOfTheFixedZoom)
{
    const auto m = headProjectionMatrix(5.0f, 250.0f, 250.0f);
    EXPECT_NEAR(m[0], 8.0f / (2.0f * 0.19607843f), 1e-4);
    EXPECT_NEAR(m[5], m[0], 1e-4) << "a square view";
    EXPECT_NEAR(m[10], -2.3333333f, 1e-6);
    EXPECT_EQ(m[11], -1.0f);
    EXPECT_NEAR(m[14], -13.333333f, 1e-5);
    EXPECT_EQ(m[8], 0.0f);
    EXPECT_EQ(m[15], 0.0f);
    EXPECT_NEAR(headProjectionMatrix(5.0f, 250.0f, 125.0f)[5], 2.0f * m[5], 1e-3) << "height follows the aspect ratio";
}

TEST(ViewMatrices, ViewTurnsRollThenPitchThenYawAndMovesTheModelAway)
{
    const auto identity = headViewMatrix(0.0f, 0.0f, 0.0f);
    const auto origin = apply(identity, { 0, 0, 0, 1 });
    EXPECT_EQ(origin[2], -10.0f);

    // A quarter turn of yaw takes the model's z axis (towards the eye) to x.
    const auto yawed = apply(headViewMatrix(0.25f, 0.0f, 0.0f), { 0, 0, 1, 0 });
    EXPECT_NEAR(yawed[0], 1.0f, 1e-6);
    EXPECT_NEAR(yawed[2], 0.0f, 1e-6);

    // Pitch takes y towards z; roll takes x towards y.
    const auto pitched = apply(headViewMatrix(0.0f, 0.25f, 0.0f), { 0, 1, 0, 0 });
    EXPECT_NEAR(pitched[2], 1.0f, 1e-6);
    const auto rolled = apply(headViewMatrix(0.0f, 0.0f, 0.25f), { 1, 0, 0, 0 });
    EXPECT_NEAR(rolled[1], 1.0f, 1e-6);

    // Roll is applied first, yaw last: x -> y (roll) -> z (pitch) -> x (yaw).
    const auto all = apply(headViewMatrix(0.25f, 0.25f, 0.25f), { 1, 0, 0, 0 });
    EXPECT_NEAR(all[0], 1.0f, 1e-6);
}
