// SPDX-License-Identifier: GPL-3.0-or-later
// A flat RGGB mosaic for the hot-pixel repair's tests.
#pragma once

#include "fennic_ffi/internal.h"

#include <cstdint>

namespace fennic_test {

inline fennic::RawImage flatBayer(uint32_t w, uint32_t h, uint16_t value) {
  fennic::RawImage raw;
  raw.width = w;
  raw.height = h;
  raw.samples.assign(size_t(w) * h, value);
  fennic::CfaPattern cfa;
  cfa.width = cfa.height = 2;
  cfa.letters = "RGGB";
  cfa.colour = {0, 1, 1, 2};
  cfa.planes = 3;
  raw.cfa = cfa;
  raw.white_levels = {16383};
  raw.black_levels = {fennic::URational{512, 1}};
  raw.wb[0] = 2.0f;
  raw.wb[1] = 1.0f;
  raw.wb[2] = 1.5f;
  return raw;
}

} // namespace fennic_test
