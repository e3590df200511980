// SPDX-License-Identifier: GPL-3.0-or-later
// The centre column's state from the folder model, its layout and its mouse input.
#include "browser/controllers/centre_column.h"

#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/panel_services.h"
#include "model/filter_state.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"

#include <algorithm>

namespace pm::browser {

namespace centre_column_detail {

// Derives what the centre shows from the folder model, divides the centre rectangle between grid
// and crumb bar, and handles the mouse. refresh() compares a newly computed state with the held
// one and rebuilds crumbs only on a difference; layout() reads the kind it stored, so it has to
// run after the refresh. Hit tests use the frames written by the last draw. A click acts on
// release by calling the folder model, and the column's own state follows at the next refresh.
bool pointIn(const nui::Rect& r, NUIPoint p) {
  return r.contains(float(p.x), float(p.y));
}

// The first six non-empty extensions of the sorted set, each with its dot, comma-separated.
std::string extensionList(const std::set<std::string>& extensions) {
  std::string out;
  int n = 0;
  for (const std::string& e : extensions) {
    if (e.empty()) continue;
    if (n == 6) break;
    // The set {"", "cr2", "txt"} gives ".cr2, .txt": the empty entry is skipped without counting
    // towards the six.
    out += (n ? ", ." : ".") + e;
    ++n;
  }
  return out;
}

} // namespace centre_column_detail

CentreColumn& CentreColumn::shared() {
  static CentreColumn* column = new CentreColumn; // lives for the process
  return *column;
}

// The tests run in order of priority and the first match returns. photoPath becomes true only when
// the path is that of the remembered photo, which spares buildCrumbs a test on disk.
CentreState CentreColumn::computeState(bool& photoPath) const {
  using pm::l10n::tr;
  photoPath = false;
  CentreState s;
  const PanelServices& p = panelServices();
  pm::model::FolderManager* m = p.folderModel ? p.folderModel() : nullptr;
  if (!(p.isRunning && p.isRunning()) || !m) return s; // kind 1, blank

  const bool catalog = m->isCatalogActive();
  const bool search = m->searchPresented();
  // Kind stays at its default of 1, as in the blank case above; the symbol and title make the
  // difference.
  if (!m->currentFolder() && !catalog && !search) {
    s.symbol = "folder.badge.plus";
    s.symbolSize = 64;
    s.title = tr("Select a folder to browse");
    s.titleSize = 17;
    return s;
  }
  if (!catalog && !search && m->folderMissing()) {
    s.kind = 2;
    s.symbol = "questionmark.folder";
    s.title = tr("Folder not found \xE2\x80\x94 it was renamed, moved or deleted outside Plovermark");
    return s;
  }
  // Being offline replaces the grid only when nothing is listed; items still held from before go
  // on being shown.
  if (!m->volumeOnline() && m->items().empty()) {
    s.kind = 3;
    s.symbol = "externaldrive.badge.xmark";
    s.title = tr("Disk not connected \xE2\x80\x94 reconnect it and the folder comes back");
    return s;
  }
  const std::vector<pm::model::BrowserItem>& shown = m->displayedItems();
  // A search that matches folders alone also counts as empty, since only images are results here.
  if (search && std::none_of(shown.begin(), shown.end(), [](const auto& i) { return i.isImage(); })) {
    s.kind = 4;
    s.symbol = "magnifyingglass";
    s.title = tr("No results");
    const CoordinatorServices& c = coordinatorServices();
    if (const std::optional<SearchIndexProgress> progress =
            c.searchIndexProgress ? c.searchIndexProgress() : std::nullopt) {
      // An index with nothing in it takes precedence over the count. With total 500 and done 120
      // the detail names 380 files; with equal numbers there is no detail.
      if (!progress->anyIndexed)
        s.detail = tr("The search index is empty: it fills in as the favourite folders are walked.");
      else if (progress->total > progress->done)
        s.detail = pm::l10n::format("The library is still being indexed: %d files to go.",
                                    int(progress->total - progress->done));
    }
    return s;
  }
  if (shown.empty()) {
    // items() is the listing before the filters and displayedItems() what they let through. If the
    // first is empty the folder is; otherwise the filters hid everything, and only then is Clear
    // Filters offered.
    const bool listingEmpty = m->items().empty();
    s.kind = 4;
    s.symbol = "line.3.horizontal.decrease.circle";
    s.title = listingEmpty ? tr("This folder is empty") : tr("No items match the selected filters");
    const pm::model::ScanTally& tally = m->scanTally();
    if (listingEmpty && tally.others > 0)
      s.detail = pm::l10n::format("%d files Plovermark can't show here (%s)", tally.others,
                                  centre_column_detail::extensionList(tally.otherExtensions).c_str());
    s.clearFiltersShown = !listingEmpty;
    return s;
  }
  s.kind = 0;
  if (const pm::model::ImageFile* photo = m->selection().rememberedImage()) {
    s.path = photo->path;
    photoPath = true;
  } else {
    // Without a listed folder the path is empty, for which buildCrumbs answers no crumbs.
    s.path = m->listedFolder().value_or(std::string());
  }
  return s;
}

bool CentreColumn::refresh() {
  bool photoPath = false;
  CentreState next = computeState(photoPath);
  // An unchanged state returns early, so the crumbs keep their drawn frames and the bar its scroll
  // offset through repeated refreshes.
  if (next == state_) return false;
  // Compared before state_ is overwritten below; the crumbs and the scroll reset both depend on
  // it.
  const bool pathChanged = next.path != state_.path;
  if (next.kind == 0 && (pathChanged || state_.kind != 0))
    crumbs_ = buildCrumbs(next.path, photoPath);
  else if (next.kind != 0)
    crumbs_.clear();
  if (pathChanged) scrollOffset_ = 0;
  state_ = std::move(next);
  // The indexes refer to the old crumb list and must not be used on the new one.
  hoveredCrumb_ = pressedCrumb_ = -1;
  clearFiltersHovered_ = clearFiltersPressed_ = false;
  return true;
}

nui::Rect CentreColumn::layout(nui::Rect centre) {
  frame_ = centre;
  // Any kind but 0 gives the whole centre to the placeholder, so the grid gets no area.
  if (state_.kind != 0 || !(centre.w > 0 && centre.h > 0)) {
    barFrame_ = {};
    return {};
  }
  // A centre 800 by 600 at the origin gives a bar at y 574, 26 high, and a grid 574 high. A centre
  // only 20 high goes wholly to the bar.
  const float b = std::min(centre.h, kBarHeight);
  barFrame_ = {centre.x, centre.y + centre.h - b, centre.w, b};
  return {centre.x, centre.y, centre.w, std::max(centre.h - b, 0.0f)};
}

// ---------------------------------------------------------------- input

int32_t CentreColumn::crumbAt(NUIPoint p) const {
  // The bar is tested first because crumbs scrolled out of view keep frames that lie outside it.
  if (state_.kind != 0 || !centre_column_detail::pointIn(barFrame_, p)) return -1;
  for (size_t i = 0; i < crumbs_.size(); ++i)
    if (centre_column_detail::pointIn(crumbs_[i].frame, p)) return int32_t(i);
  return -1;
}

bool CentreColumn::mouseDown(NUIPoint p, int64_t) {
  pressedCrumb_ = -1;
  clearFiltersPressed_ = false;
  if (state_.kind == 0 && centre_column_detail::pointIn(barFrame_, p)) {
    pressedCrumb_ = crumbAt(p);
    // The bar takes every press, even one between crumbs, where pressedCrumb_ is -1 and the
    // release does nothing.
    return true;
  }
  if (state_.kind != 0 && state_.clearFiltersShown && centre_column_detail::pointIn(clearFiltersFrame_, p)) {
    clearFiltersPressed_ = true;
    return true;
  }
  return false;
}

void CentreColumn::mouseUp(NUIPoint p) {
  // Copied and cleared ahead of the early returns, so a press never outlasts its release.
  const int32_t pressed = pressedCrumb_;
  const bool buttonPressed = clearFiltersPressed_;
  pressedCrumb_ = -1;
  clearFiltersPressed_ = false;
  const PanelServices& services = panelServices();
  if (!(services.isRunning && services.isRunning())) return;
  pm::model::FolderManager* m = services.folderModel ? services.folderModel() : nullptr;
  if (!m) return;
  if (buttonPressed) {
    if (centre_column_detail::pointIn(clearFiltersFrame_, p)) m->filterState().clearAll();
    return;
  }
  // Acts only if the release lands on the crumb that was pressed; dragging off it cancels.
  if (pressed < 0 || crumbAt(p) != pressed) return;
  const Crumb& crumb = crumbs_[size_t(pressed)];
  if (crumb.clickable) m->navigateTo(crumb.path);
}

bool CentreColumn::mouseMoved(NUIPoint p) {
  hoveredCrumb_ = crumbAt(p);
  const bool hovered =
      state_.kind != 0 && state_.clearFiltersShown && centre_column_detail::pointIn(clearFiltersFrame_, p);
  // Reports the button's hover alone, as that changes the drawing; the hovered crumb serves only
  // the tooltip.
  const bool changed = hovered != clearFiltersHovered_;
  clearFiltersHovered_ = hovered;
  return changed;
}

void CentreColumn::mouseExited() {
  hoveredCrumb_ = -1;
  clearFiltersHovered_ = false;
}

bool CentreColumn::rightMouseDown(NUIPoint p) {
  const int32_t index = crumbAt(p);
  if (index < 0) return state_.kind == 0 && centre_column_detail::pointIn(barFrame_, p);
  // A copy, not a reference: the list may be rebuilt while the menu is open, and the path is
  // needed afterwards.
  const Crumb crumb = crumbs_[size_t(index)];
  NUIStageView* view = stage_ ? stage_->stageView() : nullptr;
  NUIOverlayHost* overlays = view ? view->overlayHost() : nullptr;
  if (!overlays) return true;
  PMMenuItem show, copy;
  show.title = pm::l10n::tr("Show in File Manager");
  show.id = "show";
  copy.title = pm::l10n::tr("Copy Path");
  copy.id = "copy";
  const std::string chosen = overlays->runMenu({show, copy}, p);
  CoordinatorServices& s = coordinatorServices();
  if (chosen == "show")
    s.revealInFileManager(crumb.path);
  else if (chosen == "copy")
    s.copyText(crumb.path);
  return true;
}

bool CentreColumn::scrollWheel(NUIPoint p, double dx, double dy) {
  if (state_.kind != 0 || !centre_column_detail::pointIn(barFrame_, p)) return false;
  // Horizontal movement wins; a plain vertical wheel scrolls the bar sideways.
  const double delta = dx != 0 ? dx : dy;
  const float limit = std::max(0.0f, contentWidth_ - barFrame_.w);
  // With content 900 wide in a bar of 600 the limit is 300; from offset 50 a delta of -3 moves to
  // 80.
  scrollOffset_ = std::clamp(float(scrollOffset_ - 10 * delta), 0.0f, limit);
  return true;
}

std::string CentreColumn::toolTip() {
  if (hoveredCrumb_ < 0 || size_t(hoveredCrumb_) >= crumbs_.size()) return {};
  return crumbs_[size_t(hoveredCrumb_)].path;
}

} // namespace pm::browser
