// SPDX-License-Identifier: GPL-3.0-or-later
// Small in-place updates of single photos (rating, label, preview-only state, folder counts,
// sidecar facts, alias names, playing time) that change only what differs and redraw once.
#include "browser/grid/grid_view.h"

#include "foundation/compat/ns_utilities.h"

namespace grid_updates_detail {

// Absent equals absent; present colours compare as floats, so a NaN component is always a change.
bool sameLabel(const std::optional<NVGcolor>& a, const std::optional<NVGcolor>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Presence is known to be equal here, so one test covers both, and the dereferences below never
  // meet an empty optional.
  if (!a) return true;
  return a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a;
}

} // namespace grid_updates_detail

// The pointers go straight into items_, so use them at once: a new list invalidates them. Several
// items may share a path, and all of them come back in list order.
std::vector<JWGridItem*> PMNanoGridView::itemsWithPath(const std::string& path) {
  std::vector<JWGridItem*> out;
  if (path.empty()) return out;
  // Built by the first lookup after installItems has marked the index invalid, so a run of updates
  // on one list pays for a single pass. Code that changes an item's path or position must clear
  // pathIndexValid too.
  if (!pathIndexValid) {
    pathIndex.clear();
    pathIndex.reserve(items_.size());
    // Items 0 and 3 with the same path give the entry {0, 3}. Folders are left out, so an update
    // by path cannot reach one.
    for (size_t i = 0; i < items_.size(); i++)
      if (!items_[i].isFolder && !items_[i].path.empty()) pathIndex[items_[i].path].push_back(int64_t(i));
    pathIndexValid = true;
  }
  auto it = pathIndex.find(path);
  if (it == pathIndex.end()) return out;
  for (int64_t i : it->second)
    if (i < int64_t(items_.size())) out.push_back(&items_[size_t(i)]);
  return out;
}

void PMNanoGridView::setRating_forURL(int64_t rating, const std::string& path) {
  if (path.empty()) return;
  if (!ns::isMainThread()) {
    // The posted call runs later, when the grid may be gone. The destructor resets aliveToken, so
    // an expired token means `this` must not be touched and the update is dropped.
    std::weak_ptr<int> alive = aliveToken;
    pmg::postMain([this, alive, rating, path] {
      if (!alive.expired()) static_cast<JWGridSurface*>(this)->setRating_forURL(rating, path);
    });
    return;
  }
  bool changed = false;
  for (JWGridItem* item : itemsWithPath(path))
    if (item->rating != rating) item->rating = rating, changed = true;
  if (changed) setNeedsDisplay();
}

void PMNanoGridView::setLabelColor_forURL(std::optional<NVGcolor> color, const std::string& path) {
  if (path.empty()) return;
  if (!ns::isMainThread()) {
    std::weak_ptr<int> alive = aliveToken;
    pmg::postMain([this, alive, color, path] {
      if (!alive.expired()) static_cast<JWGridSurface*>(this)->setLabelColor_forURL(color, path);
    });
    return;
  }
  bool changed = false;
  for (JWGridItem* item : itemsWithPath(path))
    if (!grid_updates_detail::sameLabel(item->labelColor, color)) item->labelColor = color, changed = true;
  if (changed) setNeedsDisplay();
}

void PMNanoGridView::applyPreviewOnlyByPath(const std::unordered_map<std::string, bool>& byPath) {
  if (byPath.empty()) return;
  if (!ns::isMainThread()) {
    std::weak_ptr<int> alive = aliveToken;
    pmg::postMain([this, alive, byPath] {
      if (!alive.expired()) static_cast<JWGridSurface*>(this)->applyPreviewOnlyByPath(byPath);
    });
    return;
  }
  bool changed = false;
  // One pass over the list with a map lookup per item, so the cost follows the list's length and
  // pathIndex is not needed. Items whose path is not in the map keep their state.
  for (JWGridItem& item : items_) {
    if (item.isFolder) continue;
    auto it = byPath.find(item.path);
    if (it == byPath.end()) continue;
    const bool v = it->second;
    // Both flags carry the same value, so a difference in either one rewrites the pair.
    if (item.previewOnly != v || item.onShadowedVolume != v) {
      item.previewOnly = item.onShadowedVolume = v;
      changed = true;
    }
  }
  if (changed) setNeedsDisplay();
}

void PMNanoGridView::setFolderItemCount_forURL(int64_t count, const std::string& id) {
  // Looked up by identifier, so at most one item changes; a count arriving after its folder left
  // the list finds -1 and is dropped.
  const int64_t i = indexOfURL(id);
  if (i < 0) return;
  JWGridItem& item = items_[size_t(i)];
  if (item.folderItemCount == count) return;
  item.folderItemCount = count;
  setNeedsDisplay();
}

void PMNanoGridView::setSidecarFacts_forURL(int64_t rating, uint64_t editKinds, bool hasSettings,
                                            std::optional<NVGcolor> labelColor, const std::string& id) {
  const int64_t i = indexOfURL(id);
  if (i < 0) return;
  JWGridItem& item = items_[size_t(i)];
  if (item.rating == rating && item.editKinds == editKinds && item.hasSettings == hasSettings &&
      grid_updates_detail::sameLabel(item.labelColor, labelColor))
    return;
  item.rating = rating;
  item.editKinds = editKinds;
  item.hasSettings = hasSettings;
  item.labelColor = labelColor;
  // Derived from the mask, so the two agree after an update: 0 gives false, 4 gives true.
  item.isEdited = editKinds != 0;
  setNeedsDisplay();
}

void PMNanoGridView::setAliasName_origin_forURL(const std::string& name, const std::string& origin,
                                                const std::string& id) {
  const int64_t i = indexOfURL(id);
  if (i < 0) return;
  JWGridItem& item = items_[size_t(i)];
  // isAlias is compared as well, so an item that already has this name and origin but is not yet
  // marked still gets the mark. url and path stay as they are, which keeps both indexes valid.
  if (item.isAlias && item.displayName == name && item.aliasOrigin == origin) return;
  item.isAlias = true;
  item.displayName = name;
  item.aliasOrigin = origin;
  setNeedsDisplay();
}

void PMNanoGridView::setMediaDuration_forURL(double seconds, const std::string& path) {
  // The negated comparison turns away NaN along with zero and negative durations; a stored NaN
  // would differ from itself and redraw on each call.
  if (path.empty() || !(seconds > 0)) return;
  bool changed = false;
  for (JWGridItem* item : itemsWithPath(path))
    if (item->mediaKind != 0 && item->duration != seconds) item->duration = seconds, changed = true;
  if (changed) setNeedsDisplay();
}
