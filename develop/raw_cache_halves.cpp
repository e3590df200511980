// SPDX-License-Identifier: GPL-3.0-or-later
// Scalar references of the decode cache's half conversions and their chunked parallel runs.
#include "develop/raw_cache_halves.h"

#include "develop/bands.h"

#include <cstring>

namespace pm::develop {

namespace raw_cache_halves_detail {

constexpr uint16_t kLargestHalf = 0x7BFF; // 65504

// Half bits of a magnitude above 0 (NaN excluded by the caller).
uint16_t halfOfMagnitude(float magnitude) {
  if (!(magnitude <= 65504.0f)) return kLargestHalf; // also +infinity
  uint32_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int32_t e = int32_t(bits >> 23) - 127;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (e >= -14) {
    // A carry out of the mantissa lands on the next exponent, which is the right value.
    const uint32_t half = (uint32_t(e + 15) << 10) + (mantissa >> 13) + ((mantissa >> 12) & 1u);
    return uint16_t(half);
  }
  if (e < -25) return 0; // below 2^-25 nothing reaches the smallest subnormal
  const uint32_t full = mantissa | 0x800000u;
  const int32_t shift = -e - 1; // 14..24: the value in units of 2^-24
  return uint16_t((full >> shift) + ((full >> (shift - 1)) & 1u));
}

size_t chunkCount(size_t count) {
  return count <= kRawCacheChunkSamples ? 1 : (count + kRawCacheChunkSamples - 1) / kRawCacheChunkSamples;
}

} // namespace raw_cache_halves_detail

uint16_t JWRawCacheHalfFromFloat(float value, bool wide) {
  namespace d = raw_cache_halves_detail;
  if (value > 0.0f) return d::halfOfMagnitude(value);
  if (wide && value < 0.0f) {
    const uint16_t m = d::halfOfMagnitude(-value);
    return m == 0 ? uint16_t(0) : uint16_t(0x8000u | m);
  }
  return 0; // zeros, NaN, and negatives without the wide flag
}

float JWRawCacheFloatFromHalf(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits = 0;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal: normalise the mantissa.
    int32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3FFu) << 13);
  }
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void JWRawCacheHalvesFromFloatsSpan(const float* in, uint16_t* out, size_t count, bool wide) {
  size_t i = rawCacheHalvesFromFloatsVectors(in, out, count, wide);
  for (; i < count; ++i) out[i] = JWRawCacheHalfFromFloat(in[i], wide);
}

void JWRawCacheFloatsFromHalvesSpan(const uint16_t* in, float* out, size_t count) {
  size_t i = rawCacheFloatsFromHalvesVectors(in, out, count);
  for (; i < count; ++i) out[i] = JWRawCacheFloatFromHalf(in[i]);
}

void JWRawCacheHalvesFromFloats(const float* in, uint16_t* out, size_t count, bool wide) {
  runParallel(raw_cache_halves_detail::chunkCount(count), [&](size_t chunk) {
    const size_t first = chunk * kRawCacheChunkSamples;
    if (first >= count) return;
    const size_t n = count - first < kRawCacheChunkSamples ? count - first : kRawCacheChunkSamples;
    JWRawCacheHalvesFromFloatsSpan(in + first, out + first, n, wide);
  });
}

void JWRawCacheFloatsFromHalves(const uint16_t* in, float* out, size_t count) {
  runParallel(raw_cache_halves_detail::chunkCount(count), [&](size_t chunk) {
    const size_t first = chunk * kRawCacheChunkSamples;
    if (first >= count) return;
    const size_t n = count - first < kRawCacheChunkSamples ? count - first : kRawCacheChunkSamples;
    JWRawCacheFloatsFromHalvesSpan(in + first, out + first, n);
  });
}

} // namespace pm::develop
