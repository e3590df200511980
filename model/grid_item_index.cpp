// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's item index, its selection state and the command targets.
#include "model/grid_item_index.h"

#include "foundation/path.h"
#include "model/selection_memory.h"

#include <algorithm>

namespace pm::model {

namespace grid_item_index_detail {

// Indexes the grid's cells, keeps the current cell and multi-selection valid against the list, and
// translates between cells and the selection memory. buildGridItemIndex fills the entries first,
// then three tables of positions into them; the tables hold no texts, so each look-up compares
// against the entries. setItems swaps the index in and drops identifiers it lacks;
// reconcileAfterUpdate must come after it, because it looks up the reveal request or the memory's
// photo or folder in that index. The functions at the end carry cells back into the memory and
// choose command targets, matching paths by key.
bool keyAmong(const std::vector<std::string>& paths, const std::string& key) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& p) { return pm::path::key(p) == key; });
}

} // namespace grid_item_index_detail

namespace grid_item_index_detail {

// Returns a reference because build keeps a string_view of the result; a returned copy would be
// gone before the view is used.
const std::string& entryId(const GridItemEntry& e) {
  return e.id;
}
const std::string& entryKey(const GridItemEntry& e) {
  return e.key;
}

} // namespace grid_item_index_detail

// Both passes ask `use`, so it must answer the same each time. Positions are 32-bit.
template <class Use, class Text>
void GridItemIndex::PositionTable::build(const std::vector<GridItemEntry>& entries, Use use, Text text) {
  size_t wanted = 0;
  for (const GridItemEntry& e : entries) wanted += use(e) ? 1 : 0;
  slots_.clear();
  mask_ = 0;
  // find tests for empty slots_ first, since masking with 0 would still read slot 0.
  if (wanted == 0) return;
  // A power of two lets `& mask_` stand for the remainder. 20 entries need 40 slots, so 16 grows
  // to 64 and the mask is 63; 8 entries stay at 16.
  size_t capacity = 16;
  while (capacity < wanted * 2) capacity *= 2; // at most half full
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  const std::hash<std::string_view> hash;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!use(entries[i])) continue;
    const std::string_view key = text(entries[i]);
    // Linear probing, wrapping from the last slot to 0. The loop has no end test of its own: it
    // relies on the table being at most half full.
    for (size_t slot = hash(key) & mask_;; slot = (slot + 1) & mask_) {
      uint32_t& s = slots_[slot];
      // Different texts can meet in one slot, so the text itself is compared; an equal one is
      // overwritten, which makes the later entry win.
      if (s == 0 || text(entries[s - 1]) == key) {
        s = uint32_t(i + 1);
        break;
      }
    }
  }
}

// Needs the same entries, in the same order, and the same `text` that build was given.
template <class Text>
std::optional<size_t> GridItemIndex::PositionTable::find(const std::vector<GridItemEntry>& entries,
                                                         std::string_view key, Text text) const {
  if (slots_.empty()) return std::nullopt;
  for (size_t slot = std::hash<std::string_view>()(key) & mask_;; slot = (slot + 1) & mask_) {
    const uint32_t s = slots_[slot];
    // Slots are never freed singly, so a gap proves the key absent: build would have put it here.
    if (s == 0) return std::nullopt;
    if (text(entries[s - 1]) == key) return size_t(s - 1);
  }
}

std::optional<size_t> GridItemIndex::indexOfId(const std::string& id) const {
  return byId_.find(entries_, id, grid_item_index_detail::entryId);
}

std::optional<std::string> GridItemIndex::idForImagePath(const std::string& path) const {
  const std::optional<size_t> i =
      imageByKey_.find(entries_, pm::path::key(path), grid_item_index_detail::entryKey);
  if (!i) return std::nullopt;
  return entries_[*i].id;
}

std::optional<std::string> GridItemIndex::idForFolderPath(const std::string& path) const {
  const std::optional<size_t> i =
      folderByKey_.find(entries_, pm::path::key(path), grid_item_index_detail::entryKey);
  if (!i) return std::nullopt;
  return entries_[*i].id;
}

// The pointer leads into this index's entries and lives no longer than they do.
const GridItemEntry* GridItemIndex::entryForId(const std::string& id) const {
  const std::optional<size_t> i = indexOfId(id);
  return i ? &entries_[*i] : nullptr;
}

GridItemIndex buildGridItemIndex(const std::vector<BrowserItem>& items) {
  GridItemIndex index;
  index.entries_.reserve(items.size());
  for (const BrowserItem& item : items) {
    GridItemEntry entry;
    entry.id = item.identifier();
    entry.isFolder = item.isFolder();
    entry.path = item.path();
    entry.name = pm::path::lastComponent(entry.path);
    const ImageFile* image = item.imageIf();
    // Path look-ups search with pm::path::key, so an image's stored key must have that same form.
    entry.key = image ? image->key : pm::path::key(entry.path);
    index.entries_.push_back(std::move(entry));
  }
  using grid_item_index_detail::entryId;
  using grid_item_index_detail::entryKey;
  index.byId_.build(
      index.entries_, [](const GridItemEntry&) { return true; }, entryId);
  index.imageByKey_.build(
      index.entries_, [](const GridItemEntry& e) { return !e.isFolder; }, entryKey);
  index.folderByKey_.build(
      index.entries_, [](const GridItemEntry& e) { return e.isFolder; }, entryKey);
  return index;
}

void GridSelectionState::setItems(GridItemIndex index) {
  setItems(std::make_shared<const GridItemIndex>(std::move(index)));
}

void GridSelectionState::setItems(std::shared_ptr<const GridItemIndex> index) {
  // Null becomes an empty index, so index_ can be dereferenced everywhere without a check.
  index_ = index ? std::move(index) : std::make_shared<const GridItemIndex>();
  const GridItemIndex& list = *index_;
  pendingText.clear();
  pendingCount = 0;
  pendingTries = 0;
  // Done before notifySelection, whose currentIds falls back to current_: if every selected cell
  // went away, the listener must not get a current cell that went too.
  if (current_ && !list.containsId(*current_)) current_.reset();
  const size_t before = selectedOrder_.size();
  selectedOrder_.erase(std::remove_if(selectedOrder_.begin(), selectedOrder_.end(),
                                      [&](const std::string& id) { return !list.containsId(id); }),
                       selectedOrder_.end());
  // Erasing only shrinks the list, so an equal size means nothing was dropped and the set still
  // matches.
  if (selectedOrder_.size() != before) {
    selectedSet_ = std::unordered_set<std::string>(selectedOrder_.begin(), selectedOrder_.end());
    notifySelection();
  }
  ++revision_;
}

void GridSelectionState::setCurrent(const std::optional<std::string>& id) {
  std::optional<std::string> value = id && index_->containsId(*id) ? id : std::nullopt;
  // Compared after the list check, so an unknown identifier with no current cell leaves the
  // revision alone.
  if (value == current_) return;
  current_ = std::move(value);
  ++revision_;
}

// Takes identifiers unchecked, without notifying or raising the revision. ids must not be
// selected() itself, which is cleared before ids is read.
void GridSelectionState::setSelected(const std::vector<std::string>& ids) {
  selectedOrder_.clear();
  selectedSet_.clear();
  for (const std::string& id : ids)
    if (selectedSet_.insert(id).second) selectedOrder_.push_back(id);
}

std::vector<std::string> GridSelectionState::currentIds() const {
  if (!selectedOrder_.empty()) return selectedOrder_;
  if (current_) return {*current_};
  return {};
}

void GridSelectionState::notifySelection() const {
  if (listener.selectionChanged) listener.selectionChanged(currentIds());
}

bool GridSelectionState::selectFirstIfIdle(bool renameHoldApplies, bool listHoldPending) {
  // A held photo is on its way: the first cell would override it.
  if (renameHoldApplies || listHoldPending || current_ || index_->empty()) return false;
  const GridItemEntry& first = index_->entries().front();
  current_ = first.id;
  // State and revision are updated before the callback, so a listener reading them sees the new
  // cell.
  ++revision_;
  if (listener.currentItemChanged) listener.currentItemChanged(first);
  return true;
}

GridReconcileResult GridSelectionState::reconcileAfterUpdate(const std::optional<std::string>& revealRequest,
                                                             const SelectionMemory& selection) {
  GridReconcileResult result;
  // Withdrawing the request forgets the last reveal, so the same folder can be revealed again
  // later.
  if (!revealRequest) lastReveal_.reset();
  bool handledRequest = false;
  if (revealRequest && (!lastReveal_ || !pm::path::samePath(*revealRequest, *lastReveal_))) {
    // Only folder cells match. Returning early keeps lastReveal_ unset for this request and
    // selectFirst false, so the first cell is not chosen while the request waits.
    const std::optional<std::string> id = index_->idForFolderPath(*revealRequest);
    // Not listed yet: the next update tries it again.
    if (!id) return result;
    setCurrent(id);
    lastReveal_ = pm::path::normalized(*revealRequest);
    result.reveal = lastReveal_;
    handledRequest = true;
  } else {
    // The photo goes first, and the folder is tried when the photo is not listed. A selected
    // folder that is not listed leaves the current cell as it was; with no folder selected, the
    // cell is cleared.
    std::optional<std::string> imageId;
    if (selection.selectedImage()) imageId = index_->idForImagePath(*selection.selectedImage());
    if (imageId) {
      setCurrent(imageId);
    } else if (selection.selectedFolder()) {
      if (std::optional<std::string> folderId = index_->idForFolderPath(*selection.selectedFolder()))
        setCurrent(folderId);
    } else {
      setCurrent(std::nullopt);
    }
  }
  result.selectFirst = !current_ && !handledRequest && !index_->empty();
  return result;
}

void forwardCurrentItem(SelectionMemory& selection, const GridItemEntry& entry) {
  if (entry.isFolder)
    selection.selectFolder(entry.path);
  else
    selection.selectImage(entry.path);
}

// A folder and one photo selected leave one path, which is cleared too. The memory is set even
// then, replacing its earlier multi-selection.
void forwardMultiSelection(SelectionMemory& selection, const GridItemIndex& index,
                           const std::vector<std::string>& ids) {
  std::vector<std::string> paths;
  paths.reserve(ids.size());
  for (const std::string& id : ids)
    if (const GridItemEntry* e = index.entryForId(id); e && !e->isFolder) paths.push_back(e->path);
  // One photo is the current photo, not a multi-selection.
  if (paths.size() == 1) paths.clear();
  selection.setMultiSelection(paths);
}

std::vector<std::string> commandTargetPaths(const SelectionMemory& selection,
                                            const std::vector<std::string>& viewSelectedPaths,
                                            const std::function<bool(const std::string& key)>& isListed,
                                            bool noImages) {
  std::optional<std::string> current;
  if (const ImageFile* f = selection.rememberedImage())
    current = f->path;
  else
    current = selection.selectedImage();
  // Here the current photo is returned without a listing check.
  if (noImages || !isListed) return current ? std::vector<std::string>{*current} : std::vector<std::string>{};

  std::vector<std::string> targets;
  // Even one listed photo from the view outranks the memory's multi-selection.
  for (const std::string& p : viewSelectedPaths)
    if (isListed(pm::path::key(p))) targets.push_back(p);
  if (!targets.empty()) return targets;

  if (current) {
    for (const std::string& p : selection.multiSelection())
      if (isListed(pm::path::key(p))) targets.push_back(p);
    // Counted after filtering: with a current, {a, b, c} and b unlisted gives {a, c}. If d is
    // current, the group is dropped and d stands alone if listed.
    if (targets.size() >= 2 && grid_item_index_detail::keyAmong(targets, pm::path::key(*current)))
      return targets;
    targets.clear();
    if (isListed(pm::path::key(*current))) targets.push_back(*current);
  }
  return targets;
}

// Matching by key keeps the targets in their own spelling; empty targets give the clicked path,
// normalised.
std::vector<std::string> targetsIncluding(const std::vector<std::string>& targets,
                                          const std::string& clicked) {
  if (grid_item_index_detail::keyAmong(targets, pm::path::key(clicked))) return targets;
  return {pm::path::normalized(clicked)};
}

} // namespace pm::model
