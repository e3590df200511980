// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one .cube input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test: any text either fails cleanly or gives a lattice of 2..256 nodes with exactly
// 3·N³ values, whose atlas has the lattice's shape.
#pragma once

#include "develop/cube_lut.h"
#include "develop/image_utilities.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace pm::develop::fuzz {

using fuzz_support::require;

inline void checkCubeLUT(std::string_view text) {
  std::vector<float> values;
  int32_t n = -1;
  if (!parseCubeLUTText(text, values, n)) {
    require(n == 0 && values.empty());
    return;
  }
  require(n >= kCubeLUTMinSize && n <= kCubeLUTMaxSize);
  require(values.size() == size_t(n) * size_t(n) * size_t(n) * 3);
  // Small lattices only: the atlas of a large one costs memory, not coverage.
  if (n <= 17) {
    const RasterRef atlas = JWLUTStripImage(values, n);
    require(atlas && atlas->width() == n * n && atlas->height() == n);
  }
}

} // namespace pm::develop::fuzz
