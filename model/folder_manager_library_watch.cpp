// SPDX-License-Identifier: GPL-3.0-or-later
// Following the library on disk for the search index: one recursive directory watch per library
// root (the favourites), whose changes, and those of the open folder's own watch, are gathered
// as paths and handed to the search hooks once the disk has been quiet for a moment. A lost
// watch or more changes than are worth listing make a walk of the library instead.
//
// The watcher's callback only copies the event and posts it; everything else runs on the UI
// thread.
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/directory_watcher.h"
#include "platform/volume.h"

namespace pm::model {

namespace library_watch_detail {

// The changes are handed over this long after the latest one (a copy of many files is one
// hand-over)...
constexpr double kQuietPeriod = 0.3;
// ...but a burst that has lasted this long is handed over at its next change.
constexpr double kLongestBurst = 2.0;
// Past this many changed paths the library is walked instead of following each one.
constexpr size_t kMaxChanges = 4096;

std::vector<std::string> watchedRoots(const std::vector<std::string>& favorites) {
  std::vector<std::string> roots;
  for (const std::string& f : favorites) {
    std::string n = pm::path::normalized(f);
    // A favourite on a volume that is away has nothing to watch until the volume returns.
    if (n.empty() || pm::platform::isSecondaryVolumeUnavailable(n)) continue;
    roots.push_back(std::move(n));
  }
  return roots;
}

} // namespace library_watch_detail

void FolderManager::watchLibrary() {
  pm::platform::DirectoryWatcher* watcher = deps_.directoryWatcher;
  if (!watcher || !deps_.searchHooks) return;
  std::vector<std::string> roots = library_watch_detail::watchedRoots(favoritePaths());
  if (roots == libraryWatchRoots_ && libraryWatches_.size() == roots.size()) return;
  stopWatchingLibrary();
  libraryWatchRoots_ = roots;
  pm::platform::DirectoryWatchOptions options;
  options.recursive = true;
  options.fileNames = options.directoryNames = options.lastWrite = options.size = true;
  std::weak_ptr<int> alive = aliveToken_;
  Poster poster = deps_.postMain;
  for (const std::string& root : roots) {
    std::string error;
    const uint64_t token = watcher->watch(
        root, options,
        [this, alive, poster](uint64_t id, const pm::platform::DirectoryChange& change) {
          postWhileAlive(poster, alive, [this, id, copy = change] { handleLibraryChange(id, copy); });
        },
        &error);
    if (token == 0) {
      log("watcher: la libreria " + root + " non si puo' sorvegliare (" + error + ")");
      continue;
    }
    libraryWatches_[token] = root;
  }
}

void FolderManager::stopWatchingLibrary() {
  if (deps_.directoryWatcher)
    for (const auto& [token, root] : libraryWatches_) deps_.directoryWatcher->unwatch(token);
  libraryWatches_.clear();
  libraryWatchRoots_.clear();
}

void FolderManager::handleLibraryChange(uint64_t token, const pm::platform::DirectoryChange& change) {
  using Kind = pm::platform::DirectoryChange::Kind;
  const auto it = libraryWatches_.find(token);
  if (it == libraryWatches_.end()) return;
  const std::string root = it->second;
  switch (change.kind) {
  case Kind::Entries:
    for (const pm::platform::DirectoryChange::Entry& e : change.entries)
      noteLibraryPath(pm::path::join(root, e.name));
    break;
  case Kind::Overflow:
    libraryChangesOverflowed_ = true;
    break;
  case Kind::Error:
    // The watch is gone (its folder was removed or renamed): the next change of the favourites
    // watches again; meanwhile a walk takes in what happened.
    libraryWatches_.erase(it);
    libraryChangesOverflowed_ = true;
    log("watcher: la sorveglianza della libreria " + root + " e' finita (" + change.error + ")");
    break;
  }
  scheduleLibraryHandOff();
}

void FolderManager::noteLibraryPath(const std::string& path) {
  if (libraryChangesOverflowed_) return;
  libraryChanges_.insert(path);
  if (libraryChanges_.size() > library_watch_detail::kMaxChanges) {
    libraryChanges_.clear();
    libraryChangesOverflowed_ = true;
  }
}

void FolderManager::scheduleLibraryHandOff() {
  if (!deps_.searchHooks) return;
  const double now = monotonicSeconds();
  if (!libraryHandOffWork_.isPending()) {
    libraryFirstChangeAt_ = now;
  } else if (now - libraryFirstChangeAt_ >= library_watch_detail::kLongestBurst) {
    libraryHandOffWork_.cancel();
    handOffLibraryChanges();
    return;
  }
  delayTimer_->schedule(libraryHandOffWork_, library_watch_detail::kQuietPeriod,
                        [this] { handOffLibraryChanges(); });
}

void FolderManager::handOffLibraryChanges() {
  FolderManagerSearchHooks* search = deps_.searchHooks;
  std::set<std::string> changes = std::move(libraryChanges_);
  libraryChanges_.clear();
  const bool overflowed = std::exchange(libraryChangesOverflowed_, false);
  if (!search) return;
  if (overflowed) {
    log("watcher: troppi cambiamenti nella libreria: la si ripercorre");
    rebuildCatalog(true);
    return;
  }
  if (changes.empty()) return;
  search->filesChanged(std::vector<std::string>(changes.begin(), changes.end()));
}

} // namespace pm::model
