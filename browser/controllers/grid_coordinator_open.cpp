// SPDX-License-Identifier: GPL-3.0-or-later
// What the grid coordinator does when the grid opens an item, runs its default action, rates it,
// gets a file dropped on it or files dropped from the file manager, and the window command that
// shows a photo's XMP data. UI thread only.
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/editor_history.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/open_with.h"
#include "browser/controllers/xmp_data_window.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

namespace pm::browser {

namespace grid_open_detail {

// How long a file dropped from the file manager waits to be selected in its folder's listing.
constexpr double kDropSelectionHoldSeconds = 6;

// The grid's cell of a photo, or a bare one naming it when the grid shows no such cell.
JWGridItem cellForPhoto(JWGridSurface* grid, const std::string& path) {
  // The scan skips folder cells, so a folder whose path equals the photo's is not returned. The
  // first match comes back as a copy, which stays valid if the grid is relisted later.
  if (grid)
    for (const JWGridItem& c : grid->items())
      if (!c.isFolder && c.path == path) return c;
  // The bare cell carries just the id, the path and the name, and its other fields keep their
  // defaults. The id has the form "image-" plus the path, so "C:/p/a.jpg" gives
  // "image-C:/p/a.jpg".
  JWGridItem cell;
  cell.url = "image-" + path;
  cell.path = path;
  cell.displayName = pm::path::lastComponent(path);
  return cell;
}

} // namespace grid_open_detail

// ---------------------------------------------------------------- opening

void GridCoordinator::gridView_openItem_flags(JWGridSurface*, const JWGridItem& item, uint64_t flags) {
  openItem(item, flags);
}

void GridCoordinator::openItem(const JWGridItem& item, uint64_t flags) {
  // The lookup goes by the cell's id rather than its path. A cell that the listing no longer knows
  // gives null and the open is dropped silently.
  const pm::model::BrowserItem* found = browserItemForId(item.url);
  if (!found) return;
  if (found->isFolder()) {
    openFolder(found->path());
    return;
  }
  if (const pm::model::ImageFile* image = found->imageIf()) {
    const pm::model::ImageFile copy = *image; // the open may relist
    openImage(copy, flags);
  }
}

// Tries the destinations in a fixed order: media files go to the viewer, then the RAW editor takes
// what it can open, then an outside application, and the viewer gets the rest. The flags have no
// effect here, hence the unnamed parameter.
void GridCoordinator::openImage(const pm::model::ImageFile& file, uint64_t) {
  namespace ow = pm::browser::openwith;
  const std::string path = file.path;
  // The cell is built before the routing because two of the branches below hand it to the viewer.
  const JWGridItem cell = grid_open_detail::cellForPhoto(grid_, path);
  if (file.isMediaFile()) {
    openInViewer(cell);
    return;
  }
  // Without the RAW editor built in, a photo that would open there opens in the viewer.
  if (ow::opensInEditor(path) && pm::editor::isAvailable()) {
    pm::editor::openInEditor(path);
    return;
  }
  // Two cases leave the program: a file that is not of the images kind, and an image whose route
  // is an application. An image with any other route falls through to the viewer, and so does an
  // editor photo when the editor is not available. openFiles answers a path only when something
  // failed, and that path names the file in the notice.
  if (ow::kindForPath(path) != ow::images || ow::route(path) == ow::application) {
    if (const std::optional<std::string> failed = ow::openFiles({path}))
      notice(pm::l10n::format("No app is set to open “%s”.", pm::path::lastComponent(*failed).c_str()), true);
    return;
  }
  openInViewer(cell);
}

// The default action: the remembered photo when there is one, else the item itself.
void GridCoordinator::gridView_showInViewer(JWGridSurface*, const JWGridItem& item) {
  // Starts from the clicked item and is replaced only while the browser runs and the selection
  // remembers a photo. With "a.jpg" clicked and "b.jpg" remembered, "b.jpg" is shown.
  std::string path = item.path;
  pm::model::FolderManager* m = model();
  if (running() && m)
    if (const pm::model::ImageFile* remembered = m->selection().rememberedImage()) path = remembered->path;
  // When the path did not change, the grid's own item is passed on with all its fields. Otherwise
  // a cell has to be found for the remembered photo, or made if the grid does not list it.
  if (path == item.path) {
    openInViewer(item);
    return;
  }
  const JWGridItem cell = grid_open_detail::cellForPhoto(grid_, path);
  openInViewer(cell);
}

void GridCoordinator::gridView_openInPhotoEditor(JWGridSurface*, const JWGridItem& item) {
  if (!item.isFolder) openInQuendry(item.path);
}

void GridCoordinator::gridView_setRating_forItem(JWGridSurface*, int64_t rating, const JWGridItem& item) {
  if (item.isFolder || !running()) return;
  // Hands over a list of one path. The range check and the refusal of read-only photos happen in
  // writeRating, so they are not repeated here.
  writeRating(int32_t(rating), {item.path});
}

// ---------------------------------------------------------------- drops

void GridCoordinator::gridView_applyDroppedSidecar_toItem(JWGridSurface*, const std::string& sidecarPath,
                                                          const JWGridItem& item) {
  applyDroppedFile(sidecarPath, item);
}

// Applies the develop settings of a dropped file to one photo. The read-only refusal is asked for
// first, so that a refused photo gets its own message and no write is tried.
void GridCoordinator::applyDroppedFile(const std::string& droppedPath, const JWGridItem& item) {
  if (item.isFolder) return;
  const std::string refusal = pm::xmp::sharedReadOnlyRefusal(item.path);
  if (!refusal.empty()) {
    notice(refusal, true);
    return;
  }
  const int written = pm::editor::applyDevelopFromSidecarFile(droppedPath, {item.path});
  const std::string name = pm::path::lastComponent(droppedPath);
  // The result is either this marker or a count of written photos, so the marker is tested before
  // the value is compared as a number. A count above zero leads to a rescan, and what remains is
  // reported as a failed write.
  if (written == pm::editor::kNoDevelopInFile) {
    coordinatorServices().beep();
    pm::log::write("app", "dropped XMP has no develop settings: " + name);
    notice(pm::l10n::format("“%s” carries no develop settings.", name.c_str()), true);
  } else if (written > 0) {
    if (running())
      if (pm::model::FolderManager* m = model()) m->rescanNow();
  } else {
    notice(pm::l10n::tr(
               "The develop of this file could not be written (it cannot be developed, or it is read-only)."),
           true);
  }
}

void GridCoordinator::gridView_openDroppedPaths(JWGridSurface*, const std::vector<std::string>& paths) {
  explorerDropPaths(paths);
}

// Only the first dropped path counts: dropping "a.jpg" and "b.jpg" together opens the folder of
// "a.jpg" and selects that file. A path that does not exist is ignored before the search and the
// filters are touched, so a useless drop leaves the view as it was.
void GridCoordinator::explorerDropPaths(const std::vector<std::string>& paths) {
  pm::model::FolderManager* m = model();
  if (paths.empty() || !running() || !m) return;
  const std::string path = pm::path::normalized(paths.front());
  if (path.empty() || !pm::path::exists(path)) return;
  // Leave any search presentation and switch the filters off.
  m->clearSearch();
  // An active filter could hide the dropped file from the listing, and the selection asked for
  // below would then find nothing.
  if (m->hasActiveFilters()) m->filterState().clearAll();
  if (pm::path::isDirectory(path)) {
    pm::log::write("app", "Explorer drop on grid: folder " + pm::path::lastComponent(path));
    m->navigateTo(path);
    return;
  }
  const std::string folder = pm::path::parent(path);
  pm::log::write("app", "Explorer drop on grid: " + pm::path::lastComponent(path) + " -> opening " +
                            pm::path::lastComponent(folder));
  m->navigateTo(folder);
  // The hold follows the navigation because it concerns the listing of the folder just opened. It
  // waits for the file to turn up there, for at most the time given.
  m->selection().holdSelection(path, grid_open_detail::kDropSelectionHoldSeconds);
}

// ---------------------------------------------------------------- XMP data

void GridCoordinator::showXMPData(const std::string& path) {
  const std::string name = pm::path::lastComponent(path);
  const std::string title = pm::l10n::format("XMP Data - %s", name.c_str());
  std::string text;
  // A sidecar wins over embedded data. When one exists but cannot be read, the window shows the
  // error text and the embedded packet is not tried.
  if (const std::optional<std::string> sidecar = pm::xmp::findSidecar(path)) {
    const std::string sidecarName = pm::path::lastComponent(*sidecar);
    if (const std::optional<std::string> content = pm::xmp::readUtf8File(*sidecar))
      text = "=== XMP Sidecar File: " + sidecarName + " ===\n\n" + *content;
    else
      text = "Error reading sidecar XMP file: " + sidecarName + " is not readable as UTF-8 text.";
  } else {
    // Stays empty when the photo has no readable record or the record yields no packet. That case
    // and an empty packet both end in the same alert, without opening the window.
    std::optional<std::string> embedded;
    if (const std::optional<pm::xmp::EmbeddedSourceRecord> record = pm::xmp::EmbeddedXMP::readRecord(path))
      embedded = pm::xmp::embeddedXMPPacket(*record, false);
    if (!embedded || embedded->empty()) {
      showAlert(pm::l10n::tr("No XMP Data"),
                pm::l10n::tr("This image does not have XMP sidecar file or embedded XMP metadata."), false,
                false);
      return;
    }
    text = "=== Embedded XMP Metadata ===\n\n" + *embedded;
  }
  pm::browser::showXMPDataWindow(title, text);
}

void GridCoordinator::showXMPDataOfCurrentPhoto() {
  pm::model::FolderManager* m = model();
  if (!running() || !m) return;
  std::optional<std::string> path;
  // The remembered photo comes before the selected one, the same preference as in
  // photoOfSelection.
  if (const pm::model::ImageFile* remembered = m->selection().rememberedImage())
    path = remembered->path;
  else
    path = m->selection().selectedImage();
  if (path && !path->empty())
    showXMPData(*path);
  else
    notice(pm::l10n::tr("No photo is selected."), false);
}

} // namespace pm::browser
