// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery kernels' scalar references, the shoulder and its encoding tables, and the parallel
// chunk runner.
#include "develop/delivery_kernels.h"

#include "develop/bands.h"
#include "develop/float_half.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace pm::develop {

// The parabola meets the straight part without a step or kink: at 0.85, d is 0.3 and the result 1
// − 0.09 × 1.666667 = 0.85, with slope 1. An input of 1.0 gives 1 − 0.0225 × 1.666667 = 0.9625.
float JWHighlightShoulder(float x) {
  if (x < 0.85f) return x;
  // Without the cap at 1.15 the parabola would turn and darken brighter values again.
  const float d = 1.15f - std::min(x, 1.15f);
  return 1.0f - d * d * 1.666667f;
}

float JWHighlightShoulderInverse(float y) {
  if (y < 0.85f) return y;
  if (y >= 1.0f) return 1.15f;
  return 1.15f - std::sqrt((1.0f - y) * 0.5999999f);
}

// Negative values take the linear branch, so the power never sees a negative base.
float JWSRGBEncode(float v) {
  return v < 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

float JWSRGBDecode(float v) {
  return v < 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

namespace delivery_kernels_detail {

// Expects c in 0..1, as buildTable passes it; the bare powers have no guard against a negative
// base.
float encodeFor(int32_t k, float c) {
  switch (k) {
  case 0:
    return std::clamp(JWSRGBEncode(c), 0.0f, 1.0f);
  case 1:
    return std::pow(c, 0.45470694f);
  case 2:
    // Both branches give 0.03125 at 1/512, so the curve has no step there.
    return c < 1.0f / 512.0f ? 16.0f * c : std::pow(c, 0.5555556f);
  case 3:
    return c < 0.018f ? 4.5f * c : 1.099f * std::pow(c, 0.45f) - 0.099f;
  default:
    return c;
  }
}

std::unique_ptr<float[]> buildTable(int32_t k) {
  auto table = std::make_unique<float[]>(kShoulderTableSize);
  for (int32_t i = 0; i < kShoulderTableSize; ++i) {
    // The last index gives x = 1.15, where the shoulder reaches 1.
    const float x = float(i) * kShoulderTop / 65536.0f;
    table[size_t(i)] = encodeFor(k, std::clamp(JWHighlightShoulder(x), 0.0f, 1.0f));
  }
  return table;
}

// 65536 / 1.15: table steps per linear unit.
constexpr float kStepsPerUnit = 56987.83f;

// The sum runs left to right, as in the vector mixRow; another order could change the last bits
// and break the bit-for-bit match.
inline float mix(const Matrix3f& m, int row, float r, float g, float b) {
  return m[size_t(row) * 3] * r + m[size_t(row) * 3 + 1] * g + m[size_t(row) * 3 + 2] * b;
}

} // namespace delivery_kernels_detail

const float* JWHighlightShoulderTable(int32_t k) {
  namespace d = delivery_kernels_detail;
  // Four encodings and "the shoulder alone" for any other k; each built once and never freed.
  static std::once_flag once[5];
  static float* tables[5] = {};
  // Negative and unknown encodings share slot 4, which also keeps the index inside both arrays.
  const int32_t slot = k >= 0 && k <= 3 ? k : 4;
  // Threads arriving during the first build wait for it, so none reads a null or half-filled
  // table. If the allocation throws, the flag stays unset and the next call tries again.
  std::call_once(once[slot], [slot] { tables[slot] = d::buildTable(slot).release(); });
  return tables[slot];
}

uint8_t byteOfUnit16(uint16_t value) {
  const float v = float(value) * (1.0f / 65535.0f);
  return !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : uint8_t(v * 255.0f + 0.5f);
}

float JWShoulderLookup(const float* table, float x) {
  // Must precede the conversion to an index, which is undefined for NaN and negative values.
  // Positive infinity also lands on entry 0, unlike large finite values, which get the last entry.
  if (!std::isfinite(x) || x <= 0.0f) return table[0];
  const float f = x * delivery_kernels_detail::kStepsPerUnit;
  // Keeps i at 65535 or below, so table[i + 1] is at most the last entry. For x = 1.0, f is about
  // 56987.83: the result lies 83% of the way from entry 56987 to the next.
  if (f >= 65536.0f) return table[65536];
  const float fi = std::floor(f);
  const size_t i = size_t(fi);
  const float lo = table[i], hi = table[i + 1];
  return lo + (hi - lo) * (f - fi);
}

namespace delivery_scalar {

// Also finishes the pixels left over by the vector kernel, hence the absolute indices. Infinity
// encodes as 1, since the shoulder caps its input.
void ofxEncode(uint16_t* px, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    uint16_t* p = px + i * 4;
    for (int c = 0; c < 3; ++c) {
      const float x = halfToFloat(p[c]);
      p[c] = x > 0.0f ? floatToHalf(std::clamp(JWSRGBEncode(JWHighlightShoulder(x)), 0.0f, 1.0f)) : 0;
    }
  }
}

void ofxDecode(uint16_t* px, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    uint16_t* p = px + i * 4;
    for (int c = 0; c < 3; ++c) {
      const float y = halfToFloat(p[c]);
      p[c] = y > 0.0f ? floatToHalf(JWHighlightShoulderInverse(JWSRGBDecode(std::min(y, 1.0f)))) : 0;
    }
  }
}

void hdrClip(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m1,
             const Matrix3f& m2) {
  namespace d = delivery_kernels_detail;
  for (size_t i = first; i < end; ++i) {
    const uint16_t* s = src + i * 4;
    uint16_t* p = dst + i * 4;
    // The whole pixel is read before anything is written, which is what lets src and dst be one
    // buffer.
    const float r = halfToFloat(s[0]), g = halfToFloat(s[1]), b = halfToFloat(s[2]);
    const uint16_t alpha = s[3];
    float in[3] = {d::mix(m1, 0, r, g, b), d::mix(m1, 1, r, g, b), d::mix(m1, 2, r, g, b)};
    // The clip has to sit between the two matrices: only in the clipping gamut does a negative
    // channel mean a colour outside it. The negated comparison catches NaN too.
    for (float& v : in)
      if (!(v >= 0.0f) || std::isinf(v)) v = 0.0f;
    for (int c = 0; c < 3; ++c) {
      float v = d::mix(m2, c, in[0], in[1], in[2]);
      if (std::isinf(v)) v = 0.0f;
      // Negative values are legitimate here: a colour inside the clipping gamut can lie outside
      // sRGB.
      p[c] = floatToHalfSigned(v);
    }
    p[3] = alpha;
  }
}

void hdrClip(uint16_t* px, size_t first, size_t end, const Matrix3f& m1, const Matrix3f& m2) {
  hdrClip(px, px, first, end, m1, m2);
}

// count is in single values, four for each RGBA pixel. A half of 0.5 gives 127.5, which lround
// takes up to 128.
void unitBytes(const uint16_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float v = halfToFloat(src[i]);
    dst[i] = uint8_t(std::lround((v > 0.0f ? std::min(v, 1.0f) : 0.0f) * 255.0f)); // NaN gives 0
  }
}

void unit16(const uint16_t* src, uint16_t* dst, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = halfToFloat(src[i * 4 + size_t(c)]);
      const float unit = v > 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN gives 0
      // The largest sum is 65535.5, which truncates to 65535 and so cannot wrap.
      dst[i * 4 + size_t(c)] = uint16_t(unit * 65535.0f + 0.5f);
    }
    dst[i * 4 + 3] = 65535;
  }
}

// Source alpha is ignored and the result is opaque. Table entries lie in 0..1, so the scaled value
// fits 16 bits without another clamp.
void sdrToU16(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
              const float* table) {
  namespace d = delivery_kernels_detail;
  for (size_t i = first; i < end; ++i) {
    const uint16_t* s = src + i * 4;
    uint16_t* o = dst + i * 4;
    const float r = halfToFloat(s[0]), g = halfToFloat(s[1]), b = halfToFloat(s[2]);
    for (int c = 0; c < 3; ++c)
      o[c] = uint16_t(int32_t(JWShoulderLookup(table, d::mix(m, c, r, g, b)) * 65535.0f + 0.5f));
    o[3] = 65535;
  }
}

void sdrToBytes(const uint16_t* src, uint8_t* dst, size_t first, size_t end, const Matrix3f& m,
                const float* table) {
  std::array<uint16_t, 4> sixteen{};
  for (size_t i = first; i < end; ++i) {
    // Each pixel goes through the 16-bit kernel first, so its byte derives from the very integer
    // the 16-bit delivery stores.
    sdrToU16(src + i * 4, sixteen.data(), 0, 1, m, table);
    uint8_t* o = dst + i * 4;
    for (int c = 0; c < 3; ++c) o[c] = byteOfUnit16(sixteen[size_t(c)]);
    o[3] = 255;
  }
}

void sdrToHalf(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
               const float* table) {
  namespace d = delivery_kernels_detail;
  for (size_t i = first; i < end; ++i) {
    const uint16_t* s = src + i * 4;
    uint16_t* o = dst + i * 4;
    const float r = halfToFloat(s[0]), g = halfToFloat(s[1]), b = halfToFloat(s[2]);
    for (int c = 0; c < 3; ++c) o[c] = floatToHalf(JWShoulderLookup(table, d::mix(m, c, r, g, b)));
    // The bit pattern of 1.0 as a half float.
    o[3] = 0x3C00;
  }
}

} // namespace delivery_scalar

// Rounds the number of pieces up: 150000 pixels in chunks of 65536 make 3, the last covering
// 131072 to 150000. The pieces do not overlap, so a body that writes only its own range needs no
// lock.
void runChunks(size_t count, size_t chunk, const std::function<void(size_t first, size_t end)>& body) {
  if (count == 0 || chunk == 0) return;
  const size_t chunks = (count + chunk - 1) / chunk;
  runParallel(chunks, [&](size_t i) { body(i * chunk, std::min(count, i * chunk + chunk)); });
}

// count is in pixels, so the buffer must hold four times as many halves. A null buffer is left
// alone.
void JWOFXEncodeF16InPlace(uint16_t* pixels, size_t count) {
  if (pixels == nullptr) return;
  runChunks(count, kOFXChunkPixels, [pixels](size_t a, size_t b) { ofxEncodeRange(pixels, a, b); });
}

void JWOFXDecodeF16InPlace(uint16_t* pixels, size_t count) {
  if (pixels == nullptr) return;
  runChunks(count, kOFXChunkPixels, [pixels](size_t a, size_t b) { ofxDecodeRange(pixels, a, b); });
}

} // namespace pm::develop
