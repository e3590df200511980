// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of nodes limited to their masks: the key's raster geometry (following the native size
// of the largest AI mask over the crop), the key itself (the node's whole mask list rasterised
// once, in 64-row blocks on all cores), a process-wide cache of recent keys (most recently used
// first, at most 32 entries and 512 MiB), the shared zero entry and the sampling of a key.
//
// A key of at most 1024 pixels on its longer side holds floats and a half raster whose red is the
// value; a larger one holds 8-bit values only (1 byte a pixel instead of 12), which the CPU reads
// through `bytes` and JWNodeKeySample.
//
// Any thread: the cache's mutex (JWNodeKeyCacheMutex) is held only for a lookup or an insertion;
// two threads that miss the same key both compute it and both insert their entry.
#pragma once

#include "develop/adjust_values.h"
#include "develop/node_key_entry.h"
#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pm::develop {

// Cache limits: entries, and bytes charged (the first entry stays whatever its size).
inline constexpr size_t kNodeKeyCacheEntries = 32;
inline constexpr int64_t kNodeKeyCacheBytes = 536870912;
// Keys up to this longer side hold floats; larger ones 8-bit values.
inline constexpr int32_t kNodeKeyFloatSide = 1024;
// The longest key side whatever the AI masks ask for.
inline constexpr int32_t kNodeKeyMaxSide = 16384;

// The key's geometry: 1024 on the longer side, or the native need of the largest non-depth AI
// raster over the crop when that is larger (at most twice the decoded picture's longer side and
// 16384).
JWMaskGeometry JWNodeKeyGeometryFor(const std::string& masksJson, const JWAdjustValues& values,
                                    int32_t decodedWidth, int32_t decodedHeight);

// The key text: "K|", the JSON, "|%.6f,%.6f,%.6f,%.6f|%.6f|%dx%d|rg%llu" (frame, aspect, size, AI
// raster generation or 0), then "|px<id>" when colour or luminance components read the picture.
std::string JWNodeKeyText(const std::string& masksJson, const JWMaskGeometry& geometry,
                          const RasterRef& source);

// The cached or new key of the mask list at the geometry (a copy sharing the image and values). An
// empty entry (no key, no image) for an empty JSON or a geometry without area; a list that does not
// read, has no enabled mask with components, or cannot be rasterised gives an entry without an
// image, cached like any other.
JWNodeKeyEntry JWNodeKeyEntryFor(const std::string& masksJson, const JWMaskGeometry& geometry,
                                 const RasterRef& source);

// The masks limit the node, spots exist, the masks section is not bypassed and no enabled mask has
// components: the develop then takes the zero entry as its key.
bool JWNodeKeyUsesZeroEntry(const JWAdjustValues& values);

// The shared zero entry ("K|zero", 1 × 1, value 0, 12 bytes), made on first use.
const JWNodeKeyEntry& JWNodeKeyZeroEntry();

// The key's value at pixel (x, y) of a target raster of that size, bilinear between pixel centres,
// 0..1; 0 for an entry without values or bytes.
float JWNodeKeySample(const JWNodeKeyEntry& entry, int32_t x, int32_t y, int32_t targetWidth,
                      int32_t targetHeight);

// The cache's keys, most recently used first (tests and diagnostics).
std::vector<std::string> JWNodeKeyCacheKeys();
// Tests only: empties the cache.
void JWNodeKeyCacheClearForTesting();
// Tests only: the bytes an entry is charged for, given the charge worked out (null restores it).
using JWNodeKeyChargeFn = int64_t (*)(const JWNodeKeyEntry& entry, int64_t computed);
void JWSetNodeKeyChargeForTesting(JWNodeKeyChargeFn charge);

} // namespace pm::develop
