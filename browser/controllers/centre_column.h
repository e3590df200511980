// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's centre column beside the grid: a crumb bar along the bottom of the grid
// with the path of the selected photo (or of the open folder), or, when there is nothing to list,
// a placeholder page in place of the grid that says why. The window controller refreshes it on
// every window refresh and lays it out after every layout pass; the stage draws it and hands it
// the mouse. One per process, never destroyed. UI thread only.
//
// Files: centre_column.cpp (state, refresh and input), centre_column_draw.cpp (crumbs and the
// placeholder page drawn), centre_crumbs.cpp (crumbs of a path and the volumes' display names).
#pragma once

#include "nui/window_stage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::browser {

// What decides what the column draws; two states are equal when every member is.
struct CentreState {
  // 0 crumbs; 1 no folder (or the browser not running); 2 folder not found; 3 disk not connected;
  // 4 no results, an empty folder or nothing passes the filters.
  int32_t kind = 1;
  std::string symbol;
  float symbolSize = 48; // pixels
  std::string title;     // translated
  float titleSize = 13;  // points
  std::string detail;    // translated; drawn at 12 points
  bool clearFiltersShown = false;
  std::string path; // the path the crumbs show; empty outside crumb mode

  bool operator==(const CentreState&) const = default;
};

struct Crumb {
  std::string path;
  std::string title;
  std::string symbol; // "internaldrive", "externaldrive.fill", "folder.fill", "photo" or "doc"
  bool clickable = false;
  nui::Rect frame; // set when drawn; used for hit testing
};

// A volume root's display name: its label, else the fallback; asked once per path per process.
std::string shellDisplayName(const std::string& path, const std::string& fallback);

class CentreColumn : public PMNanoCentreHost {
public:
  static constexpr float kBarHeight = 26;

  static CentreColumn& shared();
  CentreColumn() = default;

  // The stage whose overlays show the crumbs' menu (not owned); set by the window controller.
  void setStage(PMNanoWindowStage* stage) { stage_ = stage; }
  PMNanoWindowStage* stage() const { return stage_; }

  // Recomputes the state and the crumbs from the model; true when anything changed.
  bool refresh();
  // Stores the centre rectangle and answers the grid's: the rectangle less the crumb bar in crumb
  // mode, the zero rectangle (the grid hidden) otherwise.
  nui::Rect layout(nui::Rect centre);

  // PMNanoCentreHost
  void draw(pm::PMCtx& ctx) override;
  bool mouseDown(NUIPoint p, int64_t clicks) override;
  void mouseUp(NUIPoint p) override;
  bool mouseMoved(NUIPoint p) override;
  void mouseExited() override;
  bool rightMouseDown(NUIPoint p) override;
  bool scrollWheel(NUIPoint p, double dx, double dy) override;
  std::string toolTip() override;

  // The crumb under a point, or -1 (outside crumb mode or the bar too).
  int32_t crumbAt(NUIPoint p) const;
  // The crumbs of a path: the volume root first, then each component. photo: the last component
  // is the selected photo (else the open folder, tested on disk).
  static std::vector<Crumb> buildCrumbs(const std::string& path, bool photo);

  const CentreState& state() const { return state_; }
  const std::vector<Crumb>& crumbs() const { return crumbs_; }
  nui::Rect frame() const { return frame_; }
  nui::Rect barFrame() const { return barFrame_; }
  nui::Rect clearFiltersFrame() const { return clearFiltersFrame_; }
  float scrollOffset() const { return scrollOffset_; }
  float contentWidth() const { return contentWidth_; }
  int32_t hoveredCrumb() const { return hoveredCrumb_; }
  int32_t pressedCrumb() const { return pressedCrumb_; }
  bool clearFiltersHovered() const { return clearFiltersHovered_; }

private:
  CentreState computeState(bool& photoPath) const;
  void drawCrumbs(pm::PMCtx& ctx);
  void drawPlaceholder(pm::PMCtx& ctx);

  PMNanoWindowStage* stage_ = nullptr; // not owned
  CentreState state_;
  std::vector<Crumb> crumbs_;
  nui::Rect frame_, barFrame_, clearFiltersFrame_;
  float scrollOffset_ = 0;
  float contentWidth_ = 0;
  int32_t hoveredCrumb_ = -1, pressedCrumb_ = -1;
  bool clearFiltersHovered_ = false, clearFiltersPressed_ = false;
};

} // namespace pm::browser
