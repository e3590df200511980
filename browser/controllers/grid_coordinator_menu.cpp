// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's context menu (the folder and photo entries), the dispatch of a chosen entry, and the
// small commands that have no home of their own: ratings and labels from the menu, the label
// commands of the window, the reset of transformations and Find Similar. UI thread only.
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/editor_history.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/open_with.h"
#include "browser/controllers/search_service.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_writer.h"

namespace pm::browser {

namespace grid_menu_detail {

// Also the limit for labelSelection and labelTargets. The shortcut table below and
// pm::xmp::labelName are indexed with the same numbers, so order and count must stay in step.
constexpr int32_t kLabelCount = 5; // Red, Yellow, Green, Blue, Purple
// The key shown beside each label entry; Purple has none.
constexpr const char* kLabelShortcuts[kLabelCount] = {"6", "7", "8", "9", ""};

// The title is given in English and translated here. The id stays untranslated, because
// performMenuAction compares it as text.
PMMenuItem action(const std::string& title, const std::string& id, const std::string& shortcut = {},
                  bool checked = false) {
  PMMenuItem m;
  m.title = pm::l10n::tr(title);
  m.id = id;
  m.shortcut = shortcut;
  m.checked = checked;
  return m;
}

// A disabled entry without an id, so it names no action. The text gives the reason; callers with a
// more exact one replace it.
PMMenuItem unavailable(const std::string& title, const std::string& shortcut = {}) {
  PMMenuItem m;
  m.title = pm::l10n::tr(title);
  m.shortcut = shortcut;
  m.enabled = false;
  m.text = pm::l10n::tr("Not available in Plovermark for Linux yet.");
  return m;
}

PMMenuItem separator() {
  PMMenuItem m;
  m.separator = true;
  return m;
}

bool startsWith(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the string is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

} // namespace grid_menu_detail

// ---------------------------------------------------------------- menus

std::vector<PMMenuItem> GridCoordinator::gridView_menuItemsForItem(JWGridSurface*, const JWGridItem& item) {
  return item.isFolder ? folderMenuItems(item.path) : photoMenuItems(item.path);
}

std::vector<PMMenuItem> GridCoordinator::folderMenuItems(const std::string&) {
  using namespace grid_menu_detail;
  // The "folder." ids are handled in performMenuAction before its check for a photo. Other ids
  // have no effect on a folder.
  return {action("Open", "folder.open"), action("Show in File Manager", "folder.showInExplorer")};
}

std::vector<PMMenuItem> GridCoordinator::photoMenuItems(const std::string& path) {
  using namespace grid_menu_detail;
  std::vector<PMMenuItem> items;
  // Vector documents get no Edit entry at all, while other photos that cannot be edited keep a
  // disabled one.
  if (!pm::filetypes::isVectorDocument(path)) {
    PMMenuItem edit;
    edit.title = pm::browser::openwith::editLabel(path);
    edit.id = "edit";
    edit.shortcut = "Ctrl+E";
    std::string reason;
    // canEditPhoto is asked only when the photo would open in this program. If it refuses, the
    // entry stays visible without an id and shows the reason it filled in.
    if (pm::browser::openwith::route(path) == pm::browser::openwith::program &&
        !pm::editor::canEditPhoto(path, reason)) {
      edit.id.clear();
      edit.enabled = false;
      edit.text = reason;
    }
    items.push_back(std::move(edit));
  }
  PMMenuItem history = action("History", "history");
  // The versions are read while the menu is being built, so the submenu shows those present at
  // that moment.
  history.children = historyMenuItems(path);
  items.push_back(std::move(history));
  if (!pm::browser::openwith::quendryPath().empty()) {
    items.push_back(action("Open in Quendry Photo Editor", "openInQuendry"));
  } else {
    PMMenuItem quendry = unavailable("Open in Quendry Photo Editor");
    quendry.text = pm::l10n::tr("Quendry Photo Editor is not installed on this PC.");
    items.push_back(std::move(quendry));
  }
  // Photoshop has no Linux version: the entry is offered only where a desktop application of that
  // name runs (a compatibility layer's), as the command finds one.
  if (!photoshopPath().empty()) {
    items.push_back(action("Open in Photoshop", "openInPhotoshop"));
  } else {
    PMMenuItem photoshop = unavailable("Open in Photoshop");
    photoshop.text = pm::l10n::tr("Adobe Photoshop is not available on Linux: no application of that name is "
                                  "installed.");
    items.push_back(std::move(photoshop));
  }
  PMMenuItem openWith;
  openWith.title = pm::browser::openwith::openLabel(path);
  openWith.id = "openWith";
  items.push_back(std::move(openWith));
  items.push_back(separator());
  items.push_back(action("Rotate Clockwise", "rotateCW", "Ctrl+R"));
  items.push_back(action("Rotate Counter-Clockwise", "rotateCCW", "Ctrl+Shift+R"));
  items.push_back(action("Reset Transformations", "resetTransformations"));
  items.push_back(separator());
  items.push_back(action("Rename…", "rename", "F2"));
  items.push_back(action("Create Alias", "createAlias", "Ctrl+D"));
  items.push_back(action("Export…", "export"));
  items.push_back(action("Quick Export", "quickExport", "Ctrl+Shift+E"));
  items.push_back(action("Show in File Manager", "showInExplorer", "Ctrl+Alt+R"));
  items.push_back(separator());
  std::string similarReason;
  // The entry is offered even if the search is not ready yet, since findSimilarFromMenu can wait
  // for the model. Otherwise similarReason explains why it is disabled.
  if (pm::search::vision::similarOfferable(&similarReason)) {
    items.push_back(action("Find Similar", "findSimilar"));
  } else {
    PMMenuItem similar = unavailable("Find Similar");
    similar.text = similarReason;
    items.push_back(std::move(similar));
  }
  items.push_back(separator());

  // The photo's own rating and label, read only while the browser services run.
  int32_t rating = 0;
  std::optional<int32_t> label;
  // When the services are not running the defaults stay, and the menu ticks "No Rating" and
  // "None".
  if (running()) {
    pm::xmp::XMPSidecarManager& sidecars = pm::xmp::sharedSidecarManager();
    rating = pm::xmp::ratingOf(sidecars, path);
    label = pm::xmp::labelIndexOf(pm::xmp::labelOf(sidecars, path));
  }
  // For n = 3 the title is three stars, the id "rating:3" and the shortcut "3". Only the row equal
  // to the rating is ticked, not the lower ones.
  for (int n = 1; n <= 5; ++n) {
    PMMenuItem star;
    for (int i = 0; i < n; ++i) star.title += "★";
    star.id = "rating:" + std::to_string(n);
    star.shortcut = std::to_string(n);
    star.checked = rating == n;
    items.push_back(std::move(star));
  }
  items.push_back(action("No Rating", "rating:0", "0", rating == 0));
  items.push_back(separator());
  for (int32_t i = 0; i < kLabelCount; ++i) {
    const std::string name = pm::xmp::labelName(i);
    // action translates the shown title, but the id keeps the name as labelName gives it, so
    // labelIndexOf can turn it back into an index. An empty label equals no i, which leaves the
    // tick to "None" below.
    items.push_back(action(name, "label:" + name, kLabelShortcuts[i], label == i));
  }
  items.push_back(action("None", "label:", "", !label));
  return items;
}

// ---------------------------------------------------------------- dispatch

void GridCoordinator::gridView_performMenuAction_forURL(JWGridSurface*, const std::string& action,
                                                        const std::string& id) {
  performMenuAction(action, id);
}

void GridCoordinator::performMenuAction(const std::string& actionId, const std::string& itemId) {
  using grid_menu_detail::startsWith;
  // The list can change while the menu is open, so the id is looked up again when an entry is
  // chosen.
  const pm::model::BrowserItem* item = browserItemForId(itemId);
  if (!item) {
    pm::log::write("app",
                   "grid menu: \"" + actionId + "\" on a cell that is gone (" + itemId + ") — ignored");
    return;
  }
  // The item may go with the next relist: keep what is needed.
  const std::string path = item->path();
  const bool isImage = item->imageIf() != nullptr;
  if (actionId == "folder.open") {
    openFolder(path);
    return;
  }
  if (actionId == "folder.showInExplorer") {
    coordinatorServices().revealInFileManager(path);
    return;
  }
  // From here on the commands are for photos, and an action on anything else ends without a
  // message.
  if (!isImage) return;

  // Both prefixes have 15 characters, so one constant serves both: "history-revert:abc" leaves
  // "abc".
  static constexpr size_t kHistoryPrefix = 15; // "history-revert:" and "history-branch:"
  if (actionId == "edit") {
    pm::browser::openwith::edit(path);
  } else if (startsWith(actionId, "history-revert:")) {
    revertToHistoryVersion(path, actionId.substr(kHistoryPrefix));
  } else if (startsWith(actionId, "history-branch:")) {
    historyBranchAction(path, actionId.substr(kHistoryPrefix));
  } else if (actionId == "openInQuendry") {
    openInQuendry(path);
  } else if (actionId == "openInPhotoshop") {
    openInPhotoshop(path);
  } else if (actionId == "openWith") {
    openWithTargets(path);
  } else if (actionId == "rotateCW") {
    // The menu rotates only the clicked photo. The keyboard goes through rotateSelection instead.
    rotate({path}, 0);
  } else if (actionId == "rotateCCW") {
    rotate({path}, 1);
  } else if (actionId == "resetTransformations") {
    resetTransformations(path);
  } else if (actionId == "rename") {
    promptRename(path);
  } else if (actionId == "createAlias") {
    // Unlike rotation and rename, this takes the command targets together with the clicked photo.
    duplicateImages(commandTargets(path));
  } else if (actionId == "export") {
    convertTargets(path);
  } else if (actionId == "quickExport") {
    quickExportTargets(path);
  } else if (actionId == "showInExplorer") {
    coordinatorServices().revealInFileManager(path);
  } else if (actionId == "findSimilar") {
    findSimilarFromMenu(path);
  } else if (startsWith(actionId, "rating:")) {
    const std::string rest = actionId.substr(7);
    // Only a single digit from 0 to 5 is accepted, so "rating:3" gives 3 while "rating:12" does
    // nothing.
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '5') rateFromMenu(rest[0] - '0', path);
  } else if (startsWith(actionId, "label:")) {
    const std::string name = actionId.substr(6);
    // The "None" entry sends "label:" with nothing after it, which becomes nullopt and removes the
    // label.
    labelFromMenu(name.empty() ? std::nullopt : pm::xmp::labelIndexOf(name), path);
  } else {
    pm::log::write("app", "grid menu: unknown action \"" + actionId + "\"");
  }
}

// ---------------------------------------------------------------- the small commands

void GridCoordinator::openFolder(const std::string& path) {
  if (!running()) return;
  if (pm::model::FolderManager* m = model()) m->navigateTo(path);
}

void GridCoordinator::resetTransformations(const std::string& path) {
  if (path.empty()) return;
  // The result counts the files that were reset. With one path given, 0 means that this one
  // failed.
  if (pm::editor::resetDevelopOf({path}) == 0)
    coordinatorServices().showNote(
        pm::l10n::tr(
            "The develop of this file could not be reset (it cannot be developed, or it is read-only)."),
        true);
}

void GridCoordinator::rateFromMenu(int32_t rating, const std::string& path) {
  // The cell is given the new rating before the file is written. Only the clicked photo is rated,
  // whereas labelFromMenu below covers the command targets.
  if (grid_) grid_->setRating_forURL(rating, path);
  writeRating(rating, {path});
}

void GridCoordinator::labelFromMenu(std::optional<int32_t> label, const std::string& path) {
  // Labels are chosen by index but written by name, and no name means no label. There is no
  // toggling here: choosing the ticked label writes it again.
  std::optional<std::string> name;
  if (label) name = pm::xmp::labelName(*label);
  writeLabel(name, commandTargets(path));
}

void GridCoordinator::findSimilarFromMenu(const std::string& path) {
  std::string reason;
  // There are three outcomes: search at once, wait for the model and then search, or tell the user
  // why neither is possible.
  if (pm::search::vision::similarReady(&reason)) {
    coordinatorServices().findSimilar(path);
    return;
  }
  // The first check may have left its own reason here. Clearing it keeps that text out of the
  // notice at the end.
  reason.clear();
  if (pm::search::vision::similarOfferable(&reason)) {
    std::weak_ptr<bool> alive = alive_;
    // The callback may come after the coordinator is gone, so it holds the path and the liveness
    // flag but not this. If the model does not become ready, the request lapses without a message.
    pm::search::vision::whenSimilarModelReady([alive, path](bool ready) {
      const std::shared_ptr<bool> live = alive.lock();
      if (ready && live && *live) coordinatorServices().findSimilar(path);
    });
    return;
  }
  notice(reason, true);
}

bool GridCoordinator::hasCurrentPhoto() {
  pm::model::FolderManager* m = model();
  if (!running() || !m) return false;
  // Either a remembered image or a selected one is enough.
  return m->selection().rememberedImage() || m->selection().selectedImage().has_value();
}

void GridCoordinator::labelSelection(const std::string& labelName) {
  // An empty name asks for removal. -1 lies outside the label range, so labelTargets turns it into
  // no label.
  if (labelName.empty()) {
    labelTargets(-1, false);
    return;
  }
  for (int32_t i = 0; i < grid_menu_detail::kLabelCount; ++i) {
    // The name must match labelName exactly, including case. Anything else is logged and changes
    // nothing.
    if (pm::xmp::labelName(i) == labelName) {
      labelTargets(i, false);
      return;
    }
  }
  pm::log::write("app", "labelSelection: \"" + labelName + "\" is not a color label — ignored");
}

// The number keys call this with toggle set, while labelSelection calls it without, so only a key
// press can turn into a different label than the one asked for.
void GridCoordinator::labelTargets(int32_t label, bool toggle) {
  if (!running()) return;
  // The targets are taken once, so the toggle decision and the write concern the same photos.
  const std::vector<std::string> paths = commandTargets();
  if (paths.empty()) return;
  std::optional<int32_t> index;
  // An index outside 0 to 4 leaves this empty, and writeLabel then gets no name. For such a call
  // toggle has no effect.
  if (label >= 0 && label < grid_menu_detail::kLabelCount) index = label;
  // The decision is made once for the whole set of paths, and its answer replaces the requested
  // index. All targets therefore get the same result.
  if (toggle && index) index = pm::xmp::labelToApply(pm::xmp::sharedSidecarManager(), *index, paths);
  std::optional<std::string> name;
  if (index) name = pm::xmp::labelName(*index);
  writeLabel(name, paths);
}

} // namespace pm::browser
