// SPDX-License-Identifier: GPL-3.0-or-later
// The noise of a picture per wavelet level and channel: variance = a × signal + b, where the
// signal is the local luma and the channels are Y, Cb = B − Y and Cr = R − Y in linear light.
#pragma once

#include <cstdint>

namespace pm::develop {

inline constexpr int kNoiseLevels = 5;
inline constexpr int kNoiseChannels = 3; // Y, Cb, Cr

struct JWNoiseProfile {
  float a[kNoiseLevels * kNoiseChannels] = {}; // index level × 3 + channel, level 0 finest
  float b[kNoiseLevels * kNoiseChannels] = {};
  int32_t cells = 0; // blocks that went into the fit
  int32_t bins = 0;  // signal bins of the fit
};
static_assert(sizeof(JWNoiseProfile) == 32 * 4, "32 four-byte values");

// All zero: no noise was measured.
inline bool JWNoiseProfileIsZero(const JWNoiseProfile& p) {
  for (int i = 0; i < kNoiseLevels * kNoiseChannels; ++i)
    if (p.a[i] != 0.0f || p.b[i] != 0.0f) return false;
  return p.cells == 0 && p.bins == 0;
}

} // namespace pm::develop
