// SPDX-License-Identifier: GPL-3.0-or-later
// The 3D-table atlas maker and the bounded whole-file read that LUT loading stands on.
#include "develop/float_half.h"
#include "develop/image_utilities.h"

#include "foundation/input_file.h"

#include <new>

namespace pm::develop {

RasterRef JWLUTStripImage(const std::vector<float>& triples, int32_t n) {
  // N² must stay a valid raster width; a .cube lattice stops at 256 anyway.
  if (n < 1 || n > 256) return nullptr;
  const size_t nn = size_t(n);
  const size_t nodes = nn * nn * nn;
  if (triples.size() != nodes * 3) return nullptr;
  try {
    std::vector<uint16_t> px(nodes * 4);
    const uint16_t one = floatToHalf(1.0f);
    for (size_t b = 0; b < nn; ++b)
      for (size_t g = 0; g < nn; ++g)
        for (size_t r = 0; r < nn; ++r) {
          const float* t = &triples[(r + g * nn + b * nn * nn) * 3];
          uint16_t* p = &px[(g * nn * nn + b * nn + r) * 4];
          p[0] = floatToHalf(t[0]);
          p[1] = floatToHalf(t[1]);
          p[2] = floatToHalf(t[2]);
          p[3] = one;
        }
    return Raster::makeHalf(int32_t(nn * nn), n, std::move(px));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool JWReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  try {
    if (!readInputFile(path, bytes, nullptr, kMaxWholeFileBytes) || bytes.empty()) {
      bytes.clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
  return true;
}

} // namespace pm::develop
