// SPDX-License-Identifier: GPL-3.0-or-later
// Work over whole rasters in bands of 64 rows, spread over the cores by oneTBB. The body must
// write only its own rows; it must not throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pm::develop {

inline constexpr int32_t kBandRows = 64;

// Number of 64-row bands of a raster of that height (at least 1).
inline int32_t bandCount(int32_t height) {
  return height <= kBandRows ? 1 : (height + kBandRows - 1) / kBandRows;
}

// Runs body(band) for band 0..count-1 in parallel and returns when all have run.
void runBands(int32_t count, const std::function<void(int32_t band)>& body);

// Runs body(i) for i = 0..count-1 in parallel (one task each) and returns when all have run.
void runParallel(size_t count, const std::function<void(size_t)>& body);

} // namespace pm::develop
