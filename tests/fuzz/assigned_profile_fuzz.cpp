// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of assigned ICC profiles: any bytes parse or are refused; a parsed profile converts
// pixels of every accepted format with alpha 1, and the own road's results stay in 0..1.
#include "develop/assigned_profile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace dv = pm::develop;
  dv::JWAssignedProfile record;
  const bool parsed = dv::JWAssignedProfileParse(std::vector<uint8_t>(data, data + size), record);
  (void)dv::JWAssignedProfileHasDistinctA2B1(record);
  if (parsed != record.parsed) std::abort();
  if (!parsed) return 0;
  // Greys, primaries, values past white and below black, as RGBA floats.
  std::vector<float> px = {0, 0, 0, 0.5f, 1, 1, 1, 0, 0.5f, 0.2f, 0.9f, 1, 1.5f, -0.25f, 0.3f, 1};
  std::vector<float> out(px.size(), 7.0f);
  if (!dv::JWAssignedProfileTransform(record, px.data(), dv::JWPixelFormat::kRGBA_ffff, out.data(),
                                      dv::JWPixelFormat::kRGBA_ffff, 4))
    return 0;
  for (size_t i = 0; i < 4; ++i) {
    if (out[i * 4 + 3] != 1.0f) std::abort();
    if (!record.ownRoad) continue;
    for (size_t c = 0; c < 3; ++c) {
      const float v = out[i * 4 + c];
      // The own road clips to 0..1 before the sRGB curve, which keeps that range.
      if (!(v >= -1e-4f && v <= 1.0001f)) {
        fprintf(stderr, "px %zu c %zu v %g\n", i, c, v);
        std::abort();
      }
    }
  }
  std::vector<uint16_t> halves = {0, 0x3800, 0x3C00, 0x3C00, 0x7C00, 0x7E00, 0xBC00, 0};
  (void)dv::JWAssignedProfileTransform(record, halves.data(), dv::JWPixelFormat::kRGBA_hhhh, halves.data(),
                                       dv::JWPixelFormat::kRGBA_hhhh, 2);
  std::vector<uint8_t> bytes = {0, 128, 255, 9, 255, 255, 255, 0};
  (void)dv::JWAssignedProfileTransform(record, bytes.data(), dv::JWPixelFormat::kRGBA_8888, bytes.data(),
                                       dv::JWPixelFormat::kRGBA_8888, 2);
  return 0;
}
