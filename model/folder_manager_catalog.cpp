// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog's state in the folder model: the shared catalog list and its revision, the file
// types with their counts and ticks, the hand-off of the ticked types' files to the grid, the
// focus that steers walks, switching the catalog on and off, and the name order of the list.
#include "foundation/json.h"
#include "foundation/path.h"
#include "model/folder_manager.h"

#include <algorithm>
#include <cstring>

namespace pm::model {

namespace catalog_state_detail {

// Byte-wise comparison of two names (a prefix sorts first).
bool nameLess(std::string_view a, std::string_view b) {
  return a < b; // std::string_view compares with char_traits<char>::compare, i.e. memcmp: unsigned bytes
}

std::string_view lastName(const std::string& path) {
  std::string_view view = path;
  while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
  const size_t slash = view.rfind('/');
  return slash == std::string_view::npos ? view : view.substr(slash + 1);
}

} // namespace catalog_state_detail

void FolderManager::setCatalogFiles(std::vector<ImageFile> files) {
  auto list = std::make_shared<const std::vector<ImageFile>>(std::move(files));
  std::lock_guard<std::mutex> lock(catalog_.lock);
  catalog_.list = std::move(list);
  ++catalog_.revision;
}

std::shared_ptr<const std::vector<ImageFile>> FolderManager::catalogSnapshot(uint32_t* revision) const {
  std::lock_guard<std::mutex> lock(catalog_.lock);
  if (revision) *revision = catalog_.revision;
  return catalog_.list;
}

size_t FolderManager::catalogFileCount() const {
  std::lock_guard<std::mutex> lock(catalog_.lock);
  return catalog_.list->size();
}

bool FolderManager::isCatalogActive() const {
  return std::any_of(catalog_.types.begin(), catalog_.types.end(),
                     [](const CatalogType& t) { return t.ticked; });
}

std::vector<CatalogType> FolderManager::buildCatalogTypes(const std::map<std::string, int32_t>& counts,
                                                          const std::vector<CatalogType>& previousTypes) {
  std::vector<CatalogType> types;
  types.reserve(counts.size());
  for (const auto& entry : counts) {
    const std::string& bucket = entry.first;
    CatalogType type{bucket, entry.second, false, std::nullopt};
    const auto it = std::find_if(previousTypes.begin(), previousTypes.end(),
                                 [&](const CatalogType& p) { return p.bucket == bucket; });
    if (it != previousTypes.end()) type.ticked = it->ticked;
    types.push_back(std::move(type));
  }
  return types;
}

void FolderManager::setCatalogTypes(std::vector<CatalogType> types, bool quiet) {
  const bool wasActive = isCatalogActive();
  catalog_.types = std::move(types);
  notify(kChangeCatalogTypes);
  const bool active = isCatalogActive();
  if (active != wasActive) catalogActivationChanged(active);
  if (!quiet) {
    catalogTickedAt_ = monotonicSeconds();
    applyFiltersAsync();
  }
}

void FolderManager::applyCatalogTypeDeltas(const std::map<std::string, int32_t>& deltas) {
  if (std::none_of(deltas.begin(), deltas.end(), [](const auto& d) { return d.second != 0; })) return;
  std::map<std::string, CatalogType> byBucket;
  for (const CatalogType& t : catalog_.types) byBucket.emplace(t.bucket, t);
  for (const auto& [bucket, delta] : deltas) {
    if (delta == 0) continue;
    auto it = byBucket.try_emplace(bucket, CatalogType{bucket, 0, false, std::nullopt}).first;
    it->second.count = std::max<int64_t>(0, int64_t{it->second.count} + delta);
  }
  std::vector<CatalogType> types;
  for (auto& [bucket, type] : byBucket)
    if (type.count > 0 || type.ticked) types.push_back(std::move(type));
  setCatalogTypes(std::move(types), true);
}

void FolderManager::setCatalogTypeTicked(const std::string& bucket, bool ticked) {
  std::vector<CatalogType> copy = catalog_.types;
  bool changed = false;
  for (CatalogType& t : copy) {
    if (t.bucket != bucket || t.ticked == ticked) continue;
    t.ticked = ticked;
    changed = true;
  }
  if (changed) setCatalogTypes(std::move(copy), false);
}

void FolderManager::untickAllCatalogTypes() {
  if (!isCatalogActive()) return;
  std::vector<CatalogType> copy = catalog_.types;
  for (CatalogType& t : copy) t.ticked = false;
  setCatalogTypes(std::move(copy), false);
}

bool FolderManager::showCatalogItems(std::vector<ImageFile> items, const std::string& gridKey) {
  if (!isCatalogActive() || filterResult_) return false;
  const std::vector<BrowserItem>& grid = *displayedItems_;
  if (catalog_.gridKey == gridKey && grid.size() == items.size() &&
      (items.empty() || (grid.front().key() == items.front().key && grid.back().key() == items.back().key)))
    return false;
  catalog_.gridKey = gridKey;
  return true;
}

void FolderManager::setCatalogFocus(const std::optional<std::string>& folder) {
  std::lock_guard<std::mutex> lock(catalog_.focusLock);
  if (folder)
    catalog_.focus = pm::path::normalized(*folder);
  else
    catalog_.focus.reset();
}

void FolderManager::catalogActivationChanged(bool active) {
  if (active) {
    postMain([this] { rebuildCatalog(false, 60); });
    catalog_.preCatalogSelection = selection_->selectedImage();
    return;
  }
  const std::optional<std::string> preCatalog = std::move(catalog_.preCatalogSelection);
  catalog_.preCatalogSelection.reset();
  if (!catalog_.gridKey) return;
  catalog_.gridKey.reset();
  if (filterResult_) return; // search results keep the grid and the selection
  // The open folder's own items come back; the selection stays on a photo it holds.
  setItems(items_);
  setImages(imagesOf(items_));
  std::vector<std::string> hold;
  for (const std::optional<std::string>& candidate : {selection_->selectedImage(), preCatalog}) {
    if (!candidate) continue;
    if (const ImageFile* image = imageForPath(pm::path::key(*candidate)))
      if (std::find(hold.begin(), hold.end(), image->path) == hold.end()) hold.push_back(image->path);
  }
  if (!hold.empty()) holdSelectionUntilNextList(std::move(hold), "Catalog spento", true);
  noteRefresh();
}

void FolderManager::holdSelectionUntilNextList(std::vector<std::string> paths, const std::string& reason,
                                               bool selectNow) {
  std::vector<std::optional<std::string>> candidates(paths.begin(), paths.end());
  planSelectionKeep(candidates, reason, selectNow ? 1 : 0);
  catalog_.listHold = CatalogListHold{std::move(paths), reason, selectNow};
}

void FolderManager::sortCatalogByName(std::vector<ImageFile>& list) {
  if (list.size() < 2) return;
  // Each name is found once, and small (name, position) entries are sorted rather than the
  // records; the position keeps equal names in list order, as a stable sort would. An entry
  // carries its name's first sixteen bytes as two big-endian numbers (a short name padded with
  // zeros), so most comparisons settle without reaching the name's text in the record: a
  // camera's names share their first eight bytes by the hundred ("IMG_0012"), and most fit in
  // sixteen. Where the heads differ they order as the names' bytes do, and equal heads fall back
  // on the text.
  struct Entry {
    uint64_t head[2];
    std::string_view name;
    uint32_t position;
  };
  std::vector<Entry> order;
  order.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view name = catalog_state_detail::lastName(list[i].path);
    uint64_t head[2] = {0, 0};
    for (size_t b = 0; b < 16; ++b)
      head[b / 8] = head[b / 8] << 8 | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
    order.push_back({{head[0], head[1]}, name, uint32_t(i)});
  }
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (a.name != b.name) return catalog_state_detail::nameLess(a.name, b.name);
    return a.position < b.position;
  });
  // The records move into place by following the permutation's cycles: no second list.
  std::vector<uint32_t> from(list.size());
  for (size_t i = 0; i < order.size(); ++i) from[i] = order[i].position;
  order.clear();
  order.shrink_to_fit();
  for (size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    ImageFile held = std::move(list[start]);
    size_t at = start;
    while (from[at] != start) {
      const size_t next = from[at];
      list[at] = std::move(list[next]);
      from[at] = uint32_t(at);
      at = next;
    }
    list[at] = std::move(held);
    from[at] = uint32_t(at);
  }
}

size_t FolderManager::catalogNameIndex(const std::string& name, const std::vector<ImageFile>& list) {
  size_t low = 0, high = list.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (catalog_state_detail::nameLess(catalog_state_detail::lastName(list[mid].path), name))
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

std::string FolderManager::rootsKey(const std::vector<std::string>& roots) {
  vxjson::JsonValue array = vxjson::JsonValue::array();
  for (const std::string& r : roots) array.push(vxjson::JsonValue::fromString(pm::path::normalized(r)));
  return vxjson::serialize(array);
}

Governor& FolderManager::governor() const {
  return deps_.governor ? *deps_.governor : standInGovernor();
}

FolderTimeTrust& FolderManager::folderTimeTrust() const {
  return deps_.folderTimeTrust ? *deps_.folderTimeTrust : standInFolderTimeTrust();
}

} // namespace pm::model
