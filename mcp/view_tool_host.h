// SPDX-License-Identifier: GPL-3.0-or-later
// What the view, panel, sidebar and viewer tools read and drive of the browser: the folder model,
// the grid coordinator and the full-screen viewer.
//
// The default host reaches the program's single instances (the browser services, the installed
// grid coordinator, the process-wide viewer); tests install a host of their own. UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace pm::model {
class FolderManager;
}

namespace pm::mcp {

class ViewToolHost {
public:
  virtual ~ViewToolHost() = default;
  virtual bool browserRunning();
  // The browser's folder model; null while there is none.
  virtual pm::model::FolderManager* folderManager();

  // The grid coordinator.
  virtual bool hasGridCoordinator();
  virtual double gridThumbnailSize();
  virtual void setGridThumbnailSize(double size);
  // The grid lists the photo (it has an item for the path).
  virtual bool gridLists(const std::string& path);
  // The stored "thumbnailSize" preference, 280 when never stored.
  virtual double storedThumbnailSize();

  // The full-screen viewer.
  virtual bool hasViewer();
  virtual bool viewerPresented();
  virtual void showViewerOn(const std::string& path);
  virtual void closeViewer();
  virtual void viewerNext();
  virtual void viewerPrevious();
  // The zoom factor times 2 (in) or times 0.5, about the centre of the view.
  virtual void viewerZoomStep(bool in);
  virtual bool viewerHasMask();
  virtual void viewerToggleMask();
  virtual void viewerShowPage(int page);
  virtual int viewerPage();
  virtual int viewerPages();
  virtual double viewerZoom();
  virtual bool viewerAtFit();
  virtual bool viewerMaskShown();
};

// The installed host, else the default one.
ViewToolHost& viewToolHost();
// Null restores the default host. The host is not owned.
void setViewToolHost(ViewToolHost* host);

} // namespace pm::mcp
