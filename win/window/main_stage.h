// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's stage: the browser's window stage with the browser's grid, made once and
// installed once. UI thread only.
#pragma once

#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"
#include "win/shell/services.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <string>

namespace pm::app {

// The process-wide main stage, as the stage window takes it.
NUIStageDelegate& mainStage();

} // namespace pm::app

namespace pm::stage {

// The main stage: paths dropped on the empty parts of the browser window open in the browser,
// while the sidebar and the grid keep their own meaning for drops.
class MainStage : public PMNanoWindowStage {
public:
  using PMNanoWindowStage::PMNanoWindowStage;
  ~MainStage() override = default;
  int draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;
  bool performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;

private:
  // The point lies in the sidebar or in the shown grid.
  bool pointInBrowserControls(NUIPoint p) const;
};

// The window host until the browser's window controller installs itself: logs each operation
// once ("stand-in: " and its name) and does nothing.
class StandInWindowHost : public PMNanoHost {
public:
  void chromeAction(int64_t item, nui::Rect rect) override;
  void setThumbnailSize(double size) override;
  void panelWidthsChanged(double sidebarWidth, double inspectorWidth) override;
  void nanoWindowDidLayout() override;

private:
  bool layoutLogged_ = false;
};

struct StageSize {
  double width = 0;
  double height = 0;
};

// The main stage, made on first use (with its grid, handed to the browser's window controller).
MainStage& mainStage();
// The browser's grid, made with the main stage and shown by it once installed.
PMNanoGridView& mainGrid();
// Gives the stage and grid the stage view and makes the browser's controllers; the first call only.
void installMainStage();
// Whether installMainStage ran.
bool mainStageInstalled();
// The smallest content the main stage accepts, in points.
StageSize mainStageMinimumSize();
// A notice in the browser window without detail or action; kind 0 information, 1 warning.
void showNotice(const std::string& text, int kind);

} // namespace pm::stage
