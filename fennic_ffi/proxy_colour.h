// SPDX-License-Identifier: GPL-3.0-or-later
// Camera RGB to output RGB per pixel: white balance, highlight neutralising, matrix, gamut fix.
#pragma once

#include <cstddef>

namespace fennic {

// Read-only during a transform; shared by all worker threads.
struct ProxyColourModel {
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row by row; output r = sum_c m[r][c] * q[c]
  float gains[3] = {1, 1, 1};                    // white balance; also each channel's clip point
  float reference_level = 1.0f;                  // input level treated as 1.0
};

// Inputs are clamped to this before the transform.
constexpr float kProxyInputClamp = 64.0f;

// One pixel (3 floats in, 3 out). Pure, no allocation.
void apply_proxy_colour(const ProxyColourModel& model, const float in[3], float out[3]);

// One worker's share: min(outputFloats / 3, inputPixels) pixels of interleaved RGB.
void proxy_colour_rows(const ProxyColourModel& model, float scale, const float* input, size_t inputPixels,
                       float* output, size_t outputFloats);

} // namespace fennic
