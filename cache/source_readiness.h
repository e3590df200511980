// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a source is worth caching (the size threshold below which small unedited files are
// decoded directly), whether it failed recently (a failure memory that blocks a source for 2, 10,
// 30, then 60 minutes), whether it is complete or still arriving, and whether it lies on a
// secondary volume.
//
// `SourceReadiness` is owned by the cache service; its memories each have their own lock, and no
// lock is held while a service function, the file system or the log is called.
#pragma once

#include "cache/cache_types.h"
#include "cache/render_recipe.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace pm::cache {

struct FailureKey {
  std::string pathKey;
  double modificationTime = 0;
  int64_t byteSize = 0;

  bool operator<(const FailureKey& other) const {
    return std::tie(pathKey, modificationTime, byteSize) <
           std::tie(other.pathKey, other.modificationTime, other.byteSize);
  }
  bool operator==(const FailureKey& other) const = default;
};

struct FailureRecord {
  int32_t strikes = 0;   // failure weight added since the last block
  int32_t level = 0;     // number of blocks so far
  double retryAfter = 0; // seconds since 1970 before which the source is not retried
  bool blocked = false;  // blocked at least once
};

// What the readiness checks ask of the cache service; empty members fall back as noted.
struct ReadinessServices {
  // The cache threshold in bytes (204800 when empty); asked once, on first use.
  std::function<int64_t()> minimumCachedBytes;
  // The source's identity (the cache's identity hook, else the file system). Required.
  std::function<std::optional<SourceIdentity>(const std::string& path)> sourceIdentity;
  // Whether the source's current develop state is the default one (an unedited source). Required.
  std::function<bool(const std::string& path)> isUnedited;
  // Wall clock in seconds since 1970 (pm::time::now when empty); tests inject a clock.
  std::function<double()> now;
  // Sleeps for the given seconds (the real sleep when empty).
  std::function<void(double seconds)> sleep;
};

class SourceReadiness {
public:
  explicit SourceReadiness(ReadinessServices services);

  // A small unedited source that is decoded directly instead of cached.
  bool isBelowCacheThreshold(const std::string& path, std::optional<int64_t> knownSize = std::nullopt);

  std::optional<FailureKey> failureKeyFor(const std::string& path) const;
  bool failedRecently(const std::string& path);
  // Weight 3 blocks at once, weight 1 at the third failure; logs once per block.
  void noteFailure(const std::string& path, int32_t weight, const std::string& reason);
  // Removes every failure entry of the path (after a successful generation, an invalidation).
  void forgetFailures(const std::string& path);
  // Empties the failure memory (the cache was cleared).
  void forgetAllFailures();
  // The record of a key, for tests and status.
  std::optional<FailureRecord> failureRecord(const FailureKey& key);

  // A 0-byte file unchanged for more than 60 s: the reason text; else none.
  std::optional<std::string> interruptedCopyReason(const std::string& path) const;
  // A download name, an empty file, or one still changing; may wait 150 ms.
  bool isStillArriving(const std::string& path) const;
  // None when the source is ready; else emptySource (and the source blocked) or sourceStillArriving.
  std::optional<CacheError> checkSourceReady(const std::string& path);

  // Removes a path from the set of sources reported as arriving. Returns whether it was there.
  bool clearArrival(const std::string& path);
  // The arrival lock, which the workers' arrival retry counts share.
  std::mutex& arrivalMutex() { return arrivalMutex_; }

private:
  double nowSeconds() const;

  ReadinessServices services_;
  std::mutex thresholdMutex_;
  bool thresholdRead_ = false;
  int64_t threshold_ = 0;
  std::mutex failuresMutex_;
  std::map<FailureKey, FailureRecord> failures_;
  std::mutex arrivalMutex_;
  std::set<std::string> arrivingPaths_;
};

// The direct decode of a small source at a level size, prepared for display; null on failure.
std::shared_ptr<const vxlib::imageio::Image> decodeSmallSource(const std::string& path, int32_t levelPixels);

// The path lies on a mounted volume other than the system volume. Volume facts are asked once
// per folder every 30 s (memoised process-wide).
bool isOnSecondaryVolume(const std::string& path);
// The root of the volume that holds the path (pm::platform::volumeRoot), from the same memo;
// empty when none is found.
std::string volumeRootOfSource(const std::string& path);

} // namespace pm::cache
