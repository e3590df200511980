// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the .cube LUT reader: any text either fails cleanly or gives a lattice of 2..256
// nodes with exactly 3·N³ values, whose atlas has the lattice's shape.
#include "develop/cube_lut.h"
#include "develop/image_utilities.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<float> values;
  int32_t n = -1;
  const bool ok = pm::develop::parseCubeLUTText(std::string_view(reinterpret_cast<const char*>(data), size), values, n);
  if (!ok) {
    if (n != 0 || !values.empty()) std::abort();
    return 0;
  }
  if (n < pm::develop::kCubeLUTMinSize || n > pm::develop::kCubeLUTMaxSize) std::abort();
  if (values.size() != size_t(n) * size_t(n) * size_t(n) * 3) std::abort();
  // Small lattices only: the atlas of a large one costs memory, not coverage.
  if (n <= 17) {
    const pm::develop::RasterRef atlas = pm::develop::JWLUTStripImage(values, n);
    if (!atlas || atlas->width() != n * n || atlas->height() != n) std::abort();
  }
  return 0;
}
