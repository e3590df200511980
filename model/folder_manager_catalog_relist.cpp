// SPDX-License-Identifier: GPL-3.0-or-later
// Following changes between walks: relisting one folder on the live catalog queue and
// installing the new catalog list on the UI thread (again once when another change came
// first), moving a renamed file at once, and redoing after a walk the relists it may predate.
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "model/catalog_store.h"
#include "model/folder_manager.h"
#include "platform/volume.h"

#include <algorithm>
#include <cmath>

namespace pm::model {

namespace catalog_relist_detail {

constexpr double kUnchangedTolerance = 0.0005; // seconds

// What a relist hands to the UI thread.
struct RelistResult {
  std::string folder;
  std::string key;
  std::string reason;
  // Retries still allowed if the catalog list has moved on by the time this result reaches the UI
  // thread.
  int attempts = 0;
  // Revision of the list this result was built from; the result is installed only while it is
  // still the current one.
  uint32_t revision = 0;
  std::shared_ptr<std::vector<ImageFile>> list;
  // Net change per bucket: three files taken out and four put in under one bucket leave +1.
  std::map<std::string, int32_t> deltas;
  size_t removed = 0;
  size_t put = 0;
};

std::string bucketOf(const std::string& path) {
  return pm::filetypes::kindName(pm::path::extension(path));
}

} // namespace catalog_relist_detail

// Queues at most one relist of the folder, on behalf of the first favorite that contains it. A
// favorite that no longer exists still counts, so the deletion of a favorite folder is followed
// too.
void FolderManager::catalogDirectoryMayHaveChanged(const std::string& folder, const std::string& reason) {
  if (catalogFileCount() == 0) return; // the next walk covers it
  const std::string d = pm::path::normalized(folder);
  for (const std::string& favorite : favoritePaths()) {
    if (pm::path::exists(favorite) && !pm::path::isDirectory(favorite)) continue; // not a folder
    if (!pm::path::isInside(d, favorite, true)) continue;
    // On an absent volume the folder would look deleted, and the relist would drop its files from
    // the list and the database.
    if (pm::platform::isSecondaryVolumeUnavailable(d)) return;
    {
      std::lock_guard<std::mutex> lock(catalog_.relistLock);
      // A burst of notices for one folder collapses into the relist already waiting.
      if (!catalog_.pendingRelists.insert(pm::path::key(d)).second) return;
    }
    catalogLiveQueue_->post([this, d, reason] { catalogRelistNow(d, reason, 1); });
    return;
  }
}

// Runs on the live queue: compares the folder on disk with the catalog, builds a complete
// replacement list, writes the database, then posts the list to the UI thread for installation.
void FolderManager::catalogRelistNow(const std::string& folder, const std::string& reason, int attempts) {
  namespace d = catalog_relist_detail;
  const std::string key = pm::path::key(folder);
  std::optional<catalog_detail::FolderSnapshot> snapshot;
  {
    std::lock_guard<std::mutex> lock(catalog_.relistLock);
    // Cleared before the folder's time is read, so a change arriving during this relist can queue
    // another one instead of being swallowed.
    catalog_.pendingRelists.erase(key);
    if (auto it = catalog_.snapshots.find(key); it != catalog_.snapshots.end()) snapshot = it->second;
  }
  const std::optional<double> m = pm::path::modificationTime(folder);
  const double now = pm::time::now();
  // The same time as at the last relist means there is nothing to list. An untrusted stamp (-1)
  // never allows this shortcut.
  if (m && snapshot && snapshot->stamp != -1 && std::fabs(snapshot->stamp - *m) < d::kUnchangedTolerance)
    return;

  CatalogFolderContent content;
  const bool gone = !m;
  if (m) {
    const Lister lister = deps_.makeLister ? deps_.makeLister() : Lister(pm::platform::makeDirectoryLister());
    std::optional<CatalogFolderContent> listed = listFolderForCatalog(folder, lister);
    // An unreadable folder is not an empty one: its entries stay as they are.
    if (!listed) return;
    content = std::move(*listed);
  } else if (pm::path::exists(folder)) {
    return; // there, but its time cannot be read: keep what the catalog has
  }

  std::set<std::string> names;
  for (const CatalogFileEntry& f : content.files) names.insert(f.name);
  uint32_t revision = 0;
  const std::shared_ptr<const std::vector<ImageFile>> list = catalogSnapshot(&revision);
  // The closing slash keeps siblings apart: "/a/b/" matches "/a/b/x.jpg" but not "/a/bc/x.jpg". A
  // key that already ends in a slash gets no second one.
  const std::string prefix = !key.empty() && key.back() == '/' ? key : key + "/";
  std::vector<char> replace(list->size(), 0);
  std::set<std::string> current;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string& k = (*list)[i].key;
    if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0) continue;
    // With "/a/b" still there, "/a/b/c/x.jpg" is left alone; with "/a/b" gone, everything below it
    // goes too.
    if (!gone && k.find('/', prefix.size()) != std::string::npos) continue; // a subfolder's file
    replace[i] = 1;
    current.insert(pm::path::lastComponent(k));
  }
  const double stamp = gone ? 0 : trustedFolderTime(folderTimeTrust(), folder, *m, now);
  {
    std::lock_guard<std::mutex> lock(catalog_.relistLock);
    if (gone)
      catalog_.snapshots.erase(key);
    else
      catalog_.snapshots[key] = {stamp, names};
  }
  // Only names are compared, so a new time or size alone does not install a list.
  if (!gone && current == names) return; // the catalog already agrees

  d::RelistResult result;
  result.folder = folder;
  result.key = key;
  result.reason = reason;
  result.attempts = attempts;
  result.revision = revision;
  result.put = content.files.size();
  // The kept entries stay in name order; the listed files are merged in by name, each before
  // any kept entry of an equal name (as inserting each at catalogNameIndex would place it).
  std::vector<ImageFile> kept;
  kept.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    // The published list is shared and never modified, so kept entries are copied out of it.
    if (!replace[i]) {
      kept.push_back((*list)[i]);
      continue;
    }
    ++result.removed;
    --result.deltas[d::bucketOf((*list)[i].path)];
  }
  const uint64_t serial = nextImageSerial();
  std::vector<ImageFile> added;
  added.reserve(content.files.size());
  for (const CatalogFileEntry& f : content.files) {
    added.emplace_back(pm::path::join(folder, f.name), serial, f.modificationTime,
                       f.bytes >= 1 ? std::optional<int64_t>(f.bytes) : std::nullopt, false, nullptr,
                       std::nullopt);
    ++result.deltas[f.bucket];
  }
  sortCatalogByName(added);
  auto merged = std::make_shared<std::vector<ImageFile>>();
  merged->reserve(kept.size() + added.size());
  size_t k = 0;
  for (ImageFile& a : added) {
    // This merge relies on both lists being in byte order of their names. Kept a, c and added b
    // give a, b, c.
    const std::string name = pm::path::lastComponent(a.path);
    while (k < kept.size() && pm::path::lastComponent(kept[k].path) < name)
      merged->push_back(std::move(kept[k++]));
    merged->push_back(std::move(a));
  }
  while (k < kept.size()) merged->push_back(std::move(kept[k++]));
  result.list = std::move(merged);

  // The database is written here, before the UI thread decides whether to accept the list.
  if (CatalogStore* store = deps_.catalogStore) {
    if (gone) {
      // Every catalogued folder below goes too: left behind, its files would come back at the
      // next start as if they still existed.
      std::vector<std::string> vanished{folder};
      for (const auto& [subKey, listing] : store->loadSubtree(folder).folders)
        if (subKey != key) vanished.push_back(listing.path);
      store->rewrite({}, vanished);
    } else
      store->rewrite({{folder, stamp, content.files, content.subfolders, 0}}, {});
  }

  postMain([this, result = std::move(result)]() mutable {
    uint32_t nowRevision = 0;
    catalogSnapshot(&nowRevision);
    // Equal revisions mean no other list was installed since the snapshot, so replacing the whole
    // list loses nobody's change.
    if (nowRevision == result.revision) {
      setCatalogFiles(std::move(*result.list));
      // This updates the types quietly, without refiltering, hence the explicit applyFiltersAsync
      // below.
      applyCatalogTypeDeltas(result.deltas);
      {
        std::lock_guard<std::mutex> lock(catalog_.relistLock);
        // Recorded in wall-clock time, which replayRelistsAfterWalk compares with the start of a
        // walk that may have read the folder earlier.
        catalog_.recentRelists[result.key] = {result.folder, pm::time::now()};
      }
      if (isCatalogActive()) applyFiltersAsync();
      log("Catalog: \"" + pm::path::lastComponent(result.folder) + "\" rielencata subito - " +
          std::to_string(result.removed) + " voci tolte, " + std::to_string(result.put) + " messe [" +
          result.reason + "]");
      if (deps_.catalogReport) {
        CatalogReport report;
        report.kind = CatalogReport::Kind::relisted;
        report.folder = pm::path::lastComponent(result.folder);
        report.removed = size_t(result.removed);
        report.added = size_t(result.put);
        report.reason = result.reason;
        deps_.catalogReport(report);
      }
      return;
    }
    if (result.attempts < 1) return; // the next notice or walk catches up
    {
      std::lock_guard<std::mutex> lock(catalog_.relistLock);
      // The snapshot was stored before this check; left in place, its matching time would make the
      // retry return at once.
      catalog_.snapshots.erase(result.key);
    }
    catalogLiveQueue_->post([this, folder = result.folder, reason = result.reason,
                             attempts = result.attempts - 1] { catalogRelistNow(folder, reason, attempts); });
  });
}

// Works per parent folder: "/a/1.jpg" and "/a/2.jpg" produce one notice for "/a".
void FolderManager::pathsChanged(const std::vector<std::string>& paths, const std::string& reason) {
  std::unordered_set<std::string> seen;
  for (const std::string& p : paths) {
    const std::string parent = pm::path::parent(pm::path::normalized(p));
    if (parent.empty() || !seen.insert(pm::path::key(parent)).second) continue;
    catalogDirectoryMayHaveChanged(parent, reason);
    if (deps_.cacheHooks) deps_.cacheHooks->folderChanged(parent, std::nullopt);
  }
}

// Swaps the entry in the list without waiting for the disk. If the old path is not catalogued,
// only the relist of the new parent happens.
void FolderManager::catalogNoteRename(const std::string& oldPath, const std::string& newPath) {
  const std::shared_ptr<const std::vector<ImageFile>> list = catalogSnapshot();
  const std::string oldKey = pm::path::key(oldPath);
  const auto found =
      std::find_if(list->begin(), list->end(), [&](const ImageFile& f) { return f.key == oldKey; });
  if (found != list->end()) {
    // Serial, time and size carry over from the old entry; only the path changes.
    const ImageFile entry(newPath, found->serial, found->modificationTime, found->fileSize, false, nullptr,
                          std::nullopt);
    std::vector<ImageFile> copy;
    copy.reserve(list->size());
    for (auto it = list->begin(); it != list->end(); ++it)
      if (it != found) copy.push_back(*it);
    // Removing one entry leaves the copy sorted, which the binary search in catalogNameIndex
    // needs.
    copy.insert(copy.begin() +
                    static_cast<std::ptrdiff_t>(catalogNameIndex(pm::path::lastComponent(entry.path), copy)),
                entry);
    // This raises the revision, so a relist built from the earlier list is turned away and cannot
    // bring the old name back.
    setCatalogFiles(std::move(copy));
    if (catalog_.gridKey) {
      ensureDisplayedIndex();
      if (auto it = displayedIndex_.find(oldKey);
          it != displayedIndex_.end() && it->second < displayedItems_->size()) {
        // The renamed photo keeps its grid position for now; the index still maps the old key and
        // must be invalidated.
        editableDisplayedItems()[it->second] = BrowserItem(entry);
        displayedIndexValid_ = false;
        computeDisplayedSignature();
        notify(kChangeImages);
      }
    }
    if (isCatalogActive()) applyFiltersAsync();
    log("Catalog: " + pm::path::lastComponent(oldPath) + " -> " + pm::path::lastComponent(newPath) +
        " (rename, subito)");
    if (deps_.catalogReport) {
      CatalogReport report;
      report.kind = CatalogReport::Kind::renamed;
      report.folder = pm::path::lastComponent(oldPath);
      report.newName = pm::path::lastComponent(newPath);
      deps_.catalogReport(report);
    }
  }
  pathsChanged({newPath}, "rename");
}

// A finished walk may have read a folder before its relist and so published older content. With a
// walk started at 100, a relist installed at 103 is redone and one from 95 is forgotten.
void FolderManager::replayRelistsAfterWalk(double walkStart) {
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(catalog_.relistLock);
    for (auto it = catalog_.recentRelists.begin(); it != catalog_.recentRelists.end();) {
      if (it->second.at >= walkStart) {
        folders.push_back(it->second.folder);
        ++it;
      } else {
        it = catalog_.recentRelists.erase(it);
      }
    }
    // These describe relists the walk's list may have overwritten; kept, they would make the
    // repeats skip folders as unchanged.
    catalog_.snapshots.clear();
  }
  // Called after the lock is released, because catalogDirectoryMayHaveChanged takes the same
  // non-recursive mutex.
  for (const std::string& folder : folders) catalogDirectoryMayHaveChanged(folder, "dopo la camminata");
}

} // namespace pm::model
