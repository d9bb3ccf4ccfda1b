/*
 * Builds the two column-major matrices the head view uploads each frame: a perspective projection,
 * and a rotation followed by a fixed translation.
 */
#include "ViewMatrices.h"

#include <cmath>

namespace vorlan
{
namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float nearPlane = 4.0f;
constexpr float farPlane = 10.0f;
constexpr float eyeDistance = 10.0f;
} // namespace

Matrix4 headProjectionMatrix(float zoomFactor, float viewWidth, float viewHeight) noexcept
{
    const float w = 1.0f / (zoomFactor + 0.1f);
    const float h = w * (viewHeight / viewWidth);
    Matrix4 m {};
    // With zoom 5, w = 1 / 5.1 ≈ 0.196, so m[0] = 4 / 0.196 ≈ 20.4.
    m[0] = 2.0f * nearPlane / (2.0f * w);
    m[5] = 2.0f * nearPlane / (2.0f * h);
    m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    // Copies -z into w, which gives the perspective divide.
    m[11] = -1.0f;
    m[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    return m;
}

Matrix4 headViewMatrix(float yawTurns, float pitchTurns, float rollTurns) noexcept
{
    const float cy = std::cos(twoPi * yawTurns), sy = std::sin(twoPi * yawTurns);
    const float cx = std::cos(twoPi * pitchTurns), sx = std::sin(twoPi * pitchTurns);
    const float cz = std::cos(twoPi * rollTurns), sz = std::sin(twoPi * rollTurns);

    // R = Ry(yaw) * Rx(pitch) * Rz(roll), then the translation to (0, 0, -10).
    Matrix4 m {};
    m[0] = cy * cz + sx * sy * sz;
    m[1] = cx * sz;
    m[2] = cy * sx * sz - cz * sy;
    m[4] = cz * sx * sy - cy * sz;
    m[5] = cx * cz;
    m[6] = cy * cz * sx + sy * sz;
    m[8] = cx * sy;
    m[9] = -sx;
    m[10] = cx * cy;
    // The translation sits in the fourth column, moving the head 10 units down the -z axis, the
    // same as the far plane.
    m[14] = -eyeDistance;
    m[15] = 1.0f;
    return m;
}
} // namespace vorlan
