// SPDX-License-Identifier: GPL-3.0-or-later
// Creative 3D LUTs read from .cube files into the atlas the develop kernel samples (`lutTex`):
// N² wide, N high, RGBA half floats, node (r, g, b) at x = b·N + r, y = g. A small process-wide
// cache keyed by path and modification time spares re-reading a file on every render. All
// functions are safe to call from any thread.
#pragma once

#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::develop {

// Lattice sizes a .cube file may declare.
inline constexpr int32_t kCubeLUTMinSize = 2;
inline constexpr int32_t kCubeLUTMaxSize = 256;
// Paths the cache remembers (failures included): an atlas of 256 nodes holds 128 MiB, so trying
// one LUT after another must not keep them all.
inline constexpr size_t kCubeLUTCacheEntries = 8;

// Parses .cube text: values receive N³·3 floats in file order (red fastest) and n the lattice
// size. False for a one-dimensional LUT, a size outside 2..256, no size, or a value count that
// does not come out exact; values and n are then cleared.
bool parseCubeLUTText(std::string_view text, std::vector<float>& values, int32_t& n);

// Reads a .cube file (through JWReadWholeFile) into its atlas; null on any failure. size, when
// given, is set to 0 first and to N on success.
RasterRef JWLoadCubeLUT(const std::string& path, int32_t* size);

// The cached form used by the renderer: reloaded when the file's modification time (whole
// seconds) changes; the 8 most recently used paths are kept, a failed load among them (it keeps
// failing until the file changes).
RasterRef JWCubeLUTFor(const std::string& path, int32_t* size);

// Paths the cache holds now (for tests).
size_t cubeLUTCacheEntryCount();

} // namespace pm::develop
