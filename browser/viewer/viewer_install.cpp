// SPDX-License-Identifier: GPL-3.0-or-later
// The one viewer of the process: its installation on the browser stage, the grid coordinator's
// viewer hooks, and the shell's questions (is the viewer showing, does it take a menu command).
#include "browser/viewer/viewer_install.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/viewer/viewer.h"
#include "foundation/log.h"

namespace pm::browser {

namespace viewer_install_detail {
FullscreenViewer*& sharedPointer() {
  static FullscreenViewer* viewer = nullptr;
  return viewer;
}
} // namespace viewer_install_detail

FullscreenViewer* sharedViewer() {
  return viewer_install_detail::sharedPointer();
}

void installViewer(PMNanoWindowStage& stage) {
  FullscreenViewer*& shared = viewer_install_detail::sharedPointer();
  if (shared) return;
  useViewerStage(&stage);
  shared = new FullscreenViewer(&stage); // lives until the process ends
  stage.setViewerHost(shared);
  ViewerHooks hooks;
  hooks.open = [](const JWGridItem& item) {
    if (FullscreenViewer* viewer = sharedViewer()) viewer->open(item.path);
  };
  hooks.takesRotation = [] {
    FullscreenViewer* viewer = sharedViewer();
    return viewer && viewer->isVisible();
  };
  installViewerHooks(std::move(hooks));
}

void closeViewer() {
  if (FullscreenViewer* viewer = sharedViewer()) viewer->close();
}

void ViewerControllerSet::installViewer() {
  GridCoordinator* coordinator = GridCoordinator::shared();
  if (!coordinator || !coordinator->stage()) {
    pm::log::write("app", "viewer: no browser stage to show it on");
    return;
  }
  pm::browser::installViewer(*coordinator->stage());
}

bool ViewerControllerSet::isViewerShowing() {
  FullscreenViewer* viewer = sharedViewer();
  return viewer && viewer->isVisible();
}

bool ViewerControllerSet::viewerPerformsCommand(const std::string& id) {
  FullscreenViewer* viewer = sharedViewer();
  return viewer && viewer->interceptCommand(id);
}

std::string ViewerControllerSet::viewerPhoto() {
  FullscreenViewer* viewer = sharedViewer();
  return viewer ? viewer->shownPath() : std::string();
}

void installViewerControllers() {
  static ViewerControllerSet* set = new ViewerControllerSet; // never destroyed
  pm::services::install(static_cast<pm::services::BrowserControllers*>(set));
}

} // namespace pm::browser
