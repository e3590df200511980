// SPDX-License-Identifier: GPL-3.0-or-later
// What the stage knows of the right-hand panel: the snapshot its controller publishes, the host
// that answers for it, the panel's per-window state, and how its rows measure. UI thread only.
#pragma once

#include "nui/space_map.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/vg/vg.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace nui {
class Ctx;
}

// Colour codes of line texts, dots and symbols: 0 primary, 1 secondary, 2 orange, 3 green, 4 red,
// 5 yellow, 6 grey, 7 the accent, 8 transparent.
using PMInspectorTint = int64_t;

// A button, link or chip of a line.
struct PMNanoInspectorControl {
  std::string key; // reported when pressed
  std::string title;
  std::string badge;
  std::string help;
  std::string symbol;
  PMInspectorTint tint = 0;
  bool outlined = false;
  bool link = false;
  bool enabled = true;
  std::string count;
  bool selected = false;
  bool opensMenu = false;
};

// One line of the inspector's document.
struct PMNanoInspectorLine {
  int64_t type = 0; // 0 section, 1 disclosure, 2 headline, 3 fact, 4 text, 5 row, 6 progress, 7 chips,
                    // 8 empty state, 9 gap, 10 meter, 11 chips in one row
  std::string id;
  std::string title, note, value, detail, trailing, help;
  std::string symbol;
  std::string imageKey;
  PMInspectorTint titleTint = 0, valueTint = 0, detailTint = 0, trailingTint = 0, symbolTint = 0, dotTint = 0;
  double fontSize = 0;
  bool titleBold = false, valueBold = false;
  bool keepEnd = false;
  bool background = false;
  bool monospaced = false;
  double indent = 0;
  double imageSize = 0;
  double progress = std::numeric_limits<double>::quiet_NaN();
  bool expanded = false;
  bool busy = false;
  int64_t maxLines = 0;
  double fixedHeight = 0;
  std::vector<PMNanoInspectorControl> controls;
};

struct PMNanoInspectorTab {
  int64_t id = 0;
  std::string symbol;
  std::string title;
};

// Immutable once published (held through a shared pointer to const).
struct PMNanoInspector {
  std::string title;
  std::string summary;
  std::vector<PMNanoInspectorTab> tabs;
  int64_t currentTab = 0;
  std::vector<PMNanoInspectorLine> lines;
  // The space-map tab's map; null while another tab is shown.
  std::shared_ptr<const PMNanoSpaceMap> spaceMap;
};

// The inspector controller's side. The stage calls these on the UI thread.
class PMNanoInspectorHost {
public:
  virtual ~PMNanoInspectorHost() = default;
  virtual void inspectorSelectTab(int64_t tab) {}
  virtual void inspectorPress(const std::string& key) {}
  virtual void inspectorContextMenu(const std::string& lineKey, NUIPoint point) {}
  // A texture the inspector found missing; delivered later through the stage's setImage.
  virtual void inspectorWantsImage(const std::string& name) {}
  virtual void inspectorOpenMenu(const std::string& key, nui::Rect rect) {}
  virtual void inspectorSpaceMapPress(const std::string& path) {}
  virtual void inspectorSpaceMapOpen(const std::string& path) {}
  virtual void inspectorSpaceMapContextMenu(const std::string& path, bool folder, NUIPoint point) {}
};

enum InspectorLayoutKind : int32_t {
  InspectorItemTab = 0,
  InspectorItemLine = 1,
  InspectorItemButton = 2,
  InspectorItemChip = 3,
  InspectorItemDisclosure = 4,
};

// One laid-out element of a frame.
struct InspectorLayoutItem {
  int32_t kind = InspectorItemLine;
  int64_t line = -1;  // -1 for tabs and the space map's items
  int64_t index = -1; // tab or control index; -1 for lines
  nui::Rect rect;
  std::string key;
  std::string aux; // tab title, line help or control help
};

// The inspector's per-window state; reset when a null snapshot arrives.
struct InspectorViewState {
  nui::Rect summaryRect, tabStripRect, bodyRect, viewportRect;
  std::vector<InspectorLayoutItem> items;
  std::vector<float> lineOffsets, lineHeights;
  std::vector<std::vector<std::string>> lineWrapped;
  float contentHeight = 0;
  int64_t measuredGeneration = -1;
  float measuredWidth = 0;
  int64_t measureCount = 0; // lines measured so far (each full measure adds the line count)
  int64_t lastTab = -1;
  float scrollOffset = 0;
  double scrollActivity = 0;
  std::string hoverKey;
  int32_t hoverKind = -1;
  std::string pressKey;
  int32_t pressKind = -1;
  std::vector<std::string> requestedImages; // missing textures, handed to the host after the frame
};

namespace pm {

// Row sizes and rectangles: they depend on the row and the text faces alone.
float inspectorFontSize(const PMNanoInspectorLine& line);
float inspectorRowHeight(const PMNanoInspectorLine& line);
NVGcolor lineTint(PMInspectorTint tint);
std::vector<nui::Rect> lineControlRects(nui::Ctx& ctx, const PMNanoInspectorLine& line, nui::Rect r);
std::vector<nui::Rect> chipRects(nui::Ctx& ctx, const PMNanoInspectorLine& line, nui::Rect r);
float chipBlockHeight(nui::Ctx& ctx, const PMNanoInspectorLine& line, float width);
float lineTextWidth(nui::Ctx& ctx, const PMNanoInspectorLine& line, float width);
// Label, bar, value column, end strip.
std::vector<nui::Rect> meterRects(const PMNanoInspectorLine& line, nui::Rect r);
float controlsLeft(nui::Ctx& ctx, const PMNanoInspectorLine& line, nui::Rect r);
std::string fitLineText(nui::Ctx& ctx, const PMNanoInspectorLine& line, const std::string& text, float width,
                        float size, bool bold);

} // namespace pm
