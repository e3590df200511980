// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's delegate side: selection reporting, the visible range, command targets,
// the key table and the slots whose work belongs to the grid's file commands.
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/panel_services.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"

#include <algorithm>

namespace pm::browser {

namespace grid_coordinator_keys {

// These codes are compared with event.keyCode in gridView_handleKeyDown. The digit keys are kept
// apart in kDigitKeys because each of them also carries a value to apply.
constexpr uint16_t kKeyEquals = 24;
constexpr uint16_t kKeyMinus = 27;
constexpr uint16_t kKeyRightBracket = 30;
constexpr uint16_t kKeyLeftBracket = 33;
constexpr uint16_t kKeyC = 8;
constexpr uint16_t kKeyV = 9;
constexpr uint16_t kKeyBackspace = 51;
constexpr uint16_t kKeyPadPlus = 69;
constexpr uint16_t kKeyPadMinus = 78;
constexpr uint16_t kKeyForwardDelete = 117;
constexpr uint16_t kKeyF2 = 120;
constexpr uint16_t kKeyDown = 125;
constexpr uint16_t kKeyUp = 126;

// A digit key and what it does: a rating (0 to 5) or a colour label (0 Red to 3 Blue).
struct DigitKey {
  uint16_t code;
  int32_t rating; // -1: a label key
  // -1 in a rating key. The key handler tests rating first, so this is read only when rating is
  // -1.
  int32_t label;
};
// In each row exactly one of rating and label is not negative. {23, 5, -1} gives five stars, {29,
// 0, -1} gives rating 0, and {22, -1, 0} toggles label 0. The labels stop at 3, so the fifth label
// of the menu has no key here.
constexpr DigitKey kDigitKeys[] = {{18, 1, -1}, {19, 2, -1}, {20, 3, -1}, {21, 4, -1}, {23, 5, -1},
                                   {29, 0, -1}, {22, -1, 0}, {26, -1, 1}, {28, -1, 2}, {25, -1, 3}};

} // namespace grid_coordinator_keys

// ---------------------------------------------------------------- selection reporting

void GridCoordinator::reportCurrentItem(const JWGridItem* item) {
  // The model takes index entries, not grid cells, so the cell's id is looked up first. A null
  // item and an id the index does not hold both end in a cleared selection.
  pm::model::FolderManager* m = model();
  if (!m) return;
  const pm::model::GridItemEntry* entry = item ? selectionModel_.index().entryForId(item->url) : nullptr;
  if (entry)
    pm::model::forwardCurrentItem(m->selection(), *entry);
  else
    m->selection().clear();
}

void GridCoordinator::gridView_currentItemChanged(JWGridSurface*, const JWGridItem& item) {
  // Changes that arrive while updating_ is set are dropped here, while the multi-selection slot
  // below postpones them instead.
  if (updating_ || !running()) return;
  reportCurrentItem(&item);
}

void GridCoordinator::gridView_multiSelectionChanged(JWGridSurface*, const std::vector<std::string>& ids) {
  if (!running()) return;
  // The ids are captured by copy because the lambda may run after this call has returned, when the
  // caller's vector may be gone. The model is fetched inside for the same reason: it may have
  // changed or gone by then. selectionModel_ is brought up to date before the list is forwarded.
  auto forward = [this, ids] {
    pm::model::FolderManager* m = model();
    if (!m) return;
    selectionModel_.setSelected(ids);
    pm::model::forwardMultiSelection(m->selection(), selectionModel_.index(), ids);
  };
  if (!updating_) {
    forward();
    return;
  }
  // The postponed task holds the coordinator through a raw this inside forward. It therefore
  // checks the liveness flag first, and does nothing if the flag has expired or turned false
  // before the task runs.
  std::weak_ptr<bool> alive = alive_;
  panelServices().runOnUiThread([alive, forward] {
    if (alive.lock() && *alive.lock()) forward();
  });
}

void GridCoordinator::selectFirstItemIfNoneSelected() {
  // Cleared before the early returns, so the request counts as handled even when there is no model
  // or grid to select in.
  autoSelectPending_ = false;
  pm::model::FolderManager* m = model();
  if (!m || !grid_) return;
  const std::string gridCurrent = grid_->selectedURL();
  // The grid's own selection is copied into selectionModel_ first, so that selectFirstIfIdle
  // decides from what the grid shows. An empty URL stands for no selection and becomes nullopt.
  selectionModel_.setCurrent(gridCurrent.empty() ? std::nullopt : std::optional<std::string>(gridCurrent));
  selectionModel_.selectFirstIfIdle(m->isRevealPendingHere(), m->isSelectionKeepPending());
  const std::optional<std::string>& id = selectionModel_.current();
  // The chosen id may have no cell in the grid. In that case nothing is selected and nothing is
  // reported.
  if (!id || !grid_->containsURL(*id)) return;
  // Set only on a difference, so an unchanged selection is not applied again. The report that
  // follows is made in both cases, unless an update is running or the services are stopped.
  if (grid_->selectedURL() != *id) grid_->setSelectedURL(*id);
  if (!updating_ && running()) reportCurrentItem(grid_->selectedItem());
}

void GridCoordinator::selectAll() {
  // selectAll is called on PMNanoGridView, so any other surface is left alone. A null grid_ also
  // passes through the cast as null.
  if (auto* view = dynamic_cast<PMNanoGridView*>(grid_)) view->selectAll();
}

// ---------------------------------------------------------------- visible range

void GridCoordinator::gridView_visibleRangeChanged(JWGridSurface*, int64_t first, int64_t last) {
  // The range includes both ends, so first == last means one cell. Inverted and negative ranges
  // are ignored.
  if (updating_ || last < first || first < 0 || !running() || !grid_) return;
  CoordinatorServices& s = coordinatorServices();
  const int64_t visible = last - first + 1;
  // The window is given as a count and a middle position: 10 to 19 gives 10 cells around 15. It
  // uses the range as reported, before last is cut to the list.
  s.noteVisibleWindow(visible, first + visible / 2);
  const std::vector<JWGridItem>& cells = grid_->items();
  // The reported range can reach past the current list. With an empty list last becomes -1 and the
  // loop does not run.
  last = std::min(last, int64_t(cells.size()) - 1);
  for (int64_t i = first; i <= last; ++i) {
    const JWGridItem& cell = cells[size_t(i)];
    if (cell.isFolder) continue;
    const pm::model::ImageFile* image = imageFileForId(cell.url);
    // Only a photo known to be hidden is passed over. A cell without an image record still counts.
    if (image && image->hidden) continue;
    // Only the first suitable cell is noted, so the scan ends here. If the range holds just
    // folders and hidden photos, nothing is noted.
    s.noteVisible(cell.path);
    return;
  }
}

void GridCoordinator::gridView_layoutChangedContentHeight_viewHeight_columns(JWGridSurface*, double, double,
                                                                             int64_t) {}

// ---------------------------------------------------------------- command targets

bool GridCoordinator::isCommandTarget(const std::string& key) {
  // A path the model does not know and a hidden photo are both refused, as is everything when
  // there is no model.
  pm::model::FolderManager* m = model();
  const pm::model::ImageFile* image = m ? m->imageForPath(key) : nullptr;
  return image && !image->hidden;
}

std::vector<std::string> GridCoordinator::selectedImagePaths() {
  std::vector<std::string> paths;
  if (!grid_ || !shownItems_) return paths;
  const std::vector<pm::model::BrowserItem>& shown = *shownItems_;
  // In the grid's item order; each id is looked up once (a large selection is sorted on every
  // command).
  const pm::model::GridItemIndex& index = selectionModel_.index();
  std::vector<size_t> positions;
  // Ids missing from the index are skipped. The size check keeps a position from an index that
  // does not match shownItems_ from reading past the end of the list.
  for (const std::string& id : grid_->selectedURLs())
    if (const std::optional<size_t> i = index.indexOfId(id); i && *i < shown.size()) positions.push_back(*i);
  // Selected positions 7, 2, 4 become 2, 4, 7, so the paths follow the grid and not the order in
  // which the ids were reported.
  std::sort(positions.begin(), positions.end());
  paths.reserve(positions.size());
  // Selected folders have no image and drop out here, so the result can be shorter than the
  // selection.
  for (const size_t i : positions)
    if (const pm::model::ImageFile* image = shown[i].imageIf()) paths.push_back(image->path);
  return paths;
}

std::vector<std::string> GridCoordinator::commandTargets() {
  pm::model::FolderManager* m = model();
  // Without running services or a model there are no targets, and callers such as labelTargets
  // then do nothing.
  if (!running() || !m) return {};
  return pm::model::commandTargetPaths(
      m->selection(), selectedImagePaths(), [this](const std::string& key) { return isCommandTarget(key); },
      m->displayedItems().empty());
}

std::vector<std::string> GridCoordinator::commandTargets(const std::string& clickedPath) {
  // Used by the menu commands that act on several photos. The selection is read at the moment of
  // the call, not when the menu was built.
  return pm::model::targetsIncluding(commandTargets(), clickedPath);
}

// ---------------------------------------------------------------- keys

bool GridCoordinator::gridView_handleKeyDown(JWGridSurface*, const NUIKeyEvent& event) {
  using namespace grid_coordinator_keys;
  const uint64_t flags = event.modifierFlags;
  const bool ctrl = (flags & pmg::kFlagCommand) != 0;
  const bool ctrlOrSecond = (flags & (pmg::kFlagCommand | pmg::kFlagControlSecond)) != 0;
  const bool alt = (flags & pmg::kFlagAlt) != 0;
  const bool shift = (flags & pmg::kFlagShift) != 0;
  // Shift is left out on purpose of this test: Shift with a digit still rates or labels. Forward
  // Delete has to rule Shift out itself.
  const bool plain = !(flags & (pmg::kFlagCommand | pmg::kFlagControlSecond | pmg::kFlagAlt));
  const uint16_t code = event.keyCode;

  // Zoom is tested before the other shortcuts and accepts either of the two control flags. The
  // shortcuts in the switch below need kFlagCommand.
  if (ctrlOrSecond && (code == kKeyEquals || code == kKeyPadPlus)) {
    zoomBy(1.5, event.isRepeat);
    return true;
  }
  if (ctrlOrSecond && (code == kKeyMinus || code == kKeyPadMinus)) {
    // The inverse of the zoom-in factor: 1.5 × 2/3 = 1, so one step each way cancels out.
    zoomBy(2.0 / 3.0, event.isRepeat);
    return true;
  }
  if (ctrl) {
    switch (code) {
    case kKeyRightBracket:
      // 0 turns clockwise and 1 counter-clockwise, the same values the menu entries pass to
      // rotate.
      rotateSelection(0);
      return true;
    case kKeyLeftBracket:
      rotateSelection(1);
      return true;
    case kKeyDown:
      if (grid_)
        if (const JWGridItem* item = grid_->selectedItem()) {
          const JWGridItem copy = *item; // the open may replace the list
          gridView_openItem_flags(grid_, copy, flags);
        }
      // The key counts as handled even when no item is selected.
      return true;
    case kKeyUp:
      if (pm::model::FolderManager* m = model()) m->goUp();
      return true;
    case kKeyC:
    case kKeyV:
      // With Alt or Shift the key leaves the switch, matches nothing further down and is returned
      // as unhandled.
      if (alt || shift) break;
      notAvailableNotice();
      return true;
    default:
      break;
    }
  }
  if (plain) {
    for (const DigitKey& d : kDigitKeys) {
      if (d.code != code) continue;
      // The test is >= 0 because 0 is a real rating; only -1 marks a label key.
      if (d.rating >= 0)
        rateCommandTargets(d.rating);
      else
        labelTargets(d.label, true);
      return true;
    }
    if (code == kKeyForwardDelete && !shift) {
      moveSelectedItemToTrash();
      return true;
    }
    if (code == kKeyF2) {
      renameRememberedItem();
      return true;
    }
  }
  // Backspace trashes with any modifiers; type-to-select has already taken the one that ends a
  // running search.
  if (code == kKeyBackspace) {
    moveSelectedItemToTrash();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the file commands' slots

void GridCoordinator::notAvailableNotice() {
  notice("Not available in Plovermark for Linux yet.", false);
}

void GridCoordinator::gridView_requestThumbnailForItem_pixelSize(JWGridSurface*, const JWGridItem& item,
                                                                 int64_t pixelSize) {
  // The work is done by a hook. While it is not set, the request is dropped.
  if (const GridSupportHooks& h = gridSupportHooks(); h.requestThumbnail)
    h.requestThumbnail(*this, item, pixelSize);
}

} // namespace pm::browser
