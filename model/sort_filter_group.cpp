// SPDX-License-Identifier: GPL-3.0-or-later
// Sort orders, name sorting, grouping texts and the stand-ins of filters, grouping and catalog.
#include "model/sort_filter_group.h"

#include "foundation/path.h"
#include "model/work_queues.h"

#include <algorithm>
#include <mutex>

namespace pm::model {

std::string_view groupKeyName(int grouping) {
  switch (grouping) {
  case 1:
    return "folder";
  case 2:
    return "edited";
  case 3:
    return "dateReceived";
  default:
    return "none";
  }
}

int groupingFromText(const std::optional<std::string>& text) {
  if (!text) return 0;
  if (*text == "folder") return 1;
  if (*text == "edited") return 2;
  if (*text == "dateReceived") return 3;
  return 0;
}

std::string groupingText(int mode) {
  return std::string(groupKeyName(mode));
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

GroupedItems groupItems(std::vector<BrowserItem> sortedItems, int grouping, const std::optional<std::string>&,
                        const std::function<bool()>&, const GroupingHooks&) {
  if (grouping != 0 && !sortedItems.empty()) logStandIn("pm::model::groupItems", groupKeyName(grouping));
  GroupedItems out;
  out.items = std::move(sortedItems);
  return out;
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
