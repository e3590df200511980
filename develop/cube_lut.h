// SPDX-License-Identifier: GPL-3.0-or-later
// Creative 3D LUTs read from .cube files into the atlas the develop kernel samples (`lutTex`):
// N² wide, N high, RGBA half floats, node (r, g, b) at x = b·N + r, y = g. A small process-wide
// cache keyed by path and modification time spares re-reading a file on every render. All
// functions are safe to call from any thread.
#pragma once

#include "decode/lut_library.h"
#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::develop {

// Lattice sizes a .cube file may declare (the largest the LUT library opens).
inline constexpr int32_t kCubeLUTMinSize = 2;
inline constexpr int32_t kCubeLUTMaxSize = pm::decode::kMaxLutNodes;
// Paths the cache remembers (failures included): an atlas of 256 nodes holds 128 MiB, so trying
// one LUT after another must not keep them all.
inline constexpr size_t kCubeLUTCacheEntries = 8;

// Parses .cube text: values receive N³·3 floats in file order (red fastest) and n the lattice
// size. False for a one-dimensional LUT, a size outside 2..kCubeLUTMaxSize, no size, an entry
// that is not a finite number, or a value count that does not come out exact; values and n are
// then cleared and refusal (when given) says why ("it holds 10 of the 16777216 entries its size
// declares").
bool parseCubeLUTText(std::string_view text, std::vector<float>& values, int32_t& n,
                      std::string* refusal = nullptr);

// Reads a .cube file into its atlas; null on any failure, with refusal (when given) saying why.
// Only a file that pm::decode::lutFileRefusal accepts is opened. size, when given, is set to 0
// first and to N on success.
RasterRef JWLoadCubeLUT(const std::string& path, int32_t* size, std::string* refusal = nullptr);

// The cached form used by the renderer: reloaded when the file's modification time (whole
// seconds) changes; the 8 most recently used paths are kept, a failed load among them (it keeps
// failing until the file changes). A failed load is logged once ("develop": "LUT PATH not used:
// REASON").
RasterRef JWCubeLUTFor(const std::string& path, int32_t* size);

// Paths the cache holds now (for tests).
size_t cubeLUTCacheEntryCount();

} // namespace pm::develop
