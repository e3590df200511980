// SPDX-License-Identifier: GPL-3.0-or-later
// Row kernels of the fixed-point rgba8 resample: a vertical pass from byte rows into one line of
// 16-bit samples, a horizontal pass from that line to bytes. Whole-number arithmetic, so the
// vector kernels equal their scalar references exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxlib::imageio::resample_fixed {

// Weights are whole multiples of 2^-14 that sum to exactly 2^14, so an opaque alpha stays 255.
constexpr int kWeightBits = 14;
// The line keeps 6 bits below the byte's unit: 255 × 64 times the largest overshoot of the
// cubic's lobes (under 1.1) still fits 16 signed bits.
constexpr int kLineBits = 6;

// out[i] = (Σ_t weights[t] × rows[t][i] + 2^7) >> 8 for i < count samples (bytes, not pixels).
// pairWeights holds the same weights two to a word (the even tap low), (taps + 1) / 2 words.
void verticalRow(const uint8_t* const* rows, const int32_t* weights, const uint32_t* pairWeights, int taps,
                 size_t count, int16_t* out);
// For each of dstWidth pixels x, each channel c: the sum over taps of weight × line sample of
// pixel first[x] + tap, rounded to a byte (>> 20) and clamped to [0, 255]. The taps of a pixel
// are `pairs` words at pairWeights[x × pairs], two 16-bit weights each (the even tap low); the
// vectors read them from wideWeights (wideWeightWords per pixel: each word four times, their
// count rounded up to even with zero words). The line must hold first[x] + 2 × pairs + 4 pixels
// (the vectors read past the window; zero weights meet whatever is there).
void horizontalRow(const int16_t* line, const int32_t* first, const uint32_t* pairWeights,
                   const uint32_t* wideWeights, int pairs, int dstWidth, uint8_t* out);
inline int wideWeightWords(int pairs) {
  return 8 * ((pairs + 1) / 2);
}
// The padding in pixels that a line needs past the last window.
constexpr int kLinePadPixels = 4;

// The scalar references the vector kernels are held to (and the fallback without vectors).
void verticalRowScalar(const uint8_t* const* rows, const int32_t* weights, int taps, size_t begin,
                       size_t count, int16_t* out);
void horizontalRowScalar(const int16_t* line, const int32_t* first, const uint32_t* pairWeights, int pairs,
                         int begin, int dstWidth, uint8_t* out);

} // namespace vxlib::imageio::resample_fixed
