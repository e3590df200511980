// SPDX-License-Identifier: GPL-3.0-or-later
// When a photo, its sidecar or its develop state changes: which cached files go, whether the 256
// level is made again at once, and who is told. Also the file monitor's reports, the check of a
// file that changed while nobody watched, and carrying an entry over to a renamed photo.
#include "cache/background_stand_ins.h"
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace pm::cache {

namespace cache_invalidation_detail {

// The file monitor reports the program's own sidecar writes a moment later; within this many
// seconds of an own write or invalidation such a report is taken as that echo.
constexpr double kOwnWriteEchoSeconds = 3.0;
// The memory of own writes is swept only when it grows past this many photos.
constexpr size_t kOwnWriteSweepAbove = 512;

const char* const kUndeclaredCaller = "chiamante non dichiarato";

// Answers (and then destroys) requests taken off their job.
void answerDetached(std::vector<MultiResolutionCache::ResultCompletion> detached,
                    const std::string& message) {
  const CacheResult result{"", CacheErrorKind::failedToLoadImage, message};
  for (auto& completion : detached)
    if (completion) completion(result);
}

void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string trimmed(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// The picture of the folder that a sidecar named "<stem>.xmp" belongs to. Names compare byte for
// byte. A picture whose whole name is the stem ("IMG_1.jpg.xmp") wins; then a RAW file of that
// stem (a RAW and JPEG pair share one sidecar); then another picture of that stem that has no
// whole-name sidecar of its own; ties go to the first name in byte order.
std::optional<std::string> pictureForSidecarStem(const std::string& folder, const std::string& stem) {
  std::vector<std::string> names;
  if (!pm::xmp::listFileNames(folder, names)) return std::nullopt;
  std::sort(names.begin(), names.end());
  std::unordered_set<std::string> ownSidecarOf; // "IMG_1.jpg" for "IMG_1.jpg.xmp" (any case of "xmp")
  for (const std::string& name : names)
    if (pm::path::lowercaseExtension(name) == "xmp") ownSidecarOf.insert(pm::path::stem(name));
  std::vector<const std::string*> pictures;
  for (const std::string& name : names)
    if (pm::filetypes::isSupportedFile(name) && !pm::filetypes::isSidecarFile(name))
      pictures.push_back(&name);
  for (const std::string* name : pictures)
    if (*name == stem) return pm::path::join(folder, *name);
  for (const std::string* name : pictures)
    if (pm::path::stem(*name) == stem && pm::filetypes::isRawFile(*name))
      return pm::path::join(folder, *name);
  for (const std::string* name : pictures)
    if (pm::path::stem(*name) == stem && !ownSidecarOf.count(*name)) return pm::path::join(folder, *name);
  return std::nullopt;
}

double ownWriteClock(const MultiResolutionCache::Impl& cache) {
  return cache.internalWriteClock ? cache.internalWriteClock() : monotonicSeconds();
}

} // namespace cache_invalidation_detail

void MultiResolutionCache::Impl::noteInternalWrite(const std::string& path) {
  const std::string k = pm::path::key(path);
  const double now = cache_invalidation_detail::ownWriteClock(*this);
  std::lock_guard lock(internalWritesMutex);
  internalWrites[k] = now;
  if (internalWrites.size() > cache_invalidation_detail::kOwnWriteSweepAbove)
    std::erase_if(internalWrites, [now](const auto& entry) {
      return now - entry.second >= cache_invalidation_detail::kOwnWriteEchoSeconds;
    });
}

void MultiResolutionCache::Impl::invalidateCache(const std::string& path, bool developChange,
                                                 bool fromMonitor, const std::string& reason) {
  if (stopping.load() || !changeQueue) return;
  if (!fromMonitor) {
    noteInternalWrite(path);
  } else {
    bool echo = false;
    {
      const std::string k = pm::path::key(path);
      const double now = cache_invalidation_detail::ownWriteClock(*this);
      std::lock_guard lock(internalWritesMutex);
      auto it = internalWrites.find(k);
      echo = it != internalWrites.end() && now - it->second < cache_invalidation_detail::kOwnWriteEchoSeconds;
    }
    if (echo) {
      pm::log::write("cache", "🌀 [REFRESH] monitor skip " + pm::path::lastComponent(path) +
                                  " — write interno già invalidato");
      return;
    }
  }
  pm::xmp::forgetCachedMetadata(path);
  std::weak_ptr<Impl> weak = weak_from_this();
  changeQueue->post([weak, path, developChange,
                     reason = reason.empty() ? cache_invalidation_detail::kUndeclaredCaller : reason] {
    auto self = weak.lock();
    if (!self || self->stopping.load()) return;
    const bool needsWork = !developChange || self->needsRegeneration(path);
    self->applyInvalidation(path, developChange, reason, needsWork);
  });
}

bool MultiResolutionCache::Impl::needsRegeneration(const std::string& path) {
  const XMPTransformState state = currentTransformState(path);
  if (hasUsableLevel(path, Resolution::r256, state)) return false;
  // The in-flight key of a single level, as the requests build it.
  const std::string key = pm::path::keyDigest(path) + "-256-" + state.recipeKey();
  std::lock_guard lock(singleKeysMutex);
  return inFlightSingleKeys.count(key) == 0;
}

std::vector<MultiResolutionCache::ResultCompletion>
MultiResolutionCache::Impl::detachSingleWaiters(const std::string& path) {
  const std::string prefix = pm::path::keyDigest(path) + "-";
  std::vector<ResultCompletion> detached;
  std::lock_guard lock(singleKeysMutex);
  for (auto it = inFlightSingleKeys.begin(); it != inFlightSingleKeys.end();) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) {
      ++it;
      continue;
    }
    if (auto w = singleWaiters.find(it->first); w != singleWaiters.end()) {
      for (auto& completion : w->second) detached.push_back(std::move(completion));
      singleWaiters.erase(w);
    }
    it = inFlightSingleKeys.erase(it);
  }
  return detached;
}

void MultiResolutionCache::Impl::applyInvalidation(const std::string& path, bool developChange,
                                                   const std::string& reason, bool needsWork) {
  const std::string name = pm::path::lastComponent(path);
  if (developChange && !needsWork) {
    pm::log::write("cache", "🌀 [REFRESH] " + name + " invariata (" + reason +
                                ") — lo sviluppo in cache è già questo, niente da rigenerare");
    post(Event::invalidated, path);
    return;
  }
  pm::log::write("cache", "🌀 [REFRESH] invalidateCache " + name +
                              " developChange=" + (developChange ? "true" : "false") + " da: " + reason);
  readiness->forgetFailures(path);
  {
    // The next request arms monitoring again and so picks up a sidecar that did not exist before.
    const std::string k = pm::path::key(path);
    std::lock_guard lock(monitoredMutex);
    monitoredSources.erase(k);
  }
  // Jobs already queued or running go on; only the requests waiting on them are answered now.
  cache_invalidation_detail::answerDetached(detachSingleWaiters(path), "the cache entry was invalidated");

  const std::string folder = entryFolder(path);
  if (pm::path::isDirectory(folder)) {
    if (developChange) {
      // Edited states carry "_x" and their recipe key in their names; the unedited state's files
      // and "media.json" stay.
      std::vector<pm::platform::DirectoryEntry> entries;
      if (pm::platform::listDirectory(folder, entries))
        for (const auto& entry : entries)
          if (!entry.isHidden() && entry.name.size() >= 2 && entry.name.find("_x") != std::string::npos)
            cache_invalidation_detail::removeTree(pm::path::join(folder, entry.name));
    } else {
      cache_invalidation_detail::removeTree(folder);
    }
  }
  post(Event::invalidated, path);

  const std::shared_ptr<const Hooks> current = currentHooks();
  if (current->levelSuffixOverride && !pm::path::exists(path)) {
    pm::log::write("cache",
                   "💾 [REFRESH] " + name + " — rigenerazione non avviata: l'originale non e' raggiungibile");
    return;
  }
  if (current->isUnderMemoryPressure && current->isUnderMemoryPressure()) {
    pm::log::write("cache",
                   "🧠 [REFRESH] " + name + " — rigenerazione non avviata: memoria sotto pressione");
    return;
  }
  generateCache(path, Resolution::r256, Lane::visible, 0, false, nullptr, 0);
}

void MultiResolutionCache::Impl::onFileChanged(const std::string& path) {
  const std::string extension = pm::path::lowercaseExtension(path);
  if (extension != "xmp" && extension != "acr") {
    invalidateCache(path, false, true, "FileMonitor: file");
    return;
  }
  const std::string folder = pm::path::parent(path);
  const std::string stem = pm::path::stem(path);
  std::optional<std::string> picture = cache_invalidation_detail::pictureForSidecarStem(folder, stem);
  if (const size_t open = stem.rfind('('); !picture && open != std::string::npos) {
    // A sidecar saved as a numbered copy ("IMG_1 (2).xmp") belongs to the picture without the number.
    const std::string base = cache_invalidation_detail::trimmed(std::string_view(stem).substr(0, open));
    if (!base.empty()) picture = cache_invalidation_detail::pictureForSidecarStem(folder, base);
  }
  if (picture)
    invalidateCache(*picture, true, true, "FileMonitor: sidecar");
  else
    pm::log::write("cache", "⚠️ XMP sidecar changed but no matching image found: " + stem);
}

void MultiResolutionCache::Impl::checkAndInvalidateIfNeeded(const std::string& path) {
  {
    // Levels of a disconnected volume are not checked.
    const std::shared_ptr<const Hooks> current = currentHooks();
    if (current->levelSuffixOverride && current->levelSuffixOverride(path)) return;
  }
  const std::optional<SourceIdentity> identity = sourceIdentity(path);
  if (!identity) return;
  const XMPTransformState state = currentTransformState(path);
  const std::optional<LevelMetadata> metadata = readMetadataFile(metadataPath(path, state, false));
  if (!metadata) return;
  // Only the source version counts here; the stored develop state and format version do not.
  const bool current = metadata->isFreshFor(identity->modificationTime) && metadata->sourceByteSize &&
                       *metadata->sourceByteSize == identity->byteSize;
  if (!current) invalidateCache(path, false, false, "checkAndInvalidateIfNeeded");
}

void MultiResolutionCache::Impl::rekeyCache(const std::string& oldPath, const std::string& newPath) {
  pm::xmp::forgetCachedMetadata(oldPath);
  pm::xmp::forgetCachedMetadata(newPath);
  readiness->forgetFailures(oldPath);
  readiness->forgetFailures(newPath);
  // A rename that changes only the form of the path keeps its entry folder.
  if (pm::path::keyDigest(oldPath) == pm::path::keyDigest(newPath)) return;
  cache_invalidation_detail::answerDetached(detachSingleWaiters(oldPath), "the file was renamed");
  const std::string oldFolder = entryFolder(oldPath);
  if (!pm::path::isDirectory(oldFolder)) return;
  const std::string newFolder = entryFolder(newPath);
  cache_invalidation_detail::removeTree(newFolder);
  int error = 0;
  if (renameEntryFolder)
    error = renameEntryFolder(oldFolder, newFolder);
  else if (std::rename(oldFolder.c_str(), newFolder.c_str()) != 0)
    error = errno;
  if (error != 0) {
    pm::log::write("cache", "⚠️ cache re-key fallito per " + pm::path::lastComponent(newPath) + ": " +
                                std::generic_category().message(error));
    // Stale levels must not survive under either key.
    cache_invalidation_detail::removeTree(oldFolder);
    return;
  }
  pm::log::write("cache", "🏷️ cache re-keyed: " + pm::path::lastComponent(oldPath) + " → " +
                              pm::path::lastComponent(newPath));
}

// ---- The public operations ----

void MultiResolutionCache::invalidateCache(const std::string& path, bool developChange, bool fromMonitor,
                                           const std::string& reason) {
  impl_->invalidateCache(path, developChange, fromMonitor, reason);
}
void MultiResolutionCache::noteInternalWrite(const std::string& path) {
  impl_->noteInternalWrite(path);
}
void MultiResolutionCache::checkAndInvalidateIfNeeded(const std::string& path) {
  impl_->checkAndInvalidateIfNeeded(path);
}
void MultiResolutionCache::rekeyCache(const std::string& oldPath, const std::string& newPath) {
  impl_->rekeyCache(oldPath, newPath);
}

} // namespace pm::cache
