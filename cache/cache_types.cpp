// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache's shared vocabulary.
#include "cache/cache_types.h"

namespace pm::cache {

// Ascending, an order that the rotation's list of sizes takes over. The vector is built once, at
// the first call, and the reference stays valid afterwards.
const std::vector<Resolution>& allResolutions() {
  static const std::vector<Resolution> all{Resolution::r256, Resolution::r512, Resolution::r1024,
                                           Resolution::r2048};
  return all;
}

const std::vector<Resolution>& gridResolutions() {
  static const std::vector<Resolution> grid{Resolution::r256, Resolution::r512, Resolution::r1024};
  return grid;
}

// Compares in 64 bits, so a huge count cannot wrap round into a level: 512 gives r512, 500 gives
// none.
std::optional<Resolution> resolutionForPixels(int64_t pixels) {
  for (Resolution level : allResolutions())
    if (pixelsOf(level) == pixels) return level;
  return std::nullopt;
}

const char* cacheErrorName(CacheErrorKind kind) {
  // Without a default case, a compiler can warn when a new kind has no name here.
  switch (kind) {
  case CacheErrorKind::none:
    return "none";
  case CacheErrorKind::failedToLoadImage:
    return "failedToLoadImage";
  case CacheErrorKind::failedToResizeImage:
    return "failedToResizeImage";
  case CacheErrorKind::failedToCreateDestination:
    return "failedToCreateDestination";
  case CacheErrorKind::failedToWriteCache:
    return "failedToWriteCache";
  case CacheErrorKind::sourceStillArriving:
    return "sourceStillArriving";
  case CacheErrorKind::emptySource:
    return "emptySource";
  case CacheErrorKind::noMediaPixels:
    return "noMediaPixels";
  }
  // Reached only by a number outside the enumeration, such as 8 cast to the type.
  return "unknown";
}

} // namespace pm::cache
