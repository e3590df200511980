// SPDX-License-Identifier: GPL-3.0-or-later
// Rebasing a creative LUT authored in some node colour space and transfer function onto the
// sRGB-encoded values of the develop's node space: a 65-node table converted once on the CPU in
// double precision and cached. Callable from any thread; the cache's mutex is held only to look
// up or insert, never while a table is converted.
#pragma once

#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pm::develop {

// Nodes per axis of a rebased LUT.
inline constexpr int32_t kRebasedLUTSize = 65;
// Rebased LUTs kept (an atlas of 65 nodes is 2.2 MB).
inline constexpr size_t kRebasedLUTCacheEntries = 8;

// One tetrahedral lookup in an N³ table of RGB triples (red fastest), with the develop kernel's
// case order and tie-breaks; each coordinate clamped to 0..1.
void JWLUTTetrahedral(const float* table, int32_t n, const double point[3], double result[3]);

// Converts an N³ table authored in (sourceSpace, sourceTransfer) into an M³ table (out, cleared
// first) indexed and valued in sRGB-encoded values of targetSpace. False for a missing table,
// N ≤ 1 or M ≤ 1, or a source that is the working space in linear (nothing to rebase).
bool JWRebaseLUTTable(const float* table, int32_t n, int32_t sourceSpace, int32_t sourceTransfer, int32_t m,
                      std::vector<float>& out, int32_t targetSpace);

// The rebased 65-node atlas of a LUT atlas of lattice N (cached by the atlas's unique id and the
// three indices, the 8 most recently used kept); null when there is nothing to rebase or on
// failure. outN, when given, is set to 0 first and to 65 on success.
RasterRef JWRebasedLUT(const RasterRef& lutImage, int32_t n, int32_t sourceSpace, int32_t sourceTransfer,
                       int32_t* outN, int32_t targetSpace);

// Entries the rebased-LUT cache holds now (for tests).
size_t rebasedLUTCacheEntryCount();

} // namespace pm::develop
