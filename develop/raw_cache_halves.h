// SPDX-License-Identifier: GPL-3.0-or-later
// The decode cache's sample conversions, float to half and back, each a Highway kernel beside
// its scalar reference, run over a buffer in chunks of 2^18 samples on oneTBB.
//
// Float to half: a value that is not above 0 (NaN included) becomes 0, one above 65504 becomes
// 65504; rounding is to nearest with the first dropped bit deciding (ties away from zero),
// subnormals included, so 2^-25 becomes 2^-24 and anything smaller 0. With `wide` a negative
// value is stored as its magnitude's half with the sign bit set (down to -65504). Half to float
// is exact. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

// Samples per parallel chunk of a conversion.
inline constexpr size_t kRawCacheChunkSamples = size_t(1) << 18;

// The scalar references.
uint16_t JWRawCacheHalfFromFloat(float value, bool wide);
float JWRawCacheFloatFromHalf(uint16_t half);

// The vector kernels on the best target of this CPU: convert the leading samples that fill whole
// vectors and return their count; the rest is the caller's (the scalar reference).
size_t rawCacheHalvesFromFloatsVectors(const float* in, uint16_t* out, size_t count, bool wide);
size_t rawCacheFloatsFromHalvesVectors(const uint16_t* in, float* out, size_t count);

// One chunk, kernel then scalar tail (what every parallel chunk runs).
void JWRawCacheHalvesFromFloatsSpan(const float* in, uint16_t* out, size_t count, bool wide);
void JWRawCacheFloatsFromHalvesSpan(const uint16_t* in, float* out, size_t count);

// A whole buffer: max(1, ceil(count / 2^18)) chunks in parallel; returns when all are done.
void JWRawCacheHalvesFromFloats(const float* in, uint16_t* out, size_t count, bool wide);
void JWRawCacheFloatsFromHalves(const uint16_t* in, float* out, size_t count);

// Runs body once per compiled target this CPU supports, with that target chosen, and returns
// their names. For tests; not while other conversions run.
std::vector<std::string> JWRawCacheHalfTargetsForTest(const std::function<void()>& body);

} // namespace pm::develop
