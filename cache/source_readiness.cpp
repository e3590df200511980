// SPDX-License-Identifier: GPL-3.0-or-later
// Cache threshold, failure memory, arrival and secondary-volume tests of sources.
#include "cache/source_readiness.h"

#include "cache/background_stand_ins.h"
#include "cache/level_preparation.h"
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "platform/directory_lister.h"
#include "platform/volume.h"

#include <cmath>
#include <thread>
#include <unordered_map>

namespace pm::cache {

namespace source_readiness_detail {

constexpr int64_t kDefaultThreshold = 204800;
constexpr double kBlockDelays[] = {120, 600, 1800, 3600};

bool isDecodedByOwnRoute(const std::string& path) {
  return pm::filetypes::isRawFile(path) || pm::filetypes::isPreviewOnlyRaw(path) ||
         pm::filetypes::isVectorDocument(path) || pm::filetypes::isMediaFile(path);
}

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct VolumeAnswer {
  std::string root;
  bool secondary = false;
  double at = 0; // steady seconds
};

struct VolumeMemo {
  std::mutex mutex;
  std::unordered_map<std::string, VolumeAnswer> byFolder;
};

VolumeMemo& volumeMemo() {
  static VolumeMemo* memo = new VolumeMemo; // process-wide; workers may ask while the process ends
  return *memo;
}

// The volume of a path's folder, asked at most every 30 s per folder: photos of one folder share
// a volume, and the volume query reads the mount table and may touch the device.
VolumeAnswer volumeAnswerFor(const std::string& path) {
  const std::string folder = pm::path::parent(pm::path::normalized(path));
  auto& memo = volumeMemo();
  {
    std::lock_guard lock(memo.mutex);
    auto found = memo.byFolder.find(folder);
    if (found != memo.byFolder.end() && monotonicSeconds() - found->second.at < 30) return found->second;
  }
  pm::platform::VolumeFacts facts = pm::platform::volumeInfo(path);
  VolumeAnswer answer{facts.root, !facts.root.empty() && !facts.isSystemVolume, monotonicSeconds()};
  std::lock_guard lock(memo.mutex);
  if (memo.byFolder.size() > 4096) memo.byFolder.clear();
  memo.byFolder[folder] = answer;
  return answer;
}

} // namespace source_readiness_detail

SourceReadiness::SourceReadiness(ReadinessServices services) : services_(std::move(services)) {}

double SourceReadiness::nowSeconds() const {
  return services_.now ? services_.now() : pm::time::now();
}

bool SourceReadiness::isBelowCacheThreshold(const std::string& path, std::optional<int64_t> knownSize) {
  int64_t threshold;
  {
    std::unique_lock lock(thresholdMutex_);
    if (!thresholdRead_) {
      lock.unlock();
      int64_t value = services_.minimumCachedBytes ? services_.minimumCachedBytes()
                                                   : source_readiness_detail::kDefaultThreshold;
      lock.lock();
      threshold_ = std::max<int64_t>(value, 0);
      thresholdRead_ = true;
    }
    threshold = threshold_;
  }
  if (threshold == 0 || source_readiness_detail::isDecodedByOwnRoute(path)) return false;
  std::optional<int64_t> size = knownSize;
  if (!size)
    if (auto fileSize = pm::path::fileSize(path)) size = static_cast<int64_t>(*fileSize);
  if (!size || *size <= 0 || *size >= threshold) return false;
  return services_.isUnedited && services_.isUnedited(path);
}

std::optional<FailureKey> SourceReadiness::failureKeyFor(const std::string& path) const {
  if (!services_.sourceIdentity) return std::nullopt;
  auto identity = services_.sourceIdentity(path);
  if (!identity) return std::nullopt;
  return FailureKey{pm::path::key(path), identity->modificationTime, identity->byteSize};
}

bool SourceReadiness::failedRecently(const std::string& path) {
  auto key = failureKeyFor(path);
  if (!key) return false;
  double now = nowSeconds();
  std::lock_guard lock(failuresMutex_);
  auto found = failures_.find(*key);
  return found != failures_.end() && found->second.blocked && found->second.retryAfter > now;
}

void SourceReadiness::noteFailure(const std::string& path, int32_t weight, const std::string& reason) {
  auto key = failureKeyFor(path);
  if (!key || !pm::path::exists(path)) return;
  std::string why = reason;
  if (weight < 3 && !source_readiness_detail::isDecodedByOwnRoute(path)) {
    pm::model::ImageMetadataRecord record;
    if (!vxlib::imageio::readProperties(path, record) || record.imageCount < 1) {
      weight = 3;
      why = "the image decoder does not open this file (unsupported format or compression) — " + reason;
    }
  }
  const double now = nowSeconds();
  double delay = 0;
  int32_t level = 0;
  {
    std::lock_guard lock(failuresMutex_);
    FailureRecord& record = failures_[*key];
    if (record.blocked && record.retryAfter > now) return;
    if (!record.blocked) {
      record.strikes += weight;
      if (record.strikes < 3) return;
    }
    delay = source_readiness_detail::kBlockDelays[std::min(record.level, 3)];
    record.level += 1;
    record.strikes = 0;
    record.retryAfter = now + delay;
    record.blocked = true;
    level = record.level;
  }
  const std::string name = pm::path::lastComponent(path);
  const std::string minutes = std::to_string(static_cast<int>(std::lround(delay / 60)));
  if (level == 1)
    pm::log::write("cache",
                   "⏳ FORSE IN ARRIVO: " + name + " illeggibile — riprovo fra " + minutes + " min — " + why);
  else
    pm::log::write("cache", "⛔️ UNDECODABLE (memo, " + std::to_string(level) + "ª volta): " + name +
                                " — riprovo fra " + minutes + " min — " + why);
}

void SourceReadiness::forgetFailures(const std::string& path) {
  const std::string key = pm::path::key(path);
  std::lock_guard lock(failuresMutex_);
  auto it = failures_.lower_bound(FailureKey{key, -INFINITY, INT64_MIN});
  while (it != failures_.end() && it->first.pathKey == key) it = failures_.erase(it);
}

void SourceReadiness::forgetAllFailures() {
  std::map<FailureKey, FailureRecord> dropped;
  std::lock_guard lock(failuresMutex_);
  dropped.swap(failures_);
}

std::optional<FailureRecord> SourceReadiness::failureRecord(const FailureKey& key) {
  std::lock_guard lock(failuresMutex_);
  auto found = failures_.find(key);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SourceReadiness::interruptedCopyReason(const std::string& path) const {
  if (!services_.sourceIdentity) return std::nullopt;
  auto identity = services_.sourceIdentity(path);
  if (!identity || identity->byteSize != 0) return std::nullopt;
  if (nowSeconds() - identity->modificationTime <= 60)
    return std::nullopt; // a new empty file may still be filled
  return "0-byte file, unchanged since " + pm::time::isoString(identity->modificationTime) +
         " — an interrupted copy, not a file that is still arriving";
}

bool SourceReadiness::isStillArriving(const std::string& path) const {
  const std::string name = source_readiness_detail::asciiLower(pm::path::lastComponent(path));
  for (std::string_view tail : {".icloud", ".download", ".part", ".crdownload"})
    if (source_readiness_detail::endsWith(name, tail)) return true;
  auto facts = pm::platform::fileFacts(path);
  if (!facts) return false;
  if (facts->size == 0) return true;
  if (nowSeconds() - static_cast<double>(facts->mtimeNs) / 1e9 >= 3.0) return false;
  // Written in the last seconds: watch it for a moment to see whether it still grows.
  if (services_.sleep) {
    services_.sleep(0.15);
  } else {
    const double start = monotonicSeconds();
    for (double left = 0.15; left > 0; left = 0.15 - (monotonicSeconds() - start))
      std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  auto again = pm::platform::fileFacts(path);
  if (!again) return false;
  return again->size != facts->size || again->mtimeNs != facts->mtimeNs;
}

std::optional<CacheError> SourceReadiness::checkSourceReady(const std::string& path) {
  if (auto reason = interruptedCopyReason(path)) {
    noteFailure(path, 3, *reason);
    return CacheError{CacheErrorKind::emptySource, *reason};
  }
  if (isStillArriving(path)) {
    bool first;
    {
      std::lock_guard lock(arrivalMutex_);
      first = arrivingPaths_.insert(pm::path::key(path)).second;
    }
    if (first)
      pm::log::write("cache", "⏳ IN ARRIVO: " + pm::path::lastComponent(path) +
                                  " non e' ancora completo — segnaposto, riprovo");
    return CacheError{CacheErrorKind::sourceStillArriving, "the source file is still arriving"};
  }
  return std::nullopt;
}

bool SourceReadiness::clearArrival(const std::string& path) {
  std::lock_guard lock(arrivalMutex_);
  return arrivingPaths_.erase(pm::path::key(path)) > 0;
}

std::shared_ptr<const vxlib::imageio::Image> decodeSmallSource(const std::string& path, int32_t levelPixels) {
  pm::decode::PreviewRequest request;
  request.path = path;
  request.size = levelPixels;
  pm::decode::PreviewResult result;
  if (!pm::decode::decodeForPreview(request, result) || result.image.width < 1 || result.image.height < 1 ||
      result.image.pixels.empty())
    return nullptr;
  vxlib::imageio::Image shown = vxlib::imageio::displayableCopy(result.image, false);
  return std::make_shared<const vxlib::imageio::Image>(prepareLevelImage(shown));
}

bool isOnSecondaryVolume(const std::string& path) {
  return source_readiness_detail::volumeAnswerFor(path).secondary;
}

std::string volumeRootOfSource(const std::string& path) {
  return source_readiness_detail::volumeAnswerFor(path).root;
}

} // namespace pm::cache
