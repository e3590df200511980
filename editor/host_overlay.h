// SPDX-License-Identifier: GPL-3.0-or-later
// The controls the controller lays over the editor's stage: the floating tool strip (Zoom, Crop,
// Straighten) over the photo and the small slider panel opened beside a mask or a spot; every
// other event goes on to the next overlay (the palettes). The stage calls the overlay every frame
// and before it handles any pointer or key event itself. UI thread only.
#pragma once

#include "nui/ctx.h"
#include "win/stage/api/stage_view.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pme {
class EdCtx;
}

// What the stage calls; coordinates in view points.
class PMEditorHostOverlay {
public:
  virtual ~PMEditorHostOverlay() = default;
  // Draws this frame's overlay; true asks for another frame at once.
  virtual bool draw(pme::EdCtx& ctx) = 0;
  // A primary press; true takes it (its drags and release then come here).
  virtual bool mouseDown(float x, float y, int64_t clicks) = 0;
  virtual void mouseDragged(float x, float y) = 0;
  virtual void mouseUp(float x, float y) = 0;
  // Pointer movement without a button; true when over something of the overlay.
  virtual bool mouseMoved(float x, float y) = 0;
  virtual bool rightMouseDown(float x, float y) = 0;
  virtual bool keyDown(const NUIKeyEvent& event) = 0;
  // A wheel turn (dy in points, positive scrolls the content down); true when it was used.
  virtual bool scrollWheel(float, float, float) { return false; }
};

namespace pm::editor::detail {

// A handful of numbers edited in a floating panel; shared by whoever opened it.
struct SliderPanel {
  struct Row {
    std::string label;
    std::string key;
    double min = 0, max = 1;
    int decimals = 0;
  };
  std::vector<Row> rows;
  std::map<std::string, double> values; // reading a missing key inserts 0
  std::string segmentLabel;
  std::vector<std::string> segments; // empty: no segmented control
  int segment = 0;
  std::function<void(int)> onSegment;
  std::function<void()> onOpen;
  std::function<void(const std::map<std::string, double>&)> onChange;
  std::function<void(const std::string& key, double value)> onCommit;
  std::function<void()> onClose;
};

// x rounded to decimals places (0..4), halves away from zero.
double quantizeToDecimals(double x, int decimals);

// One entry of the tool strip.
struct OverlayTool {
  const char* id;
  const char* symbol;
  const char* title;
  const char* shortcut;
};
extern const OverlayTool kOverlayTools[3];

class Overlay : public PMEditorHostOverlay {
public:
  bool showTools = true;
  std::function<std::string()> currentTool;
  std::function<void(const std::string&)> chooseTool;
  std::function<std::string(const std::string&)> translate;
  PMEditorHostOverlay* next = nullptr; // not owned
  std::shared_ptr<SliderPanel> panel;
  nui::Rect anchor;
  int activeRow = -1;
  int hoverRow = -1;
  int hoverSegment = -1;
  int hoverTool = -1;
  int pressedTool = -1; // 0..2 a button, 3 the strip's background
  bool nextCaptured = false;
  nui::Rect content; // the working area of the last frame
  nui::Rect viewer;  // the photo's rectangle of the last frame

  bool draw(pme::EdCtx& ctx) override;
  bool mouseDown(float x, float y, int64_t clicks) override;
  void mouseDragged(float x, float y) override;
  void mouseUp(float x, float y) override;
  bool mouseMoved(float x, float y) override;
  bool rightMouseDown(float x, float y) override;
  bool keyDown(const NUIKeyEvent& event) override;
  bool scrollWheel(float x, float y, float dy) override;

  // Closes any open panel, then opens this one (null only closes).
  void openPanel(std::shared_ptr<SliderPanel> panel, nui::Rect anchor);
  // Commits a slider in mid-drag, closes the panel and tells it.
  void dismissPanel();
  // Sets a row's value from outside (clamped and rounded); onChange is not called.
  void setPanelValue(double value, const std::string& key);

  // Geometry of the last frame (empty rectangles when absent).
  nui::Rect toolStripRect() const;
  nui::Rect toolButtonRect(int index) const;
  nui::Rect panelRect() const;
  nui::Rect rowSliderRect(int row) const;
  nui::Rect segmentsRect() const;
  // -1 off the strip, 0..2 a button, 3 the strip between buttons.
  int toolAt(float x, float y) const;

private:
  bool rowValid(int row) const;
  int segmentAt(float x) const;
  void setRowValueFromX(float x);
  std::string translated(const std::string& english) const;
};

// The working area of an editor frame: below the title bar, above the footer.
nui::Rect editorContentRect(const pme::EdCtx& ctx);

} // namespace pm::editor::detail
