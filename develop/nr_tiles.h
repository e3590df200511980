// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU side of the wavelet noise reduction: the parallel loop, the B3-spline à trous blur, the
// luma/colour-difference split, the binary16 round trip, the denoise tile and the noise
// measurement of one picture region in 16 × 16 blocks. The planes are Y = 0.2126 R + 0.7152 G +
// 0.0722 B, Cb = B − Y and Cr = R − Y on linear RGB as decoded.
//
// Pure over their buffers and callable from any thread; the tile and region bodies write only
// their own tile of the output or their own output vector.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pm::develop {

// The noise of a picture per wavelet level (0 finest) and plane (0 Y, 1 Cb, 2 Cr): the variance
// of a level's detail coefficients at signal s (the local luma) is a·s + b. All zero: no noise
// measured. Laid out as 32 four-byte values (a, then b, then cells and bins).
struct JWNoiseProfile {
  float a[5][3] = {};
  float b[5][3] = {};
  int32_t cells = 0; // blocks that went into the fit
  int32_t bins = 0;  // signal bins of the fit
};
static_assert(sizeof(JWNoiseProfile) == 32 * 4);

// The parameters of one wavelet noise reduction.
struct JWNRParams {
  float lumaK[5] = {};   // threshold multipliers of the Y plane per level
  float chromaK[5] = {}; // the same for Cb and Cr
  float lumaShape = 0;   // 0 soft thresholding, 1 garrote
  float chromaShape = 0;
  bool lumaOn = false; // a plane group that is off passes through untouched
  bool chromaOn = false;
};

// Runs body(0) … body(n − 1) and returns when all have run: on oneTBB with at most
// min(16, hardware threads, n) bodies at once, in order on the calling thread when that is 1.
void JWParallelFor(size_t n, const std::function<void(size_t index)>& body);

// One B3-spline à trous blur of a width × height float plane (row-major) with taps `step` ≥ 1
// apart: horizontally from src into scratch, then vertically into dst, each output
// 1/16 v[−2s] + 1/4 v[−s] + 3/8 v[0] + 1/4 v[s] + 1/16 v[2s], indices clamped to the edges.
// The three buffers hold width × height floats each; dst may be src, never scratch.
void JWAtrousBlur(const float* src, float* scratch, float* dst, int32_t width, int32_t height, int32_t step);

// IEEE 754 binary16: nearest with ties to even, NaN to a quiet NaN (sign kept), magnitudes from
// 65520 up to infinity, subnormals below 2^−14. JWFloatFromHalf is exact.
uint16_t JWHalfFromFloat(float x);
float JWFloatFromHalf(uint16_t h);
// x rounded through binary16: JWFloatFromHalf(JWHalfFromFloat(x)), worked out on the float's bits
// without a branch or a call, so that the tiles' loops over whole planes vectorise.
inline float JWQuantiseHalf(float x) {
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t sign = bits & 0x80000000u, mag = bits & 0x7FFFFFFFu;
  // Normal halves: nearest with ties to even at the 13th bit (a carry moves to the next binade).
  const uint32_t normal = (mag + 0xFFFu + ((mag >> 13) & 1u)) & ~0x1FFFu;
  // Subnormal halves: multiples of 2^-24, rounded by adding and taking away 0.5, whose ulp that is.
  const float half = std::copysign(0.5f, x);
  const float sub = (x + half) - half;
  uint32_t subBits = 0;
  std::memcpy(&subBits, &sub, sizeof subBits);
  // The four ranges chosen by masks, not branches: subnormal, normal, 65520 and up (infinity), NaN.
  const uint32_t isSub = 0u - uint32_t(mag < 0x38800000u);
  const uint32_t isNormal = 0u - uint32_t(mag >= 0x38800000u && mag < 0x477FF000u);
  const uint32_t isInf = 0u - uint32_t(mag >= 0x477FF000u && mag <= 0x7F800000u);
  const uint32_t isNaN = 0u - uint32_t(mag > 0x7F800000u);
  const uint32_t out = sign | (subBits & 0x7FFFFFFFu & isSub) | (normal & isNormal) | (0x7F800000u & isInf) |
                       (0x7FC00000u & isNaN);
  float result = 0;
  std::memcpy(&result, &out, sizeof result);
  return result;
}

// Splits `count` RGBA half-float pixels into the Y, Cb and Cr planes; with `quantise` each value
// is rounded through binary16, as a half-float image would hold it.
void JWSplitYCbCr(const uint16_t* pixels, float* y, float* cb, float* cr, size_t count, bool quantise);

// The kept part of a detail coefficient w against threshold t ≥ 0: 0 unless |w| > t, else
// w·mix(1 − t/|w|, 1 − t²/w², shape). The GPU step and the CPU tile both use this expression.
inline float JWShrinkDetail(float w, float t, float shape) {
  const float aw = std::fabs(w);
  const float inv = 1.0f / std::max(aw, 1e-30f);
  const float soft = 1.0f - t * inv;
  const float garrote = 1.0f - t * t * inv * inv;
  const float f = soft + (garrote - soft) * shape;
  // The kept value or 0 by a mask rather than a branch, so that loops over planes vectorise.
  const float kept = w * f;
  uint32_t bits = 0;
  std::memcpy(&bits, &kept, sizeof bits);
  bits &= 0u - uint32_t(aw > t);
  float out = 0;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// Tiles of the CPU noise reduction.
inline constexpr int32_t kNRTileSize = 512;
// The apron each tile reads around itself: the five blurs reach 2 + 4 + 8 + 16 + 32 = 62 pixels.
inline constexpr int32_t kNRTileApron = 64;
inline constexpr int kNRLevels = 5;

// The float buffers of one tile at a time; a run keeps those of finished tiles for the next ones,
// so its memory grows with the number of threads, not with the number of tiles.
struct JWDenoiseWorkspace {
  std::unique_ptr<float[]> floats;
  size_t capacity = 0;
};

// One CPU noise-reduction run, shared by all its tiles.
struct JWDenoiseJob {
  std::atomic<int> failed{0}; // set by a tile that could not run; later tiles return at once
  int32_t tilesPerRow = 0;
  int32_t width = 0, height = 0;
  const uint16_t* source = nullptr; // RGBA half, rows of `width` pixels
  JWNRParams params;
  JWNoiseProfile profile;
  uint16_t* output = nullptr; // RGBA half, rows of `width` pixels
  std::mutex poolMutex;       // guards `pool`
  std::vector<std::unique_ptr<JWDenoiseWorkspace>> pool;
};

// Denoises tile `index` (column index mod tilesPerRow, row index div tilesPerRow) into the output:
// reads the tile and its apron, runs the five levels with every intermediate value rounded through
// binary16, writes (R, G, B, 1) of the tile proper. Sets `failed` when its buffers cannot be had.
void JWDenoiseTile(JWDenoiseJob& job, size_t index);

// Test hook: when it answers true for a tile index, that tile fails as if out of memory. Empty: none.
void JWSetDenoiseTileFaultHook(std::function<bool(size_t index)> hook);

// One region of a picture whose noise is measured, with the buffer read around it.
struct JWNoiseRegion {
  int32_t x0 = 0, y0 = 0;              // the region's origin in the picture
  int32_t width = 0, height = 0;       // the region's size
  int32_t left = 0, top = 0;           // how far the buffer reaches before the region
  int32_t bufWidth = 0, bufHeight = 0; // the buffer's size
  std::vector<uint16_t> pixels;        // the buffer, RGBA half floats
  bool enabled = false;                // the buffer was read
};

// A measured block: [0] the mean Y of its pixels, [1 + 3·level + plane] the mean squared detail
// coefficient of that level and plane.
using JWNRBlockRecord = std::array<float, 16>;

// Blocks with a channel at or above this are clipped and give no record.
inline constexpr float kNRBlockClipLevel = 0.95f;
// Blocks with fewer pixels give no record.
inline constexpr int32_t kNRBlockMinPixels = 128;

// Measures region `index` in 16 × 16 blocks over the region (the apron only feeds the blurs) and
// appends the record of every accepted block to out[index], rows first. A disabled region adds
// nothing. out must hold at least index + 1 vectors.
void JWMeasureNoiseRegion(const std::vector<JWNoiseRegion>& regions,
                          std::vector<std::vector<JWNRBlockRecord>>& out, size_t index);

} // namespace pm::develop
