// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the catalog: restoring it from the catalog database at start, scheduling walks, and
// the walk itself, which trusts each remembered folder whose time has not changed, relists the
// others (the open folder's first, shallow before deep), writes what it learnt back and
// publishes its result to the UI thread.
//
// A walk runs on a catalog queue and reads from the model only the generation counter, the
// catalog list (under its lock), the focus (under its lock) and what was fixed at construction.
#include "foundation/filetypes.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "model/catalog_store.h"
#include "model/folder_manager.h"
#include "platform/volume.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace pm::model {

namespace catalog_walk_detail {

// The type criterion: how the bucket of a stored file is filled. Raising it relists every
// folder listed before.
constexpr int kTypeCriterion = 2;
constexpr double kEmptyInterval = 20;     // seconds between walks while the catalog is empty
constexpr double kDefaultInterval = 900;  // seconds between unforced walks
constexpr int kUnitsPerPause = 200;       // work units between two short sleeps
constexpr double kPauseSeconds = 0.05;    // keeps a walk from hogging the disk and a core
constexpr double kProgressSeconds = 1.5;  // partial results at most this often
constexpr size_t kListingsPerWrite = 500; // folder listings per database transaction
constexpr size_t kStubsPerBatch = 2000;   // files per hand-off to the search index
constexpr int kListingsPerSlot = 25;      // folder listings per hold of the governor's slot
constexpr uint32_t kOutsideFocus = 8192;  // relist priority added outside the open folder
constexpr double kTimeTolerance = 0.0005; // seconds within which two folder times are equal

void sleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Whether every current root's key is among the remembered roots.
bool rootsKeyCovers(const std::string& remembered, const std::vector<std::string>& roots) {
  vxjson::JsonValue value;
  if (!vxjson::parse(remembered, &value) || value.kind != vxjson::JsonValue::Kind::Array) return false;
  std::unordered_set<std::string> keys;
  for (const vxjson::JsonValue& e : value.elements) {
    if (e.kind != vxjson::JsonValue::Kind::String) return false;
    keys.insert(pm::path::key(e.string));
  }
  return std::all_of(roots.begin(), roots.end(),
                     [&](const std::string& r) { return keys.count(pm::path::key(r)) > 0; });
}

std::vector<std::string> normalizedRoots(const std::vector<std::string>& favorites) {
  std::vector<std::string> roots;
  for (const std::string& f : favorites)
    if (std::string n = pm::path::normalized(f); !n.empty()) roots.push_back(std::move(n));
  return roots;
}

} // namespace catalog_walk_detail

void FolderManager::loadCatalogFromDisk() {
  namespace d = catalog_walk_detail;
  CatalogStore* store = deps_.catalogStore;
  const std::vector<std::string> roots = d::normalizedRoots(favoritePaths());
  if (!store || roots.empty()) return;
  const std::string key = rootsKey(roots);
  utilityQueue_->post([this, store, roots, key] {
    const std::optional<std::string> remembered = store->rootsKey();
    if (!remembered) return;
    if (*remembered != key && !d::rootsKeyCovers(*remembered, roots)) return;
    std::vector<CatalogFileRow> rows = store->filesUnderFolders(roots);
    if (rows.empty()) return;
    const uint64_t serial = nextImageSerial();
    auto files = std::make_shared<std::vector<ImageFile>>();
    auto counts = std::make_shared<std::map<std::string, int32_t>>();
    files->reserve(rows.size());
    for (CatalogFileRow& row : rows) {
      files->emplace_back(std::move(row.path), serial, row.modificationTime, std::nullopt, false, nullptr,
                          std::nullopt);
      ++(*counts)[row.bucket];
    }
    sortCatalogByName(*files);
    postMain([this, files, counts] {
      if (catalogFileCount() != 0) return; // a walk came first
      const size_t n = files->size();
      setCatalogFiles(std::move(*files));
      setCatalogTypes(buildCatalogTypes(*counts, {}), true);
      log("Catalog ripreso dal disco: " + std::to_string(n) + " file");
      if (deps_.catalogReport) {
        CatalogReport report;
        report.kind = CatalogReport::Kind::restored;
        report.files = n;
        deps_.catalogReport(report);
      }
    });
  });
}

void FolderManager::rebuildCatalog(bool force, std::optional<double> minInterval) {
  namespace d = catalog_walk_detail;
  const std::vector<std::string> roots = d::normalizedRoots(favoritePaths());
  const std::string key = rootsKey(roots);
  const bool empty = catalogFileCount() == 0;
  const double interval = empty ? d::kEmptyInterval : minInterval.value_or(d::kDefaultInterval);
  const double now = monotonicSeconds();
  if (!force && key == catalog_.lastRootsKey) {
    if (catalog_.lastStart != 0 && now - catalog_.lastStart < interval) return;
    if (catalog_.running && catalog_.runningGeneration == catalogGeneration_.load()) return;
  }
  catalog_.lastRootsKey = key;
  catalog_.lastStart = now;
  const int generation = ++catalogGeneration_;
  catalog_.runningGeneration = generation;
  catalog_.running = true;
  const bool governed = !empty;
  const size_t expectedFiles = catalogFileCount();
  if (!deps_.catalogListKeptDuringWalk) setCatalogFiles({});
  SerialQueue* queue = governed ? catalogRewalkQueue_.get() : catalogQueue_.get();
  queue->post([this, roots, key, generation, governed, expectedFiles] {
    walkCatalog(roots, key, generation, governed, expectedFiles);
  });
}

void FolderManager::walkCatalog(const std::vector<std::string>& roots, const std::string& rootsKeyText,
                                int generation, bool governed, size_t expectedFiles) {
  namespace d = catalog_walk_detail;
  const double startedAt = monotonicSeconds();
  const double startedWall = pm::time::now();
  const uint64_t serial = nextImageSerial();
  CatalogStore* store = deps_.catalogStore;
  const double revision = store ? store->listingRevision(d::kTypeCriterion) : 0;
  const Lister lister = deps_.makeLister ? deps_.makeLister() : Lister(pm::platform::makeDirectoryLister());
  Governor& gov = governor();
  FolderTimeTrust& trust = folderTimeTrust();

  std::vector<ImageFile> files;
  // A re-walk finds about as many files as the catalog holds: room for them at once, so that the
  // list is not grown (and held twice while it moves) step by step.
  files.reserve(expectedFiles);
  std::map<std::string, int32_t> counts;
  // The files already added, as positions in files hashed by their path keys: no second copy
  // of each key.
  const auto keyHash = [&files](uint32_t i) { return std::hash<std::string>()(files[i].key); };
  const auto keyEqual = [&files](uint32_t a, uint32_t b) { return files[a].key == files[b].key; };
  std::unordered_set<uint32_t, decltype(keyHash), decltype(keyEqual)> seenFiles(0, keyHash, keyEqual);
  // A file is checked against those already added only once a second copy has become
  // possible: until a folder comes round a second time (nested roots, a trusted folder relisted
  // for a new type criterion) or a file is added on its own (a file root, a root on an absent
  // volume), every file is new, since each folder's names are unique. Until then the walk keeps
  // no set of 100,000 keys.
  bool checkingFiles = false;
  std::unordered_set<std::string> foldersAdded;
  const auto checkFromNowOn = [&] {
    if (checkingFiles) return;
    checkingFiles = true;
    seenFiles.reserve(files.size());
    for (uint32_t i = 0; i < files.size(); ++i) seenFiles.insert(i);
  };
  const auto beginFolder = [&](const std::string& folder) {
    if (!foldersAdded.insert(pm::path::key(folder)).second) checkFromNowOn();
  };
  // Keeps the file just appended to files when its key is new; drops it otherwise.
  const auto keepIfNew = [&] {
    if (!checkingFiles || seenFiles.insert(uint32_t(files.size() - 1)).second) return true;
    files.pop_back();
    return false;
  };
  std::vector<SearchFileStub> stubs;
  stubs.reserve(d::kStubsPerBatch);
  int foldersSeen = 0, foldersRelisted = 0;
  size_t units = 0;
  double lastProgress = startedAt;
  bool holdsSlot = false;
  int gateCounter = 0;
  std::string root;
  std::vector<CatalogFolderListing> pending;
  std::optional<std::vector<CatalogFileRow>> allRows;

  const auto current = [&] { return catalogGeneration_.load() == generation; };
  const auto flushStubs = [&] {
    if (!stubs.empty() && deps_.searchHooks) deps_.searchHooks->discover(stubs, root);
    stubs.clear();
  };
  // The final result takes files itself (the walk has no more use for them).
  const auto publish = [&](bool final) {
    auto list = final ? std::make_shared<std::vector<ImageFile>>(std::move(files))
                      : std::make_shared<std::vector<ImageFile>>(files);
    if (final) {
      files.clear();
      seenFiles.clear();
      sortCatalogByName(*list);
    }
    auto countsCopy = std::make_shared<std::map<std::string, int32_t>>(counts);
    postMain([this, generation, final, list, countsCopy, roots, startedWall] {
      if (catalogGeneration_.load() != generation) return;
      if (!final && catalogFileCount() != 0) return;
      setCatalogFiles(std::move(*list));
      std::vector<CatalogType> types = buildCatalogTypes(*countsCopy, catalog_.types);
      const bool anyTicked =
          std::any_of(types.begin(), types.end(), [](const CatalogType& t) { return t.ticked; });
      setCatalogTypes(std::move(types), true);
      if (anyTicked) applyFiltersAsync();
      if (!final) return;
      if (deps_.searchHooks) {
        const std::shared_ptr<const std::vector<ImageFile>> published = catalogSnapshot();
        std::vector<SearchFileStub> all;
        all.reserve(published->size());
        for (const ImageFile& f : *published)
          all.push_back({f.path, std::string(), f.modificationTime, f.fileSize.value_or(0)});
        deps_.searchHooks->reconcile(all, roots);
      }
      replayRelistsAfterWalk(startedWall);
    });
  };
  const auto progress = [&] {
    const double now = monotonicSeconds();
    if (now - lastProgress <= d::kProgressSeconds) return;
    lastProgress = now;
    if (deps_.catalogPartialResults && catalogFileCount() == 0) publish(false);
    flushStubs();
  };
  const bool pauses = deps_.catalogWalkPauses;
  const auto pause = [&] {
    if (units < d::kUnitsPerPause) return;
    units = 0;
    if (pauses) d::sleepSeconds(d::kPauseSeconds);
    progress();
  };
  // Waits in slices so that a superseded walk stops promptly.
  const auto wait = [&](double seconds) {
    double left = std::max(seconds, 0.01);
    while (left > 0 && current()) {
      const double slice = std::min(left, 0.25);
      d::sleepSeconds(slice);
      left -= slice;
    }
  };
  const auto gate = [&]() -> bool {
    if (!governed) return true;
    ++gateCounter;
    if (holdsSlot && gateCounter < d::kListingsPerSlot) return true;
    if (holdsSlot) {
      gov.endBackgroundTask();
      holdsSlot = false;
    }
    gateCounter = 0;
    progress();
    for (;;) {
      if (!current()) return false;
      if (FolderManagerCacheHooks* hooks = deps_.cacheHooks) {
        if (const std::optional<double> p = hooks->backgroundPause()) {
          wait(std::min(*p, 5.0));
          continue;
        }
        if (!hooks->isCacheIdle()) {
          wait(1.0);
          continue;
        }
      }
      if (const std::optional<double> p = gov.backgroundPause()) {
        wait(std::min(*p, 2.0));
        continue;
      }
      if (gov.tryBeginBackgroundTask("catalog")) break;
      wait(0.5);
    }
    holdsSlot = true;
    // The courtesy breath after taking the slot is one of the walk's pauses: a walk someone
    // waits for (pmtool's) takes none, or a re-walk would be slower than the first index.
    if (pauses) d::sleepSeconds(0.02);
    return true;
  };
  const auto finish = [&] {
    if (holdsSlot) gov.endBackgroundTask();
    holdsSlot = false;
    postMain([this, generation] {
      if (catalog_.runningGeneration == generation) catalog_.running = false;
    });
  };
  const auto stopEarly = [&] {
    if (store && !pending.empty()) store->rewrite(pending, {});
    pending.clear();
    flushStubs();
    finish();
  };
  const auto add = [&](const std::string& dir, const CatalogFileEntry& f) {
    // A name that is no single component (only a damaged database holds one) may join into
    // another file's path.
    if (f.name.empty() || f.name == "." || f.name == ".." || f.name.find('/') != std::string::npos)
      checkFromNowOn();
    files.emplace_back(pm::path::join(dir, f.name), serial, f.modificationTime,
                       f.bytes > 0 ? std::optional<int64_t>(f.bytes) : std::nullopt, false, nullptr,
                       std::nullopt);
    if (!keepIfNew()) return;
    ++counts[f.bucket];
    if (!deps_.searchHooks) return; // nobody to hand stubs to
    stubs.push_back({files.back().path, root, f.modificationTime, f.bytes});
    if (stubs.size() >= d::kStubsPerBatch) flushStubs();
  };
  const auto readFocus = [&] {
    std::lock_guard<std::mutex> lock(catalog_.focusLock);
    return catalog_.focus;
  };

  for (const std::string& rootPath : roots) {
    const std::string r = pm::path::normalized(rootPath);
    if (pm::platform::isSecondaryVolumeUnavailable(r)) {
      // The volume is away: its files stay as last seen; nothing of it is relisted or dropped.
      if (!allRows) allRows = store ? store->loadAll() : std::vector<CatalogFileRow>{};
      checkFromNowOn();
      for (const CatalogFileRow& row : *allRows) {
        if (!pm::path::isInside(row.path, r, true)) continue;
        files.emplace_back(row.path, serial, row.modificationTime, std::nullopt, false, nullptr,
                           std::nullopt);
        if (!keepIfNew()) continue;
        ++counts[row.bucket];
      }
      continue;
    }
    if (pm::path::exists(r) && !pm::path::isDirectory(r)) {
      if (pm::filetypes::isSupportedFile(r)) {
        checkFromNowOn();
        files.emplace_back(r, serial, pm::path::modificationTime(r).value_or(pm::time::now()), std::nullopt,
                           false, nullptr, std::nullopt);
        if (keepIfNew()) ++counts[pm::filetypes::kindName(pm::path::extension(r))];
      }
      continue;
    }

    flushStubs();
    root = r;
    const CatalogSubtree tree = store ? store->loadSubtree(r) : CatalogSubtree{};
    std::unordered_set<std::string> visited;
    std::vector<std::string> stack{r};
    std::map<uint32_t, std::vector<std::pair<std::string, double>>> relistQueue;
    std::optional<std::string> focus = readFocus();
    const auto priority = [&](const std::string& p) {
      uint32_t value = static_cast<uint32_t>(std::count(p.begin(), p.end(), '/'));
      if (!(focus && pm::path::isInside(p, *focus, true))) value += d::kOutsideFocus;
      return value;
    };
    // A folder that exists but could not be read keeps its remembered subtree in the database.
    const auto keepSubtree = [&](const std::string& folder) {
      std::vector<std::string> todo = tree.childrenOf(folder);
      while (!todo.empty()) {
        const std::string sub = std::move(todo.back());
        todo.pop_back();
        if (!visited.insert(pm::path::key(sub)).second) continue;
        for (const std::string& c : tree.childrenOf(sub)) todo.push_back(c);
      }
    };

    while (!stack.empty() || !relistQueue.empty()) {
      ++units;
      if (!stack.empty()) {
        const std::string b = std::move(stack.back());
        stack.pop_back();
        pause();
        if (!current()) return stopEarly();
        const std::string bk = pm::path::key(b);
        if (!visited.insert(bk).second) continue;
        ++foldersSeen;
        const std::optional<double> m = pm::path::modificationTime(b);
        if (!m) {
          if (pm::path::exists(b))
            keepSubtree(b);
          else
            visited.erase(bk); // gone: its remembered listing is dropped at the end of the root
          continue;
        }
        const CatalogFolderListing* remembered = tree.folder(b);
        for (const std::string& c : tree.childrenOf(b)) stack.push_back(c);
        if (remembered && std::fabs(remembered->modificationTime - *m) < d::kTimeTolerance) {
          beginFolder(b);
          for (const CatalogFileEntry& f : remembered->files) add(b, f);
          if (revision > remembered->scannedAt) relistQueue[priority(b)].emplace_back(b, *m);
        } else {
          relistQueue[priority(b)].emplace_back(b, *m);
        }
        continue;
      }

      // The open folder may have changed since the queue was filled: re-rank it.
      if (std::optional<std::string> now = readFocus(); now != focus) {
        focus = std::move(now);
        std::map<uint32_t, std::vector<std::pair<std::string, double>>> reranked;
        for (auto& [p, entries] : relistQueue)
          for (auto& entry : entries) reranked[priority(entry.first)].push_back(std::move(entry));
        relistQueue = std::move(reranked);
      }
      auto first = relistQueue.begin();
      const auto [folder, m] = std::move(first->second.back());
      first->second.pop_back();
      if (first->second.empty()) relistQueue.erase(first);
      pause();
      if (!current()) return stopEarly();
      if (!gate()) return stopEarly();
      ++foldersRelisted;
      const double now = pm::time::now();
      std::optional<CatalogFolderContent> content = listFolderForCatalog(folder, lister);
      if (!content) {
        keepSubtree(folder);
        continue;
      }
      for (const std::string& sub : content->subfolders) stack.push_back(sub);
      beginFolder(folder);
      for (const CatalogFileEntry& f : content->files) add(folder, f);
      units += content->files.size();
      pending.push_back({folder, trustedFolderTime(trust, folder, m, now), std::move(content->files),
                         std::move(content->subfolders), 0});
      if (pending.size() >= d::kListingsPerWrite) {
        if (store) store->rewrite(pending, {});
        pending.clear();
      }
    }
    if (!current()) return stopEarly();
    std::vector<std::string> vanished;
    for (const auto& [key, listing] : tree.folders)
      if (!visited.count(key)) vanished.push_back(listing.path);
    if (store) store->rewrite(pending, vanished);
    pending.clear();
    flushStubs();
  }

  const size_t fileCount = files.size();
  publish(true);
  if (current()) {
    if (store) store->setRootsKey(rootsKeyText);
    const auto elapsed = static_cast<long long>(std::trunc(monotonicSeconds() - startedAt));
    log("Catalog: " + std::to_string(fileCount) + " file - " + std::to_string(foldersSeen) +
        " cartelle guardate, " + std::to_string(foldersRelisted) + " rielencate in " +
        std::to_string(elapsed) + " s" + (governed ? " (governato)" : " (primo indice)"));
    if (deps_.catalogReport) {
      CatalogReport report;
      report.files = fileCount;
      report.foldersSeen = foldersSeen;
      report.foldersRelisted = foldersRelisted;
      report.seconds = elapsed;
      report.governed = governed;
      deps_.catalogReport(report);
    }
  }
  finish();
}

} // namespace pm::model
