// SPDX-License-Identifier: GPL-3.0-or-later
// The vocabulary every part of the thumbnail cache shares: level sizes, work lanes, error kinds,
// the answer of a level request and the identity of a source file version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::cache {

// A level's size in pixels on its long side.
enum class Resolution : int32_t { r256 = 256, r512 = 512, r1024 = 1024, r2048 = 2048 };

inline int32_t pixelsOf(Resolution level) {
  return static_cast<int32_t>(level);
}

// 256, 512, 1024, 2048.
const std::vector<Resolution>& allResolutions();
// 256, 512, 1024 (the levels without the viewer's 2048).
const std::vector<Resolution>& gridResolutions();
// The level whose size equals the count exactly; none for any other count.
std::optional<Resolution> resolutionForPixels(int64_t pixels);

// The work lane of a request.
enum class Lane : int32_t { visible = 0, prefetch = 1, batch = 2 };

enum class CacheErrorKind : int32_t {
  none = 0,
  failedToLoadImage = 1,
  failedToResizeImage = 2,
  failedToCreateDestination = 3,
  failedToWriteCache = 4,
  sourceStillArriving = 5,
  emptySource = 6,
  noMediaPixels = 7,
};

// "none", "failedToLoadImage", ...; "unknown" for any other value.
const char* cacheErrorName(CacheErrorKind kind);

// The error record of one cache job.
struct CacheError {
  CacheErrorKind kind = CacheErrorKind::none;
  std::string message;
};

// The answer of a single-level request: success is error none with a path.
struct CacheResult {
  std::string path;
  CacheErrorKind error = CacheErrorKind::none;
  std::string message;
};

// The identity of a source file: its version as the cache tells versions apart.
struct SourceIdentity {
  double modificationTime = 0; // seconds since 1970 UTC, with fractions
  int64_t byteSize = 0;
};

} // namespace pm::cache
