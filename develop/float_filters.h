// SPDX-License-Identifier: GPL-3.0-or-later
// Gaussian blurs of plain float buffers made of three box blurs (running sums, so any sigma costs
// the same), in one-channel and interleaved three-channel forms. Pure over their buffers;
// callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pm::develop {

// The vertical box mean of radius r (2r + 1 rows, edge rows repeated) of a width × height plane
// into the destination, which must already hold width × height floats and differ from the source.
// Worked in 64-row bands, each starting its per-column sums afresh in doubles, so no sum runs long
// enough to drift. Nothing is written when either plane is too small, a side is 0 or does not fit
// 32 bits, or the radius is negative.
void boxBlurColumns(const std::vector<float>& source, std::vector<float>& destination, uint64_t width,
                    uint64_t height, int32_t radius);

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
