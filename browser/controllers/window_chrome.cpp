// SPDX-License-Identifier: GPL-3.0-or-later
// The window controller's toolbar menus (group, sort, More) and the chrome record the stage
// draws on every refresh.
#include "browser/controllers/window_controller.h"

#include "model/folder_manager.h"
#include "model/grid_sort.h"
#include "model/grouping.h"
#include "win/shell/l10n.h"

#include <cmath>
#include <utility>

namespace pm::browser {

namespace window_chrome_detail {

// The id is what runMenu hands back for the chosen entry, so callers match on it and not on the
// translated title.
PMMenuItem menuEntry(const std::string& title, bool checked, const std::string& id) {
  PMMenuItem item;
  item.title = title;
  item.checked = checked;
  item.id = id;
  return item;
}

PMMenuItem menuSeparator() {
  PMMenuItem item;
  item.separator = true;
  return item;
}

// The menu opens at the anchor's left edge, two units below its bottom: an anchor with y 10 and h
// 28 gives y 40.
NUIPoint menuPoint(nui::Rect anchor) {
  return NUIPoint{double(anchor.x), double(anchor.y) + double(anchor.h) + 2.0};
}

// The size test comes first so that a text shorter than the prefix is turned down before any
// characters are compared.
bool startsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string trString(std::string_view english) {
  return pm::l10n::tr(std::string(english));
}

// The size as a whole number of pixels for the tool tip; a value out of range reads as the default.
int wholePixels(double size) {
  // Casting a NaN, an infinity or a value beyond int's range to int is undefined behaviour, so
  // these are caught before the cast. What passes is cut toward zero: 199.6 becomes 199.
  if (!std::isfinite(size) || size < -1e9 || size > 1e9) return 280;
  return static_cast<int>(size);
}

} // namespace window_chrome_detail

// Each entry's id is "group:" plus the mode's key name, and the choice is turned back into a mode
// from that id. Titles can therefore be translated freely, while groupKeyName and
// groupingFromKeyName must stay inverse to each other.
void NanoWindowController::showGroupMenu(nui::Rect anchor) {
  NUIOverlayHost* host = overlays();
  pm::model::FolderManager* m = model();
  if (!host || !running() || !m) return;
  using pm::model::GridGrouping;
  std::vector<PMMenuItem> items;
  for (GridGrouping mode :
       {GridGrouping::none, GridGrouping::folder, GridGrouping::edited, GridGrouping::dateReceived})
    items.push_back(window_chrome_detail::menuEntry(
        window_chrome_detail::trString(pm::model::groupingDisplayName(mode)), m->grouping() == int(mode),
        "group:" + std::string(pm::model::groupKeyName(mode))));
  const std::string chosen = host->runMenu(items, window_chrome_detail::menuPoint(anchor));
  // "group:" is six characters long, so a longer text is needed for a key to be left after the
  // prefix.
  if (!window_chrome_detail::startsWith(chosen, "group:") || chosen.size() <= 6) return; // dismissed
  // The model is fetched again because runMenu runs a nested loop, during which the one held in m
  // may have gone. A key that names no mode changes nothing.
  if (const auto mode = pm::model::groupingFromKeyName(std::string_view(chosen).substr(6)))
    if (pm::model::FolderManager* now = model()) now->setGrouping(int(*mode));
}

// The ticks are read from the sort preference before the menu opens and the choice is applied to
// the one fetched after it closes. A dismissed menu matches none of the ids below and leaves the
// sorting as it was.
void NanoWindowController::showSortMenu(nui::Rect anchor) {
  NUIOverlayHost* host = overlays();
  pm::model::FolderManager* m = model();
  if (!host || !m) return;
  pm::model::GridSortPreferenceBase& sort = m->sortPreference();
  std::vector<PMMenuItem> items;
  for (int32_t key : pm::model::allSortKeys())
    items.push_back(
        window_chrome_detail::menuEntry(window_chrome_detail::trString(pm::model::sortKeyTitle(key)),
                                        sort.key == key, "sort:" + std::string(pm::model::sortKeyName(key))));
  items.push_back(window_chrome_detail::menuSeparator());
  items.push_back(window_chrome_detail::menuEntry(pm::l10n::tr("Ascending"), sort.ascending, "ascending"));
  items.push_back(window_chrome_detail::menuEntry(pm::l10n::tr("Descending"), !sort.ascending, "descending"));
  items.push_back(window_chrome_detail::menuSeparator());
  items.push_back(
      window_chrome_detail::menuEntry(pm::l10n::tr("Folders First"), sort.foldersFirst, "foldersFirst"));
  const std::string chosen = host->runMenu(items, window_chrome_detail::menuPoint(anchor));
  pm::model::FolderManager* now = model(); // the menu ran a nested loop
  if (!now) return;
  // The reference taken before the menu belongs to the earlier model and must not be used from
  // here on.
  pm::model::GridSortPreferenceBase& current = now->sortPreference();
  // Ascending and Descending are two entries over one flag, so each sets a fixed value; picking
  // the ticked one again does not flip the order.
  if (chosen == "ascending") {
    current.setAscending(true);
  } else if (chosen == "descending") {
    current.setAscending(false);
  } else if (chosen == "foldersFirst") {
    // Folders First is a single entry that toggles, starting from the value in force after the
    // menu has closed.
    current.setFoldersFirst(!current.foldersFirst);
  } else if (window_chrome_detail::startsWith(chosen, "sort:")) {
    // "sort:" is five characters; the rest is the key name, and a name that matches no key is
    // ignored.
    if (const auto key = pm::model::sortKeyFromName(std::string_view(chosen).substr(5)))
      current.selectKey(*key);
  }
}

void NanoWindowController::showMoreMenu(nui::Rect anchor) {
  NUIOverlayHost* host = overlays();
  if (!host) return;
  std::vector<PMMenuItem> items;
  PMMenuItem updates;
  updates.title = pm::l10n::tr("Check for Updates…");
  const pm::app::CommandState state =
      env_.commandState ? env_.commandState("help.checkForUpdates") : pm::app::CommandState{};
  if (state.enabled) {
    updates.id = "updates";
  } else {
    // The disabled entry gets no id, so it can never be taken for "updates" below; its text tells
    // the user why the command is unavailable.
    updates.enabled = false;
    updates.text = state.reason;
  }
  items.push_back(std::move(updates));
  items.push_back(window_chrome_detail::menuEntry(
      inspectorOpen_ ? pm::l10n::tr("Hide Log") : pm::l10n::tr("Show Log"), false, "log"));
  const std::string chosen = host->runMenu(items, window_chrome_detail::menuPoint(anchor));
  if (chosen == "log") {
    // The flag is read again here, after the menu, so the toggle acts on the state at that moment.
    setInspectorOpen(!inspectorOpen_);
  } else if (chosen == "updates") {
    if (env_.performCommand) env_.performCommand("help.checkForUpdates");
  }
}

// Builds a fresh record on each call. The notice, the log state and the search field width need no
// model and are filled first; without a running model the record is returned with just these, and
// the other fields keep their defaults.
std::shared_ptr<PMNanoChrome> NanoWindowController::buildChrome() {
  auto chrome = std::make_shared<PMNanoChrome>();
  PMNanoChrome& c = *chrome;
  c.noticeText = noticeText_;
  c.noticeHelp = noticeDetail_;
  c.noticeClickable = bool(noticeAction_);
  c.noticeWarning = noticeKind_;
  c.inspectorShown = inspectorOpen_;
  c.searchFieldWidth = searchFieldFocused_ ? 260 : 180;
  pm::model::FolderManager* m = model();
  if (!running() || !m) return chrome;

  c.canGoBack = !m->backHistoryEmpty();
  c.canGoForward = !m->forwardHistoryEmpty();
  c.canGoUp = m->canGoUp();
  c.backLabel = pm::l10n::tr("Back");
  c.forwardLabel = pm::l10n::tr("Forward");
  c.upLabel = pm::l10n::tr("Enclosing Folder");
  c.upHelp =
      c.canGoUp ? pm::l10n::tr("Go to parent folder (Ctrl+Up)") : pm::l10n::tr("Top of this favourite");
  c.showsSubfoldersToggle = true;
  c.showSubfolders = m->showSubfolders();
  c.subfoldersLabel = pm::l10n::tr("Show Subfolders");
  c.subfoldersHelp = c.showSubfolders ? pm::l10n::tr("Show Subfolders: showing images from subfolders")
                                      : pm::l10n::tr("Show Subfolders: showing only current folder");
  const auto grouping = static_cast<pm::model::GridGrouping>(m->grouping());
  c.groupingOn = grouping != pm::model::GridGrouping::none;
  c.groupLabel = pm::l10n::tr("Group");
  c.groupValue = window_chrome_detail::trString(pm::model::groupingDisplayName(grouping));
  c.groupHelp = std::string(pm::l10n::tr("Group the grid into sections")) + " — " + c.groupValue;
  c.sortLabel = pm::l10n::tr("Sort By");
  c.sortValue = window_chrome_detail::trString(pm::model::sortKeyTitle(m->sortPreference().key));
  // The size the grid has now: its setting follows a moment after a zoom or a slider step.
  const std::optional<double> shown = env_.shownThumbnailSize ? env_.shownThumbnailSize() : std::nullopt;
  // The size shown by the grid wins, then the stored setting, then 280. If the grid is at 200
  // while the setting still says 160, the chrome gets 200.
  c.thumbnailSize = shown ? *shown : env_.doubleForKey ? env_.doubleForKey("thumbnailSize", 280) : 280;
  // Only the tool tip uses the whole number; thumbnailSize keeps its fraction.
  c.sizeLabel = pm::l10n::format("Thumbnail size: %dpx (Ctrl++ / Ctrl+-)",
                                 window_chrome_detail::wholePixels(c.thumbnailSize));
  c.moreLabel = pm::l10n::tr("More: check for updates, show or hide the log.");
  buildTitle(c, *m);
  buildCounts(c, *m);
  // A pending selection takes precedence over the current one. An empty path, from either source,
  // leaves the message blank.
  std::optional<std::string> selected = m->pendingSelection();
  if (!selected) selected = m->selection().selectedImage();
  if (selected && !selected->empty()) {
    c.messageText = folderDisplayName(*selected);
    c.messageHelp = *selected;
  }
  return chrome;
}

// A presented search outranks an active catalog, which outranks the current folder. With none of
// the three, title and subtitle stay untouched.
void NanoWindowController::buildTitle(PMNanoChrome& c, pm::model::FolderManager& m) const {
  if (const auto& presented = m.presentedSearch()) {
    c.title = pm::l10n::format("Search: %s", presented->query.c_str());
    c.subtitle = searchDescription_.empty() ? pm::l10n::tr("Search results") : searchDescription_;
  } else if (m.isCatalogActive()) {
    std::string names;
    for (const std::string& name : m.tickedCatalogTypes()) {
      // The separator goes in front of every name but the first, giving for example "A · B".
      if (!names.empty()) names += " · ";
      names += name;
    }
    c.title = pm::l10n::format("Catalog: %s", names.c_str());
    if (m.catalogUpdating()) c.busyText = pm::l10n::tr("Updating…");
    c.subtitle = pm::l10n::tr("Every file of these types in the project");
  } else if (const auto& folder = m.currentFolder()) {
    c.title = folderDisplayName(*folder);
    c.subtitle = *folder;
  }
}

// Three cases in order: a search shows its result count, a list displayed only in part shows both
// numbers, such as "12 / 40 images", and otherwise the plain total appears. Only the first two are
// highlighted.
void NanoWindowController::buildCounts(PMNanoChrome& c, pm::model::FolderManager& m) const {
  const int64_t listed = int64_t(m.images().size());
  const int64_t shown = m.displayedImageCount();
  if (m.searchPresented()) {
    c.countText = pm::l10n::plural("%d result", "%d results", int32_t(shown));
    c.countHighlighted = true;
    if (query_) c.searchChips = query_->chips;
    c.searchNote = searchNote_;
  } else if (shown < listed) {
    c.countText = pm::l10n::format("%d / %d images", int(shown), int(listed));
    c.countHighlighted = true;
  } else {
    c.countText = pm::l10n::plural("%d image", "%d images", int32_t(listed));
  }
  const pm::model::ScanTally& tally = m.scanTally();
  // Only the others are named in the visible text; folders and sidecars appear in the tool tip
  // alone.
  if (tally.others > 0) c.skippedText = pm::l10n::format("· %d skipped", tally.others);
  c.countHelp = countsToolTip(listed, tally.folders, tally.sidecars, tally.others);
}

std::string countsToolTip(int64_t images, int64_t folders, int64_t sidecars, int64_t others) {
  std::string tip = pm::model::scanCountsText(images, folders, sidecars, others);
  tip += '\n';
  tip += pm::l10n::tr(
      "The sidebar counts PHOTOS instead — page documents (PDF, SVG, AI, EPS) excluded, subfolders "
      "included — so its number is a different number on purpose.");
  return tip;
}

// Gives the last path component, for image paths as well as folders. For "/photos/2024/" end moves
// from 13 to 12, the slash is found at 7, and characters 8 to 11 give "2024".
std::string folderDisplayName(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return path; // empty, or only slashes
  // The search starts at the last character kept, so trailing slashes are not found again. A path
  // without a slash is used from its beginning.
  const size_t slash = path.rfind('/', end - 1);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(start, end - start);
  return name.empty() ? path : name;
}

} // namespace pm::browser
