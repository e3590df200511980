// SPDX-License-Identifier: GPL-3.0-or-later
// The inner loops of the float develop, one row span at a time, vectorised for the processor the
// library runs on (chosen at run time). Each has a plain scalar twin, the reference the vector
// versions must match exactly: the same operations in the same order, never fused.
#pragma once

#include "fennic_ffi/proxy_colour.h"

#include <cstddef>
#include <cstdint>

namespace fennic {

// Developed values above the white level are kept up to this.
constexpr float kMaxOutputValue = 64.0f;

// The output conversion of a develop: the colour model when there is one, else the white-balance
// gains alone; either way values are clamped to 0..kMaxOutputValue and non-finite ones become 0.
struct ColourStep {
  bool has_model = false;
  ProxyColourModel model;
  float gains[3] = {1, 1, 1};
};

// Level scaling and balance: out[i] = ((in[i] - black[i]) * inv_range[i]) * (i even ? gain_even :
// gain_odd). black and inv_range hold one entry per sample of the span.
void levelRow(const uint16_t* in, const float* black, const float* inv_range, float gain_even, float gain_odd,
              size_t n, float* out);
void levelRow(const float* in, const float* black, const float* inv_range, float gain_even, float gain_odd,
              size_t n, float* out);

// Gradient-corrected bilinear demosaic of n photosites of a 2x2 Bayer row. rows[0..4] hold the
// balanced rows y-2 .. y+2, each pointing at the span's first photosite and readable from index
// -2 to n+1. colour[p] is the filter colour of the span's photosites of parity p (0 R, 1 G, 2 B);
// a green site takes its horizontal neighbours' colour from the other parity. inv_gains undo the
// balance per output channel.
void bayerRow(const float* const rows[5], size_t n, const uint8_t colour[2], const float inv_gains[3],
              float* r, float* g, float* b);

// Superpixels of a 2x2 Bayer pattern: pixel i from top[2i], top[2i+1], bottom[2i], bottom[2i+1]
// (level-scaled), whose colours are colours[0..3] in that order: the red, the mean of the two
// greens, the blue.
void superpixelRow(const float* top, const float* bottom, size_t n, const uint8_t colours[4], float* r,
                   float* g, float* b);

// The output conversion of n planar pixels into interleaved RGB.
void colourRow(const ColourStep& step, const float* r, const float* g, const float* b, size_t n, float* rgb);

// The scalar references of the kernels above.
void levelRowReference(const uint16_t* in, const float* black, const float* inv_range, float gain_even,
                       float gain_odd, size_t n, float* out);
void levelRowReference(const float* in, const float* black, const float* inv_range, float gain_even,
                       float gain_odd, size_t n, float* out);
void bayerRowReference(const float* const rows[5], size_t n, const uint8_t colour[2],
                       const float inv_gains[3], float* r, float* g, float* b);
void superpixelRowReference(const float* top, const float* bottom, size_t n, const uint8_t colours[4],
                            float* r, float* g, float* b);
void colourRowReference(const ColourStep& step, const float* r, const float* g, const float* b, size_t n,
                        float* rgb);

} // namespace fennic
