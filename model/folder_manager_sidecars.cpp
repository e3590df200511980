// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the open folder's sidecar facts (rating, label) and parsed XMP metadata current: the
// deferred sidecar reads of a scan, re-reads of photos whose sidecars changed, the background
// metadata fill after each scan, and re-parsing photos whose sidecars changed on disk.
//
// The reads run on the sidecar-facts, fill and utility queues with sidecar managers of their
// own; every result is applied on the UI thread and dropped once its generation is stale.
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/sidecar_facts_cache.h"
#include "xmp/sidecar_manager.h"

#include <cmath>

namespace pm::model {

namespace folder_sidecars_detail {

// Deferred sidecars are read in chunks of this many, so that the grid fills in steps.
constexpr size_t kFactsChunk = 4000;
// Refresh requests within this many seconds join one read.
constexpr double kRefreshDelay = 0.5;
// A fill of a folder with more photos lacking metadata than kFillCap reads only the first
// kFillShortList, bounding the work of one pass.
constexpr size_t kFillCap = 5000;
constexpr size_t kFillShortList = 600;
// A fill hands over what it read at most this often.
constexpr double kFillBatchSpacing = 0.5;

using FactsMap = std::unordered_map<std::string, std::optional<SidecarFacts>>;
using MetadataPtr = std::shared_ptr<const pm::xmp::XMPMetadata>;
using Batch = std::unordered_map<std::string, MetadataPtr>;

// Two absent facts are equal, and an absent one differs from a present one. The stamp is compared
// too, so facts with the same rating and label still differ when their stamps do, and the newer
// stamp gets stored.
bool sameFacts(const std::optional<SidecarFacts>& a, const std::optional<SidecarFacts>& b) {
  if (!a || !b) return !a && !b;
  return sameStamp(a->stamp, b->stamp) && a->present == b->present && a->rating == b->rating &&
         a->label == b->label;
}

// Cuts toward zero instead of rounding: 0.0129 s gives 12, not 13.
long long elapsedMs(double seconds) {
  return static_cast<long long>(std::trunc(seconds * 1000));
}

} // namespace folder_sidecars_detail

// --- sidecar facts

void FolderManager::sidecarsChanged(const std::vector<std::string>& photoPaths) {
  refreshSidecarFacts(photoPaths);
}

// Collects requests by path key, so a photo named twice is read once. The first request starts the
// delay and later ones join it without extending it: requests at 0, 0.2 and 0.4 s are read
// together at about 0.5 s.
void FolderManager::refreshSidecarFacts(const std::vector<std::string>& photoPaths) {
  for (const std::string& p : photoPaths) pendingRefresh_[pm::path::key(p)] = pm::path::normalized(p);
  if (refreshWork_.isPending()) return;
  delayTimer_->schedule(refreshWork_, folder_sidecars_detail::kRefreshDelay, [this] {
    std::vector<std::string> paths;
    paths.reserve(pendingRefresh_.size());
    for (auto& [key, path] : pendingRefresh_) paths.push_back(std::move(path));
    pendingRefresh_.clear();
    // The generation is taken when the delay ends, not when the request came in: a change during
    // the delay does not void the read, while one after this point does.
    readSidecarFacts(std::move(paths), folderGeneration_.load());
  });
}

// Finds the sidecars and gets their facts on the sidecar-facts queue, then hands the whole result
// to the UI thread in one piece. Only that last step touches the items.
void FolderManager::readSidecarFacts(std::vector<std::string> photoPaths, int generation) {
  // Copied here, on the calling thread, so that the queued work does not read the member.
  const std::function<SidecarBasic(const std::string&)> reader = sidecarBasicReader_;
  sidecarFactsQueue_->post([this, photoPaths = std::move(photoPaths), generation, reader] {
    using folder_sidecars_detail::FactsMap;
    auto results = std::make_shared<FactsMap>();
    auto owners = std::make_shared<std::unordered_map<std::string, std::string>>();
    pm::xmp::XMPSidecarManager manager;
    SidecarFactsCache& cache = SidecarFactsCache::shared();
    for (const std::string& path : photoPaths) {
      const std::string photoKey = pm::path::key(path);
      const std::optional<std::string> sidecar = manager.findSidecar(path);
      // The photo gets an empty entry instead of being left out: the UI step needs it to clear the
      // facts and the flag of a photo whose sidecar has disappeared.
      if (!sidecar) {
        (*results)[photoKey] = std::nullopt;
        continue;
      }
      (*owners)[pm::path::key(*sidecar)] = path;
      const SidecarFactsCache::Lookup found = cache.lookup(*sidecar);
      // Stays empty when the lookup says the sidecar is gone, which then counts the same as
      // finding no sidecar.
      std::optional<SidecarFacts> facts;
      if (found.state == SidecarFactsCache::LookupState::hit)
        facts = found.facts;
      else if (found.state == SidecarFactsCache::LookupState::miss)
        facts = cache.read(*sidecar, reader);
      (*results)[photoKey] = std::move(facts);
    }
    postMain([this, results, owners, generation] {
      if (generation != folderGeneration_.load()) return;
      for (const auto& [sidecarKey, photo] : *owners) sidecarMap_[sidecarKey] = photo;
      // A first comparison keeps unchanged photos away from updateItems. Keys for which
      // imageForPath finds no image stay in the list, which is why the callback below compares
      // again on the image it is given.
      std::vector<std::string> changed;
      for (const auto& [key, facts] : *results) {
        const ImageFile* image = imageForPath(key);
        if (!image || !folder_sidecars_detail::sameFacts(image->sidecarFacts, facts) ||
            image->hasSidecar != facts.has_value())
          changed.push_back(key);
      }
      if (changed.empty()) return;
      const bool any = updateItems(changed, [&](ImageFile& image) {
        const auto it = results->find(image.key);
        if (it == results->end()) return false;
        const std::optional<SidecarFacts>& facts = it->second;
        if (folder_sidecars_detail::sameFacts(image.sidecarFacts, facts) &&
            image.hasSidecar == facts.has_value())
          return false;
        // Facts and flag are set together, so after this path hasSidecar is true exactly when
        // facts are present.
        image.sidecarFacts = facts;
        image.hasSidecar = facts.has_value();
        return true;
      });
      if (any) {
        refilterIfFactsMatter();
        recountFiltersSoon();
      }
    });
  });
}

// Reads the sidecars that the scan put off, given as photo key to sidecar path. With nothing put
// off it only logs what the scan itself did, and logs nothing when no photo had a sidecar.
void FolderManager::resolveSidecarFacts(std::unordered_map<std::string, std::string> deferredReads,
                                        int generation, const std::string& folder,
                                        const ScanSidecars& sidecars) {
  if (deferredReads.empty()) {
    if (!sidecars.sidecarOwners.empty())
      log("FACTS " + pm::path::lastComponent(folder) + ": " + std::to_string(sidecars.sidecarOwners.size()) +
          " con sidecar - " + std::to_string(sidecars.cachedCount) + " dall'indice, " +
          std::to_string(sidecars.readCount) + " letti in " +
          std::to_string(folder_sidecars_detail::elapsedMs(sidecars.readSeconds)) + " ms");
    return;
  }
  // The map is flattened into a list so that the chunks below can be cut by position. The shared
  // pointer lets the queued task hold it without a copy.
  auto pairs = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  pairs->reserve(deferredReads.size());
  for (auto& [photoKey, sidecar] : deferredReads) pairs->emplace_back(photoKey, std::move(sidecar));
  const std::function<SidecarBasic(const std::string&)> reader = sidecarBasicReader_;

  sidecarFactsQueue_->post([this, pairs, generation, reader] {
    using folder_sidecars_detail::FactsMap;
    const size_t n = pairs->size();
    const std::atomic<int>* current = &folderGeneration_;
    // The loop tests the generation only between chunks; this test lets readMany stop inside one.
    const SidecarFactsCache::CancelTest cancel = [current, generation] {
      return current->load() != generation;
    };
    size_t b = 0;
    while (b < n && folderGeneration_.load() == generation) {
      // With 9000 sidecars the chunks are 0 to 4000, 4000 to 8000 and 8000 to 9000, and only the
      // third has last set.
      const size_t end = std::min(b + folder_sidecars_detail::kFactsChunk, n);
      std::vector<std::string> paths;
      paths.reserve(end - b);
      for (size_t i = b; i < end; ++i) paths.push_back((*pairs)[i].second);
      const std::unordered_map<std::string, SidecarFacts> read =
          SidecarFactsCache::shared().readMany(paths, reader, cancel);
      // A sidecar absent from the read result becomes an empty entry, which clears the photo's
      // facts. A read stopped by the cancel test can lack paths as well, but the generation test
      // on the UI thread drops that chunk before it clears anything.
      auto chunk = std::make_shared<FactsMap>();
      for (size_t i = b; i < end; ++i) {
        const auto it = read.find((*pairs)[i].second);
        (*chunk)[(*pairs)[i].first] =
            it == read.end() ? std::nullopt : std::optional<SidecarFacts>(it->second);
      }
      const bool last = end >= n;
      postMain([this, chunk, generation, last] {
        if (generation != folderGeneration_.load()) return;
        std::vector<std::string> keys;
        keys.reserve(chunk->size());
        for (const auto& entry : *chunk) keys.push_back(entry.first);
        const bool any = updateItems(keys, [&](ImageFile& image) {
          const auto it = chunk->find(image.key);
          if (it == chunk->end()) return false;
          const std::optional<SidecarFacts>& facts = it->second;
          // Equal facts are not enough when both are absent: the scan marked these photos as
          // having a sidecar without giving them facts, so an empty result must still get through
          // to clear the flag.
          if (folder_sidecars_detail::sameFacts(image.sidecarFacts, facts) && (facts || !image.hasSidecar))
            return false;
          if (facts) {
            image.sidecarFacts = facts; // hasSidecar was set by the scan
          } else {
            image.sidecarFacts.reset();
            image.hasSidecar = false;
          }
          return true;
        });
        if (any) refilterIfFactsMatter();
        // Earlier chunks only refilter; the counts are redone once, at the end, even if the last
        // chunk itself changed nothing.
        if (last) recountFilters(true);
      });
      b = end;
    }
  });
}

// --- metadata fill

std::vector<std::string> FolderManager::xmpFillPaths(const std::vector<BrowserItem>& items) {
  std::vector<std::string> paths;
  for (const BrowserItem& item : items) {
    const ImageFile* image = item.imageIf();
    if (!image || image->xmp) continue;
    // Past the cap the fill reads only the short list: the rest is not copied to be dropped.
    if (paths.size() == folder_sidecars_detail::kFillCap) {
      // Reached only when one more photo turns up after 5000: exactly 5000 photos lacking metadata
      // are all returned, 5001 give the first 600.
      paths.resize(folder_sidecars_detail::kFillShortList);
      break;
    }
    paths.push_back(image->path);
  }
  return paths;
}

void FolderManager::fillXMPMetadata(const std::vector<BrowserItem>& items, const std::string& folder) {
  fillXMPMetadataOf(xmpFillPaths(items), folder);
}

// Reads the photos one by one on the fill queue and passes what it found to applyXMPBatch in timed
// batches, closing with a final one. Starting a new fill makes the running one stop at its next
// photo.
void FolderManager::fillXMPMetadataOf(std::vector<std::string> paths, const std::string& folder) {
  // Raised before the test for an empty list, so a fill with nothing to read still ends the one in
  // progress.
  const int generation = ++fillGeneration_;
  if (paths.empty()) return;
  // For callers that bring their own list; one made by xmpFillPaths is already within the cap.
  if (paths.size() > folder_sidecars_detail::kFillCap) paths.resize(folder_sidecars_detail::kFillShortList);
  // Taken before the work is queued, because applyXMPBatch compares it with the time of the user's
  // own edits. Time spent waiting in the queue must not make an edit look older than the fill.
  const double startedAt = monotonicSeconds();

  xmpFillQueue_->post([this, paths = std::move(paths), generation, startedAt, folder] {
    using folder_sidecars_detail::Batch;
    pm::xmp::XMPSidecarManager manager;
    auto batch = std::make_shared<Batch>();
    int readCount = 0;
    int metadataCount = 0;
    double lastPost = monotonicSeconds();
    const auto post = [&](bool final) {
      // The filled batch is handed away and a fresh one started, so the queue thread does not
      // write to a map that the UI thread is reading. The counters are captured by value for the
      // same reason.
      std::shared_ptr<Batch> handed = std::move(batch);
      batch = std::make_shared<Batch>();
      postMain([this, handed, final, startedAt, generation, readCount, metadataCount, folder] {
        if (fillGeneration_.load() != generation) return;
        applyXMPBatch(*handed, final, startedAt);
        if (final)
          log("XMP " + pm::path::lastComponent(folder) + ": " + std::to_string(readCount) +
              " file letti in sottofondo in " +
              std::to_string(folder_sidecars_detail::elapsedMs(monotonicSeconds() - startedAt)) + " ms (" +
              std::to_string(metadataCount) + " con metadati)");
      });
    };
    for (const std::string& path : paths) {
      if (fillGeneration_.load() != generation) return;
      if (std::shared_ptr<const pm::xmp::XMPMetadata> metadata = manager.metadataFor(path)) {
        (*batch)[pm::path::key(path)] = std::move(metadata);
        ++metadataCount;
      }
      ++readCount;
      const double now = monotonicSeconds();
      // An empty batch is not posted and leaves lastPost alone, so after a long run of photos
      // without metadata the first one found goes out at once.
      if (!batch->empty() && now - lastPost > folder_sidecars_detail::kFillBatchSpacing) {
        lastPost = now;
        post(false);
      }
    }
    // Posted even when the batch is empty, since the final call is what starts the closing filter
    // pass and recount.
    if (fillGeneration_.load() == generation) post(true);
  });
}

void FolderManager::applyXMPBatch(
    const std::unordered_map<std::string, std::shared_ptr<const pm::xmp::XMPMetadata>>& batch, bool final,
    double startedAt) {
  // The overlay below replaces entries, so it works on a copy of the map. This copies the
  // pointers, not the metadata behind them.
  folder_sidecars_detail::Batch copy = batch;
  if (!ownEdits_.empty()) {
    for (auto& [key, metadata] : copy) {
      const auto edit = ownEdits_.find(key);
      if (edit == ownEdits_.end()) continue;
      // An edit noted at 10 s is dropped by a fill started at 12 s, and the metadata read stands.
      // One noted at 13 s is laid over what was read, since the read may have come before it;
      // equal times count as the later edit.
      if (startedAt > edit->second.notedAt) {
        ownEdits_.erase(edit); // the disk already carries the edit
      } else if (metadata) {
        // The metadata is const and may be shared, so the edit goes into a copy that then replaces
        // the pointer.
        pm::xmp::XMPMetadata changed = *metadata;
        edit->second.applyToMetadata(changed);
        metadata = std::make_shared<const pm::xmp::XMPMetadata>(std::move(changed));
      }
    }
  }
  if (copy.empty()) {
    if (final) {
      applyFiltersAsync();
      recountFilters(true);
    }
    return;
  }
  // A batch is a few hundred photos of a list that may hold thousands: they are found by key.
  ensureItemIndex();
  ensureImageIndex();
  for (const auto& [key, metadata] : copy) {
    // The item list and the image list hold separate copies of a photo, so both are written, each
    // through its own index. A position beyond the end of its list is skipped.
    if (const auto it = itemIndex_.find(key); it != itemIndex_.end() && it->second < items_.size())
      if (ImageFile* image = items_[it->second].imageIf()) image->xmp = metadata;
    if (const auto it = imageIndex_.find(key); it != imageIndex_.end() && it->second < images_.size())
      images_[it->second].xmp = metadata;
  }
  // A presented search result is the filter pass's source: its photos keep what was read.
  if (filterResult_)
    for (ImageFile& image : filterResult_->images)
      if (const auto it = copy.find(image.key); it != copy.end()) image.xmp = it->second;
  // Must come before the filter pass, which works on the shared copy of the items and would
  // otherwise miss the new metadata.
  itemsChanged();
  notify(kChangeImages | kChangeItems);
  if (final || sortOrder_.key == 4 || sortOrder_.key == 5 || grouping_ == 2 ||
      !filterState_->activeSelection().isEmpty())
    applyFiltersAsync();
  if (final) recountFilters(true);
}

// --- re-reading changed sidecars

void FolderManager::rereadXMPFromDisk(std::vector<std::string> photoPaths) {
  if (photoPaths.empty()) return;
  const int generation = folderGeneration_.load();
  utilityQueue_->post([this, photoPaths = std::move(photoPaths), generation] {
    struct Reread {
      std::shared_ptr<const pm::xmp::XMPMetadata> metadata;
      bool hasSidecar = false;
    };
    auto result = std::make_shared<std::unordered_map<std::string, Reread>>();
    pm::xmp::XMPSidecarManager manager;
    // A photo without metadata still gets an entry, with a null pointer, so that metadata shown
    // from a sidecar since removed is cleared below.
    for (const std::string& path : photoPaths)
      (*result)[pm::path::key(path)] = Reread{manager.metadataFor(path), manager.hasSidecar(path)};
    postMain([this, result, generation] {
      if (generation != folderGeneration_.load()) return;
      std::vector<std::string> keys;
      for (const auto& entry : *result)
        if (!ownEdits_.count(entry.first)) keys.push_back(entry.first); // own edits keep what they show
      if (keys.empty()) return;
      // Nothing is compared here: a photo found in the result takes both values and counts as
      // changed, so the refilter can run even when the disk held the same data.
      const bool any = updateItems(keys, [&](ImageFile& image) {
        const auto it = result->find(image.key);
        if (it == result->end()) return false;
        image.xmp = it->second.metadata;
        image.hasSidecar = it->second.hasSidecar;
        return true;
      });
      if (any) refilterIfFactsMatter();
    });
  });
}

} // namespace pm::model
