// SPDX-License-Identifier: GPL-3.0-or-later
// Noise-reduction parameters the denoise tests share: the typical sliders' strengths per level.
#pragma once

#include "develop/nr_passes.h"

namespace pm::develop::nr_test {

inline JWNRParams typicalParams(bool luma, bool chroma) {
  JWNRParams p;
  const float lk[5] = {1.5f, 1.2f, 1.0f, 0.8f, 0.6f}, ck[5] = {1.425f, 1.425f, 1.5f, 1.65f, 1.65f};
  for (int i = 0; i < 5; ++i) p.lumaK[i] = lk[i], p.chromaK[i] = ck[i];
  p.lumaShape = 0.5f, p.chromaShape = 0.25f;
  p.lumaOn = luma, p.chromaOn = chroma;
  return p;
}

} // namespace pm::develop::nr_test
