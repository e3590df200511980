// SPDX-License-Identifier: GPL-3.0-or-later
// The picture a render starts from: the caller's decoded base, or the photo file decoded at the
// size the render needs (a camera RAW file through the develop core's decode road, an ordinary
// image through the encoded source), upright, as RGBA halves in linear extended sRGB.
//
// Decoded sources are kept in a small process-wide cache keyed by the file's path, size and
// modification time and everything that changes the decode, so that re-rendering the same photo
// at the same size (every slider move) skips the decode. Entries above 96 MiB are never kept and
// the whole cache stays within 192 MiB, the least recently used entries dropped first.
//
// Any number of renders may call at once: the cache's mutex is held only to look up, remove and
// insert, never during a decode (two threads missing the same key both decode; the later insert
// replaces the earlier entry). Cached pictures are shared, never changed.
#pragma once

#include "develop/raster.h"
#include "develop/render_args.h"
#include "fennic_ffi/fennic_ffi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::develop {

// An already decoded source handed to the renderer by chains and graphs instead of the file.
struct JWRawDevelopRenderBase {
  RasterRef image;
  float longSide = 0; // the full-size picture's longest side; 0 when unknown
};

// Entries larger than this are never cached: 96 MiB, so a full-size 24 MP picture (192 MB) never
// pushes out the editor's working sizes.
inline constexpr uint64_t kRenderSourceEntryLimit = 100'663'296;
// The cache's total: 192 MiB.
inline constexpr uint64_t kRenderSourceCacheLimit = 201'326'592;

// The picture the render starts from, or null. longSide (when given) receives the full-size
// picture's longest side, 0 when it cannot be known. maxSide is the render's longest side; the
// encoded source's budget is 4 × maxSide², saturated at the source pixel limit.
RasterRef JWRawDevelopSourceImage(const std::string& path, const JWRawDevelopArgs& args,
                                  const JWRawDevelopRenderBase* base, int64_t maxSide, float* longSide);

// The larger of the file's "PixelWidth" and "PixelHeight" as the image-source layer reads them; 0
// when the file cannot be opened or has no properties.
float JWSourceLongSideFromFile(const std::string& path);

// The photo's full size as the render's source has it, upright: the file's "PixelWidth" ×
// "PixelHeight" turned by its own "Orientation" (the decoders turn it so), then by `orientation`
// (the render's); none when the file does not say.
std::optional<std::array<int32_t, 2>> JWSourceFrameFromFile(const std::string& path, int32_t orientation);

// The cache key of a file as this thread would render it now; "" when the file does not exist.
std::string JWRenderSourceCacheKey(const std::string& path, const JWRawDevelopArgs& args, int64_t maxSide);

// The decodes the source step calls. An empty member makes the real call.
struct RenderSourceCalls {
  // The develop core's sized RAW decode (halfSize starts true, sizeUnknown false).
  std::function<FennicImage*(const std::string& path, int64_t maxSide, bool* halfSize, bool* sizeUnknown)>
      rawDecodeSized;
  std::function<RasterRef(FennicImage* record)> imageFromRecord; // the record is released after it
  std::function<void(FennicImage* record)> releaseRecord;
  std::function<RasterRef(const std::string& path, size_t maxPixels, int32_t assignMode)> encodedSource;
  std::function<float(const std::string& path)> longSideFromFile;
};

// Replaces the calls (tests); {} restores the real ones. Any thread.
void JWInstallRenderSourceCalls(RenderSourceCalls calls);

// The cache as it stands, most recently used first (tests, diagnostics).
struct RenderSourceCacheEntryInfo {
  std::string key;
  uint64_t bytes = 0;
  float longSide = 0;
  uint64_t imageId = 0;
};
std::vector<RenderSourceCacheEntryInfo> JWRenderSourceCacheEntries();
uint64_t JWRenderSourceCacheBytes();

namespace detail {
// Tests only: empties the cache.
void clearRenderSourceCacheForTesting();
} // namespace detail

} // namespace pm::develop
