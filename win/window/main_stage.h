// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's stage: the browser's window stage with its grid, made once and installed once.
//
// Until the browser's own window stage and grid exist, the base below is a plain stage that clears
// to the window colour, refuses drops of its own and reports its left column from the width it was
// made with. UI thread only.
#pragma once

#include "win/shell/services.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <string>

namespace pm::app {

// The window's background colour, 0xRRGGBBAA.
constexpr uint32_t kWindowColor = 0x16181CFF;

class PlainStage : public NUIStageDelegate {
public:
  bool draw(NUIStageView* view, NVGcontext* vg, double width, double height, double scale) override;
};

// The process-wide main stage, as the stage window takes it.
NUIStageDelegate& mainStage();

} // namespace pm::app

// The browser's thumbnail grid as the main stage uses it: where it lies and whether it is shown.
class PMNanoGridView {
public:
  NUIStageView* stageView = nullptr;
  nui::Rect frame; // stage points
  bool hidden = false;
  // The stage the grid is drawn in; null before it is attached.
  NUIStageDelegate* stage = nullptr;
  void attachToStage(NUIStageDelegate* owner) { stage = owner; }
};

// The browser's window stage (plain until the browser draws its own).
class PMNanoWindowStage : public pm::app::PlainStage {
public:
  PMNanoWindowStage(pm::browser::NanoWindowController* controller, double leftColumnWidth,
                    double inspectorWidth);
  // {0, 0, left column width - 1, view height}; all zero without a positive width or height.
  nui::Rect leftColumnRect() const;
  void setStageView(NUIStageView* view) { view_ = view; }
  NUIStageView* stageView() const { return view_; }
  double inspectorWidth() const { return inspectorWidth_; }

private:
  pm::browser::NanoWindowController* controller_;
  double leftColumnWidth_;
  double inspectorWidth_;
  NUIStageView* view_ = nullptr;
};

namespace pm::stage {

// The main stage: paths dropped on the empty parts of the browser window open in the browser,
// while the left column and the grid keep their own meaning for drops.
class MainStage : public PMNanoWindowStage {
public:
  using PMNanoWindowStage::PMNanoWindowStage;
  ~MainStage() override = default;
  int draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;
  bool performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;
  // The grid whose frame drops leave alone; null for none.
  void setGrid(PMNanoGridView* grid) { grid_ = grid; }

private:
  // The point lies in the left column or in the shown grid.
  bool pointInBrowserControls(NUIPoint p) const;
  PMNanoGridView* grid_ = nullptr;
};

struct StageSize {
  double width = 0;
  double height = 0;
};

// The main stage, made on first use (with its grid, handed to the browser's window controller).
MainStage& mainStage();
// The grid made with the main stage.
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
