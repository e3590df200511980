// SPDX-License-Identifier: GPL-3.0-or-later
// Camera RGB to output RGB per pixel: white balance, highlight neutralising, matrix, range clip.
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

// The highlight step: it acts only where a channel nears its own clip point (inputs are 1.0 at
// every channel's clip), so that below the knee every channel is a measurement the camera made
// and its colour is kept.
constexpr float kProxyKnee = 0.95f;         // the step starts above this input peak
constexpr float kProxyKneeWidth = 0.045f;   // full weight at 0.995
constexpr float kProxySatThreshold = 0.06f; // output min/max ratio below which a colour is left alone
constexpr float kProxySatWidth = 0.24f;     // full neutralising weight at a ratio of 0.30
constexpr float kProxyCapFactor = 0.995f;   // channels capped just below their clip point
constexpr float kProxyMinMax = 1e-6f;       // smallest usable output maximum

// One pixel (3 floats in, 3 out). Pure, no allocation.
void apply_proxy_colour(const ProxyColourModel& model, const float in[3], float out[3]);

// One worker's share: min(outputFloats / 3, inputPixels) pixels of interleaved RGB.
void proxy_colour_rows(const ProxyColourModel& model, float scale, const float* input, size_t inputPixels,
                       float* output, size_t outputFloats);

} // namespace fennic
