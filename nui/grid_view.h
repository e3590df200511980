// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail grid as the browser window stage drives it. This base does nothing: it keeps its
// frame, hidden flag and stage, and every operation answers "not handled"; the grid derives from
// it. Points are relative to the grid's frame. UI thread only.
#pragma once

#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm {
class PMCtx;
}
class PMNanoWindowStage;

class PMNanoGridHost {
public:
  virtual ~PMNanoGridHost() = default;

  NUIStageView* stageView = nullptr;
  nui::Rect frame; // stage points
  bool hidden = false;
  // The stage the grid is drawn in; null before it is attached.
  PMNanoWindowStage* stage = nullptr;

  // Draws into frame; registers no per-cell nodes (those come from appendAccessibleNodes).
  virtual void draw(pm::PMCtx& ctx) {}
  virtual void mouseDown(NUIPoint p, int64_t clicks, uint64_t modifiers) {}
  virtual void mouseDragged(NUIPoint p, uint64_t modifiers) {}
  virtual void mouseUp(NUIPoint p, uint64_t modifiers) {}
  virtual void mouseMoved(NUIPoint p) {}
  virtual void mouseExited() {}
  virtual void rightMouseDown(NUIPoint p, uint64_t modifiers) {}
  virtual void scrollWheel(NUIPoint p, double dx, double dy, bool precise, uint64_t modifiers) {}
  virtual void magnify(double factor, NUIPoint p) {}
  virtual bool keyDown(const NUIKeyEvent& event) { return false; }
  virtual void releaseTextures() {}
  // One node per visible cell and its controls.
  virtual void appendAccessibleNodes(std::vector<nui::Node>& nodes) {}
  // Act on the grid's own nodes; false for any other id.
  virtual bool pressAccessibleNode(const std::string& id) { return false; }
  virtual bool focusAccessibleNode(const std::string& id) { return false; }
  virtual bool scrollAccessibleNodeIntoView(const std::string& id) { return false; }
  virtual int draggingUpdated(const PMDragInfo& drag, NUIPoint p) { return 0; }
  virtual void draggingExited() {}
  virtual bool performDrop(const PMDragInfo& drag, NUIPoint p) { return false; }
};
