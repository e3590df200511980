// SPDX-License-Identifier: GPL-3.0-or-later
// The filter pass that decides what the grid displays (debounced on the delay timer, run on the
// filter queue, abandoned as soon as a newer pass starts), and the warming of sort metadata
// that a capture-date or size sort needs.
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/grid_item_index.h"

#include <cmath>

namespace pm::model {

namespace folder_filter_detail {

// Requests within this many seconds of each other give one pass.
constexpr double kFilterDelay = 0.15;
constexpr double kRecountDelay = 0.4;
// A plain refilter is logged only when it took longer than this many milliseconds.
constexpr double kSlowPassMs = 50;
// Warming more than kWarmLimit photos would hold the sort back for long: only the first
// kWarmFirst are warmed then.
constexpr size_t kWarmLimit = 5000;
constexpr size_t kWarmFirst = 600;

struct FilterOutcome {
  int pass = 0;
  int generation = 0;
  double tickedAt = 0;
  std::optional<std::string> catalogKey;
  std::shared_ptr<std::vector<ImageFile>> catalogImages;
  std::shared_ptr<GroupedItems> grouped; // its sections; the items moved to list
  std::shared_ptr<const std::vector<BrowserItem>> list;
  std::shared_ptr<const GridItemIndex> gridIndex; // the grid's index of list, built with it
  double startedAt = 0;
  size_t count = 0;
  // The list shown when the pass started, its revision, and whether the pass made it again item
  // for item: then installing it would only relist the grid for nothing.
  std::shared_ptr<const std::vector<BrowserItem>> shown;
  int64_t shownRevision = 0;
  bool sameAsShown = false;
};

} // namespace folder_filter_detail

void FolderManager::applyFiltersAsync() {
  setFiltering(true);
  delayTimer_->schedule(filterWork_, folder_filter_detail::kFilterDelay, [this] { runFilterPass(); });
}

void FolderManager::refilterIfFactsMatter() {
  if (sortOrder_.key == 4 || sortOrder_.key == 5 || !filterState_->activeSelection().isEmpty())
    applyFiltersAsync();
}

void FolderManager::recountFilters(bool keep) {
  filterState_->updateFiltersShared(sharedItems(), keep, filterFactsContext());
}

void FolderManager::recountFilters(bool keep, std::shared_ptr<const std::vector<BrowserItem>> items) {
  filterState_->updateFiltersShared(std::move(items), keep, filterFactsContext());
}

void FolderManager::recountFiltersSoon() {
  delayTimer_->schedule(recountWork_, folder_filter_detail::kRecountDelay, [this] {
    if (items_.empty()) return;
    filterState_->updateFiltersShared(sharedItems(), true, filterFactsContext());
    applyFiltersAsync();
  });
}

void FolderManager::scheduleRefilterAfterCounts() {
  delayTimer_->schedule(refilterWork_, folder_filter_detail::kFilterDelay, [this] {
    if (filterState_->countsPending)
      scheduleRefilterAfterCounts();
    else
      applyFiltersAsync();
  });
}

std::shared_ptr<const FolderManager::FilterBase> FolderManager::makeFilterBase() const {
  auto base = std::make_shared<FilterBase>();
  if (filterResult_) {
    base->searchResult = filterResult_->images;
    base->keepOrder = filterResult_->keepOrder;
  }
  for (const CatalogType& type : catalog_.types)
    if (type.ticked) base->tickedKinds.insert(type.bucket);
  if (!base->tickedKinds.empty()) base->catalog = catalogSnapshot();
  base->items = sharedItems();
  return base;
}

std::vector<BrowserItem> FolderManager::filterCandidates(const FilterBase& base) {
  std::vector<BrowserItem> candidates;
  if (base.searchResult) {
    candidates.reserve(base.searchResult->size());
    for (const ImageFile& f : *base.searchResult) candidates.emplace_back(f);
  } else if (!base.tickedKinds.empty()) {
    if (base.catalog)
      for (const ImageFile& f : *base.catalog)
        if (base.tickedKinds.count(std::string(pm::filetypes::kindName(pm::path::extension(f.path)))))
          candidates.emplace_back(f);
  } else if (base.items) {
    candidates = *base.items;
  }
  return candidates;
}

void FolderManager::runFilterPass() {
  using folder_filter_detail::FilterOutcome;
  std::shared_ptr<const FilterBase> base = makeFilterBase();
  if (filterState_->countsPending) scheduleRefilterAfterCounts();
  FilterSelection selection = filterState_->activeSelection();
  const GridSortOrder order = sortOrder_;
  const int grouping = grouping_;
  const std::optional<std::string> folder = currentFolder_;
  const int generation = folderGeneration_.load();
  const double tickedAt = catalogTickedAt_;
  std::optional<std::string> catalogKey;
  if (!base->searchResult && !base->tickedKinds.empty()) {
    uint32_t revision = 0;
    catalogSnapshot(&revision);
    std::string kinds;
    for (const std::string& k : base->tickedKinds) kinds += (kinds.empty() ? "" : ",") + k;
    catalogKey = std::to_string(revision) + "|" + std::string(sortKeyName(order.key)) + "|" +
                 (order.ascending ? "true" : "false") + "|" +
                 std::string(groupKeyName(static_cast<GridGrouping>(grouping))) + "|" + kinds;
  }
  const int pass = ++filterGeneration_;
  FilterFactsContext facts = filterFactsContext();
  GroupingHooks hooks{deps_.isEdited, deps_.dateReceived, deps_.dayTitle};
  ImageEXIFMetadataCache* source = sortMetadataSource();
  const double startedAt = monotonicSeconds();
  const std::atomic<int>* counter = &filterGeneration_;
  // A published list is never changed in place while it is shared, so this one can be compared
  // with the pass's result on the filter queue.
  std::shared_ptr<const std::vector<BrowserItem>> shown = displayedItems_;
  const int64_t shownRevision = displayedRevision_;

  filterQueue_->post([this, base, selection, order, grouping, folder, generation, tickedAt, catalogKey, pass,
                      facts, hooks, source, startedAt, counter, shown, shownRevision] {
    const std::function<bool()> isStale = [counter, pass] { return counter->load() != pass; };
    const std::function<bool()> isCurrent = [counter, pass] { return counter->load() == pass; };
    if (isStale()) return;
    std::vector<BrowserItem> candidates = filterCandidates(*base);
    if (isStale()) return;
    std::vector<BrowserItem> filtered =
        selection.isEmpty() ? candidates : filterItems(candidates, selection, facts, isCurrent);
    if (isStale()) return;
    std::vector<BrowserItem> sorted =
        base->keepOrder ? std::move(filtered) : sortItems(std::move(filtered), order, source);
    if (isStale()) return;
    const size_t count = sorted.size();
    auto grouped = std::make_shared<GroupedItems>(
        groupItems(std::move(sorted), static_cast<GridGrouping>(grouping), folder, isCurrent, hooks));
    std::shared_ptr<std::vector<ImageFile>> catalogImages;
    if (catalogKey) {
      if (selection.isEmpty()) {
        catalogImages = std::make_shared<std::vector<ImageFile>>(imagesOf(grouped->items));
      } else {
        std::vector<BrowserItem> all = base->keepOrder ? candidates : sortItems(candidates, order, source);
        catalogImages = std::make_shared<std::vector<ImageFile>>(imagesOf(
            groupItems(std::move(all), static_cast<GridGrouping>(grouping), folder, isCurrent, hooks).items));
      }
    }
    if (isStale()) return;
    // The list is published as it is: the grid's index of it is built here, off the UI thread.
    auto list = std::make_shared<const std::vector<BrowserItem>>(std::move(grouped->items));
    auto gridIndex = std::make_shared<const GridItemIndex>(buildGridItemIndex(*list));
    const bool sameAsShown = shown && sameItems(*shown, *list);
    if (isStale()) return;
    FilterOutcome outcome{pass,      generation, tickedAt, catalogKey,       catalogImages, grouped,    list,
                          gridIndex, startedAt,  count,    std::move(shown), shownRevision, sameAsShown};
    postMain([this, outcome]() mutable {
      // The lists this may hold last (the one shown at the start, replaced since; the result when
      // it was not installed) are freed off the UI thread.
      struct Release {
        FilterOutcome& outcome;
        ~Release() {
          releaseInBackground(std::move(outcome.shown));
          releaseInBackground(std::move(outcome.list));
          releaseInBackground(std::move(outcome.gridIndex));
          releaseInBackground(std::move(outcome.grouped));
        }
      } release{outcome};
      if (filterGeneration_.load() != outcome.pass) return;
      if (folderGeneration_.load() != outcome.generation) {
        setFiltering(false);
        return;
      }
      // Catalog items go to the grid only while the catalog shows them and they changed.
      const bool install = !(outcome.catalogImages && outcome.catalogKey) ||
                           showCatalogItems(*outcome.catalogImages, *outcome.catalogKey);
      // A planned selection is carried into the new list before the grid gets it.
      pendingKeep_.applyToList(outcome.pass, *outcome.list, wallSeconds(), *selection_);
      if (install) {
        // The same items and sections as shown keep the shown list; the notice still goes out,
        // in its place, for those that wait for the pass.
        const bool unchanged = outcome.sameAsShown && displayedItems_ == outcome.shown &&
                               displayedRevision_ == outcome.shownRevision &&
                               sections_ == outcome.grouped->sections;
        if (unchanged) {
          if (!displayedGridIndex_) displayedGridIndex_ = outcome.gridIndex;
          notify(kChangeDisplayedItems);
        } else {
          setDisplayedListAndSections(outcome.list, outcome.gridIndex, outcome.grouped->sections);
        }
      }
      setFiltering(false);
      catalogTickedAt_ = 0;
      const double now = monotonicSeconds();
      lastFilterPassAt_ = now;
      if (outcome.tickedAt > 0) {
        log("Catalog: spunta -> griglia in " +
            std::to_string(static_cast<long long>(std::trunc((now - outcome.tickedAt) * 1000))) + " ms - " +
            std::to_string(outcome.count) + " voci");
      } else {
        const double elapsed = (now - outcome.startedAt) * 1000;
        if (elapsed > folder_filter_detail::kSlowPassMs)
          log("griglia ricalcolata in " + std::to_string(static_cast<long long>(std::trunc(elapsed))) +
              " ms - " + std::to_string(outcome.count) + " voci");
      }
    });
  });
}

void FolderManager::warmSortMetadataIfNeeded() {
  if (sortOrder_.key != 1 && sortOrder_.key != 3) return;
  std::shared_ptr<const FilterBase> base = makeFilterBase();
  const bool sizeSort = sortOrder_.key == 3;
  filterQueue_->post([this, base, sizeSort] {
    std::vector<std::string> paths;
    for (const BrowserItem& item : filterCandidates(*base)) {
      const ImageFile* f = item.imageIf();
      if (!f || (sizeSort && f->fileSize)) continue;
      paths.push_back(f->path);
    }
    if (paths.size() > folder_filter_detail::kWarmLimit) paths.resize(folder_filter_detail::kWarmFirst);
    if (paths.empty()) return;
    postMain([this, paths = std::move(paths)]() mutable {
      std::weak_ptr<int> alive = aliveToken_;
      auto warmed = std::make_shared<const std::vector<std::string>>(paths);
      carryCaptureDates(*warmed); // the records read before
      sortWarmer_->request(std::move(paths), [this, alive, warmed] {
        if (alive.expired()) return;
        carryCaptureDates(*warmed);
        setFiltering(true);
        delayTimer_->schedule(filterWork_, folder_filter_detail::kFilterDelay, [this] { runFilterPass(); });
      });
    });
  });
}

} // namespace pm::model
