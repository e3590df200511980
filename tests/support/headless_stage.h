// SPDX-License-Identifier: GPL-3.0-or-later
// A window stage driven without a window: the stage's frame loop draws it into an off-screen
// GL context, scripted mouse events reach it as they would from the stage window, and the
// frame can be read back or written as a PNG. For tests of everything drawn on the stage.
#pragma once

#include "win/stage/api/stage_interfaces.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/offscreen_gl.h"

#include <memory>
#include <string>
#include <vector>

namespace pm::test {

class HeadlessStage {
public:
  // A view of width × height points at the given scale (pixels per point).
  HeadlessStage(int widthPoints, int heightPoints, double scale);
  ~HeadlessStage();

  // False (with error()) when no off-screen GL context could be made: tests skip then.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // The stage drawn and fed input (not owned; attached on the first frame).
  void setStage(NUIStageDelegate* stage);

  // The fake UI clock in seconds; frames and the toolkit see it.
  double now = 1000.0;
  void advance(double seconds) { now += seconds; }

  // Draws one frame (forced unless asked otherwise); false when no frame was drawn.
  bool frame(bool force = true);

  void mouseMoved(double x, double y);
  void mouseDown(double x, double y, int64_t clicks = 1, uint64_t modifiers = 0);
  void mouseDragged(double x, double y, uint64_t modifiers = 0);
  void mouseUp(double x, double y, uint64_t modifiers = 0);
  void click(double x, double y) { mouseDown(x, y), mouseUp(x, y); }
  void scroll(double x, double y, double dx, double dy);

  // The last frame's pixels: RGBA8, rows top to bottom, width × height in pixels.
  std::vector<unsigned char> pixels();
  int pixelWidth() const { return widthPx_; }
  int pixelHeight() const { return heightPx_; }
  bool writePng(const std::string& path);

private:
  std::unique_ptr<vg::OffscreenGL> gl_;
  pm::stage::FrameTarget target_;
  NUIStageDelegate* stage_ = nullptr;
  bool attached_ = false;
  bool ok_ = false;
  std::string error_;
  int widthPx_ = 0, heightPx_ = 0;
};

} // namespace pm::test
