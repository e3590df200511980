// SPDX-License-Identifier: GPL-3.0-or-later
// The default host of the view and viewer tools: the program's browser services, grid
// coordinator and full-screen viewer.
#include "mcp/view_tool_host.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/services/browser_services.h"
#include "browser/viewer/viewer.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"

namespace pm::mcp {

namespace {

// Returning a reference to the function's static pointer lets setViewToolHost assign the slot that
// viewToolHost reads. Null means that no host is installed.
ViewToolHost*& installedHost() {
  static ViewToolHost* host = nullptr;
  return host;
}

pm::browser::FullscreenViewer* viewer() {
  return pm::browser::sharedViewer();
}

} // namespace

bool ViewToolHost::browserRunning() {
  return pm::browser::isRunning();
}

pm::model::FolderManager* ViewToolHost::folderManager() {
  return pm::browser::services().folderManager;
}

bool ViewToolHost::hasGridCoordinator() {
  return pm::browser::GridCoordinator::shared() != nullptr;
}

// Without a grid coordinator the stored preference answers instead, so a caller gets a usable size
// before the grid exists.
double ViewToolHost::gridThumbnailSize() {
  pm::browser::GridCoordinator* grid = pm::browser::GridCoordinator::shared();
  return grid ? grid->thumbnailSize() : storedThumbnailSize();
}

// Without a coordinator the size is dropped: this method doesn't write the stored preference
// itself, so gridThumbnailSize goes on answering the old value.
void ViewToolHost::setGridThumbnailSize(double size) {
  if (pm::browser::GridCoordinator* grid = pm::browser::GridCoordinator::shared())
    grid->setThumbnailSize(size);
}

// An empty item id is how the grid says it has no item for the path. A missing grid gives the same
// false, so callers that must tell the two apart ask hasGridCoordinator as well.
bool ViewToolHost::gridLists(const std::string& path) {
  pm::browser::GridCoordinator* grid = pm::browser::GridCoordinator::shared();
  return grid && !grid->itemIdForPath(path).empty();
}

double ViewToolHost::storedThumbnailSize() {
  return pm::prefs::doubleForKey(pm::browser::GridCoordinator::kThumbnailSizeKey,
                                 pm::browser::GridCoordinator::kDefaultThumbnailSize);
}

bool ViewToolHost::hasViewer() {
  return viewer() != nullptr;
}

bool ViewToolHost::viewerPresented() {
  return viewer() && viewer()->isVisible();
}

void ViewToolHost::showViewerOn(const std::string& path) {
  if (pm::browser::FullscreenViewer* v = viewer()) v->open(path);
}

void ViewToolHost::closeViewer() {
  pm::browser::closeViewer();
}

void ViewToolHost::viewerNext() {
  if (pm::browser::FullscreenViewer* v = viewer()) v->navigateNext();
}

void ViewToolHost::viewerPrevious() {
  if (pm::browser::FullscreenViewer* v = viewer()) v->navigatePrevious();
}

void ViewToolHost::viewerZoomStep(bool in) {
  if (pm::browser::FullscreenViewer* v = viewer()) v->zoomStep(in);
}

bool ViewToolHost::viewerHasMask() {
  return viewer() && viewer()->hasMask();
}

void ViewToolHost::viewerToggleMask() {
  if (pm::browser::FullscreenViewer* v = viewer()) v->toggleMask();
}

void ViewToolHost::viewerShowPage(int page) {
  if (pm::browser::FullscreenViewer* v = viewer()) v->goToPage(page);
}

// With no viewer the answers are neutral: page 1 of 1, zoom 1, at fit and no mask.
int ViewToolHost::viewerPage() {
  return viewer() ? viewer()->chosenPage() : 1;
}

int ViewToolHost::viewerPages() {
  return viewer() ? viewer()->pageCount : 1;
}

double ViewToolHost::viewerZoom() {
  return viewer() ? viewer()->view.zoom : 1;
}

bool ViewToolHost::viewerAtFit() {
  return !viewer() || viewer()->view.isAtFitZoom();
}

bool ViewToolHost::viewerMaskShown() {
  return viewer() && viewer()->maskShown;
}

// The installed pointer is read on every call, so a change of host shows at the next call. Code
// that runs later, such as a wait's callbacks, should call this again instead of keeping the
// reference.
ViewToolHost& viewToolHost() {
  static ViewToolHost fallback;
  ViewToolHost* host = installedHost();
  return host ? *host : fallback;
}

// The bare pointer is stored, so the host must stay alive until another host, or null, is set.
void setViewToolHost(ViewToolHost* host) {
  installedHost() = host;
}

} // namespace pm::mcp
