// SPDX-License-Identifier: GPL-3.0-or-later
// Gaussian blurs of plain float buffers made of three box blurs (running sums, so any sigma costs
// the same), in one-channel and interleaved three-channel forms. Pure over their buffers;
// callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pm::develop {

// The three box radii that approximate a Gaussian of that sigma; a radius below 1 is 0.
std::array<int32_t, 3> JWGaussBoxRadii(float sigma);

// A blurred copy of a width × height buffer of one float per pixel. A copy of the input when
// sigma ≤ 0.3 (or NaN), a side is below 1, or the buffer does not hold exactly width × height values.
std::vector<float> JWGaussianBlur1(const std::vector<float>& buffer, int32_t width, int32_t height,
                                   float sigma);
// The same for width × height × 3 interleaved floats (each channel on its own).
std::vector<float> JWGaussianBlur3(const std::vector<float>& buffer, int32_t width, int32_t height,
                                   float sigma);

} // namespace pm::develop
