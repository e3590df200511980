// SPDX-License-Identifier: GPL-3.0-or-later
// The editor panels' own state in the editor context: the frame's rectangles as the panels use
// them, the viewer's zoom and full-resolution tier, the crop, level and zoom tools, the shared UI
// state map, and the entry points of the develop sections drawn elsewhere. UI thread only.
#pragma once

#include "editor/panels/frame.h"
#include "nui/ctx.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

// What the develop sections answer through the control ids and the value field. Their owners
// fill them; until then each does nothing.
struct SectionEntryPoints {
  std::function<void(int32_t zone, int32_t component, double value)> setWheelValue;
  std::function<bool(const std::string& key)> pressCropPageKey;
  std::function<bool(const std::string& rest)> pressPresetsControl;
};

// A colour-grading wheel's puck drag; cleared whole between drags.
struct WheelDrag {
  bool active = false, moved = false;
  int32_t wheel = 0;
  float hue = 0, saturation = 0, startHue = 0, startSaturation = 0;
  float effectiveX = 0, effectiveY = 0, lastX = 0, lastY = 0;
  std::string photoPath; // the open photo when the drag began
};

// A tone-curve point drag (channel -1 before the first press).
struct CurveDrag {
  int32_t channel = -1;
  int32_t index = -1, partner = -1;
  bool dragging = false, belowThreshold = false, pulledOut = false, added = false, liveStarted = false;
  float grabX = 0, grabY = 0, pressX = 0, pressY = 0;
  float lastAddedX = -1;
  nui::Rect graph;
  std::vector<float> working; // x, y pairs
};

struct PanelState {
  // Frame rectangles (stage units), set by the frame layout every frame.
  FrameLayout frame;
  nui::Rect viewer, masks, inspector;
  float titleBarInset = 0;
  std::vector<BottomButton> bottomButtons; // rebuilt every frame
  int64_t hoveredButton = 0, pressedButton = 0;

  // Viewer.
  float customScale = 0;        // scale of zoom mode 3; 0 none
  float imageW = 0, imageH = 0; // the photo's logical size in pixels
  float panAnchorX = 0, panAnchorY = 0;
  bool tierOn = false;
  int64_t tierSize = 0;

  // Crop page and its tools.
  bool cropPageOpen = false;
  bool aspectLock = true;    // the crop page's Constrain
  int32_t cropChip = 1;      // the chosen aspect chip (1 "Original")
  int32_t cropDragKind = -1; // 0..7 handles, 8 move, 9 rotating
  bool cropMoved = false;
  std::array<double, 4> liveCrop{0, 0, 1, 1};
  std::array<double, 4> pressCrop{0, 0, 1, 1};
  float cropPressX = 0, cropPressY = 0;
  double pressDirection = 0; // degrees from the crop's centre to the press
  double angleAtPress = 0;
  bool liveStraightenOn = false;
  double liveStraightenAngle = 0;
  bool levelOn = false, levelDrawing = false;
  float levelX0 = 0, levelY0 = 0, levelX1 = 0, levelY1 = 0;

  // Inspector.
  int32_t inspectorTab = 0; // 0 develop, 1 crop, 2 presets, 3 metadata
  float inspectorScroll = 0;
  double inspectorScrollTime = -10;
  float inspectorContentHeight = 0;
  bool gripDragging = false;
  bool labCurvesShown = false; // the tone curve shows its Lab curves
  bool presetLabelShown = false;
  float presetAmount = -1;
  bool panModeUsed = false;

  // Zoom tool (held key).
  bool zoomToolHeld = false, zoomPressed = false, zoomScrubbing = false;
  float zoomPressX = 0, zoomPressY = 0, zoomAtPress = 1;

  // The panel's stored choices ("mixerColor", "gradeView", "wbCustom"; absent names read 0).
  std::map<std::string, int32_t> uiState;

  SectionEntryPoints sections;

  WheelDrag wheelDrag;
  CurveDrag curveDrag;
  int32_t labCurvesCache = -1; // "NanoEditorCurveSet" once read: 1 the Lab curves
  // The develop rows' slider drag and cached switches (editor/panels/section_rows.h).
  std::shared_ptr<struct DevelopRowsState> developRows;

  // The masks panel's and the mask tools' record (editor/panels/masks_panel.h).
  std::shared_ptr<struct MaskUI> maskUI;
};

// The context's panel state, made on first use.
PanelState& panels(EdCtx& ctx);

} // namespace pme
