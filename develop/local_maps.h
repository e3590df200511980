// SPDX-License-Identifier: GPL-3.0-or-later
// The three local-adjustment parameter maps of a develop (opaque half-float rasters over the crop,
// at most 1024 pixels on the longer side) with their process-wide cache, the Oklab pixel source
// that colour and luminance masks read (with its own small cache), and the cheap text tests on a
// mask list. Every function may be called from any thread; each cache's mutex is held only for a
// lookup or an insertion.
#pragma once

#include "develop/adjust_values.h"
#include "develop/mask_records.h"
#include "develop/node_key_entry.h"
#include "develop/raster.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace pm::develop {

// Map cache limits: entries, and bytes of images beyond the newest entry (8 bytes a pixel a map).
inline constexpr size_t kLocalMapCacheEntries = 32;
inline constexpr uint64_t kLocalMapCacheBytes = 0x20000000;
// Pixel sources kept.
inline constexpr size_t kMaskPixelSourceEntries = 6;
// The maps' longer side.
inline constexpr int32_t kLocalMapSide = 1024;

// Resets maps to null, then fills map A, B and C; true when all three exist.
bool JWLocalMapsFor(const JWAdjustValues& adjust, int32_t width, int32_t height, RasterRef maps[3]);

// The picture scaled to w × h in Oklab; null for a null image or a side below 1.
JWMaskPixelSourceRef JWMaskPixelSourceFor(const RasterRef& image, int32_t width, int32_t height);
// The pixel-source cache key, e.g. "42|512x341".
std::string JWMaskPixelSourceKey(const RasterRef& image, int32_t width, int32_t height);

// Plain substring tests of the mask-list text.
bool JWMasksNeedPixels(const std::string& text);
bool JWMasksHaveRaster(const std::string& text);
// The text parses and some layer is on with a component.
bool JWMasksHaveActiveLayer(const std::string& text);
// "|px<id>" (0 without an image) when the masks need pixels, else empty.
std::string JWMaskPixelKey(const std::string& text, const RasterRef& image);
// Local adjustments on, masks not bypassed, and an active layer or a mask-limits node text.
bool JWDevelopHasLocalWork(const JWAdjustValues& adjust);

// The cached node keys of the develop's mask entries and the mutex that guards the list.
std::list<JWNodeKeyEntry>& JWNodeKeyCacheList();
std::mutex& JWNodeKeyCacheMutex();

// The keys of the map cache, newest first (for tests and diagnostics).
std::list<std::string> JWLocalMapCacheKeys();
// The keys of the pixel-source cache, newest first.
std::list<std::string> JWMaskPixelSourceCacheKeys();

} // namespace pm::develop
