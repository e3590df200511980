// SPDX-License-Identifier: GPL-3.0-or-later
// Sort orders, name sorting, grouping texts and the stand-ins of filters, grouping and catalog.
#include "model/sort_filter_group.h"

#include "foundation/path.h"
#include "model/work_queues.h"

#include <algorithm>
#include <mutex>

namespace pm::model {

namespace sort_filter_detail {

std::string asciiFolded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace sort_filter_detail

std::string_view sortKeyName(int key) {
  switch (key) {
  case 1:
    return "captureDate";
  case 2:
    return "dateModified";
  case 3:
    return "fileSize";
  case 4:
    return "rating";
  case 5:
    return "colorLabel";
  case 6:
    return "fileType";
  default:
    return "name";
  }
}

GridSortPreference::GridSortPreference(PrefsStore* prefs) : prefs_(prefs) {}

GridSortOrder GridSortPreference::order() const {
  return GridSortOrder{key, ascending, foldersFirst};
}

void GridSortPreference::selectKey(int32_t sortKey) {
  if (sortKey < 0 || sortKey > 6) sortKey = 0;
  if (sortKey == key) return;
  key = sortKey;
  // A newly chosen key starts in its own direction: names and kinds ascending, the rest descending.
  ascending = (sortKey == 0 || sortKey == 6);
  if (onChange) onChange(order());
}

void GridSortPreference::setAscending(bool on) {
  if (on == ascending) return;
  ascending = on;
  if (onChange) onChange(order());
}

void GridSortPreference::setFoldersFirst(bool on) {
  if (on == foldersFirst) return;
  foldersFirst = on;
  if (onChange) onChange(order());
}

std::optional<double> SortMetadataSource::captureDate(const std::string&) {
  return std::nullopt;
}

SortMetadataSource* defaultSortMetadataSource() {
  static SortMetadataSource* const source = new SortMetadataSource();
  return source;
}

std::vector<BrowserItem> sortItems(std::vector<BrowserItem> items, const GridSortOrder& order,
                                   SortMetadataSource*) {
  if (order.key != 0) logStandIn("pm::model::sortItems", sortKeyName(order.key));
  struct Keyed {
    bool folder;
    std::string folded;
    const std::string* name;
    size_t index;
  };
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const BrowserItem& item : items) names.push_back(item.fileName());
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    keyed.push_back(Keyed{items[i].isFolder(), sort_filter_detail::asciiFolded(names[i]), &names[i], i});
  const bool ascending = order.ascending;
  const bool foldersFirst = order.foldersFirst;
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (foldersFirst && a.folder != b.folder) return a.folder;
    int c = a.folded.compare(b.folded);
    if (c == 0) c = a.name->compare(*b.name);
    return ascending ? c < 0 : c > 0;
  });
  std::vector<BrowserItem> out;
  out.reserve(items.size());
  for (const Keyed& k : keyed) out.push_back(std::move(items[k.index]));
  return out;
}

std::vector<BrowserItem> filterItems(std::vector<BrowserItem> items, const FilterSelection& selection,
                                     const FilterFactsContext&, const std::function<bool()>&) {
  if (!selection.isEmpty()) logStandIn("pm::model::filterItems");
  return items;
}

FilterState::FilterState(PrefsStore* prefs, Poster postFilterCount, Poster postMain)
    : prefs_(prefs), postFilterCount_(std::move(postFilterCount)), postMain_(std::move(postMain)) {}

void FilterState::updateFilters(const std::vector<BrowserItem>& items, bool, const FilterFactsContext&) {
  logStandIn("pm::model::FilterState::updateFilters", std::to_string(items.size()));
}
void FilterState::clearAll() {
  logStandIn("pm::model::FilterState::clearAll");
}
void FilterState::resetFacets() {
  logStandIn("pm::model::FilterState::resetFacets");
  if (onChange) onChange();
}
void FilterState::resetRows() {
  logStandIn("pm::model::FilterState::resetRows");
}

struct GridSortWarmer::Shared {
  std::mutex mutex;
  uint64_t generation = 0;
  std::vector<std::string> lastPaths;
};

GridSortWarmer::GridSortWarmer(SortMetadataSource* source, Poster poster)
    : source_(source), poster_(std::move(poster)), shared_(std::make_shared<Shared>()) {}

GridSortWarmer::~GridSortWarmer() {
  cancel();
}

void GridSortWarmer::request(std::vector<std::string> paths, std::function<void()> completion) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    generation = ++shared_->generation;
    if (paths.empty()) return;
    shared_->lastPaths = paths;
  }
  logStandIn("pm::model::GridSortWarmer::request", std::to_string(paths.size()));
  if (!completion) return;
  // Nothing is read yet: the completion follows at once unless a later request or cancel came.
  std::weak_ptr<Shared> weak = shared_;
  postVia(poster_, [weak, generation, done = std::move(completion)] {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->generation != generation) return;
    }
    done();
  });
}

void GridSortWarmer::cancel() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  ++shared_->generation;
}

std::vector<std::string> GridSortWarmer::lastRequestedPaths() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->lastPaths;
}

std::vector<ImageFile> imagesOf(const std::vector<BrowserItem>& items) {
  return FolderScan::imageFilesOf(items);
}

std::unordered_set<std::string> crossingAncestors(const std::string& folder,
                                                  const std::function<bool(const std::string&)>& allowed) {
  std::unordered_set<std::string> keys;
  if (!allowed) return keys;
  std::string current = pm::path::normalized(folder);
  while (!pm::path::isVolumeRoot(current)) {
    const std::string parent = pm::path::normalized(pm::path::parent(current));
    if (parent.empty() || pm::path::samePath(parent, current) || pm::path::isVolumeRoot(parent) ||
        !allowed(parent))
      break;
    keys.insert(pm::path::key(parent));
    current = parent;
  }
  return keys;
}

std::unordered_set<std::string> viewerAncestorWalk(const std::string& folder,
                                                   const std::function<bool(const std::string&)>& allowed) {
  return crossingAncestors(folder, allowed);
}

std::optional<std::string> rerootPath(const std::string& pathIn, const std::string& oldRootIn,
                                      const std::string& newRootIn) {
  const std::string path = pm::path::normalized(pathIn);
  const std::string oldRoot = pm::path::normalized(oldRootIn);
  const std::string newRoot = pm::path::normalized(newRootIn);
  if (pm::path::samePath(path, oldRoot)) return newRoot;
  if (!pm::path::isInside(path, oldRoot, false)) return std::nullopt;
  std::string rest = path.substr(oldRoot.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  return pm::path::join(newRoot, rest);
}

std::optional<std::string> viewerCrossingTarget(const ViewerCrossingInput& input) {
  if (!input.continueToNextFolder || input.showSubfolders || !input.volumeOnline || !input.folder)
    return std::nullopt;
  if (!pm::path::isDirectory(*input.folder)) return std::nullopt;
  return pm::path::normalized(*input.folder);
}

void offerToViewerCrossing(const std::string& folder, const std::vector<ImageFile>&, double,
                           SelectionMemory&) {
  logStandIn("pm::model::offerToViewerCrossing", folder);
}

} // namespace pm::model
