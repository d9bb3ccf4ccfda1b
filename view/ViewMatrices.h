#pragma once

#include <array>

namespace vorlan
{
/** 4 x 4 matrices for the head view, column-major as OpenGL takes them. */
using Matrix4 = std::array<float, 16>;

/** Perspective frustum of half-width 1 / (zoom + 0.1), near 4, far 10; the height follows
    the view's aspect ratio. */
Matrix4 headProjectionMatrix(float zoomFactor, float viewWidth, float viewHeight) noexcept;

/** Turns the model by roll (about z), then pitch (about x), then yaw (about the vertical y
    axis), all in turns, and moves it 10 units in front of the eye. */
Matrix4 headViewMatrix(float yawTurns, float pitchTurns, float rollTurns) noexcept;
} // namespace vorlan
