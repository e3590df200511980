// SPDX-License-Identifier: GPL-3.0-or-later
// The interfaces between the stage (the window area the program draws into) and the UI
// toolkit: the stage delegate that a window stage implements, and the toolkit's platform hooks,
// font set-up record and accessible node. UI thread only.
#pragma once

#include "win/stage/vg/vg.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class NUIStageView; // the stage window's view of itself (owned by the stage window)
struct NUIKeyEvent; // a key event in the program's key codes and modifier flags
struct PMDragInfo;  // what is being dragged over the stage

// A point in stage points (pixels divided by the display scale).
struct NUIPoint {
  double x = 0;
  double y = 0;
};

namespace nui {

// A rectangle in logical units. Contains a point when x <= px < x + w and y <= py < y + h.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Control kinds of accessible nodes; the names are the ones the program prints.
enum Role : int32_t {
  RoleGroup = 0,
  RoleText = 1,
  RoleImage = 2,
  RoleButton = 3,
  RoleCheckbox = 4,
  RoleRadio = 5,
  RoleTab = 6,
  RoleTabGroup = 7,
  RoleSlider = 8,
  RolePopup = 9,
  RoleMenuButton = 10,
  RoleTextField = 11,
  RoleSearchField = 12,
  RoleRow = 13,
  RoleCell = 14,
  RoleLink = 15,
  RoleValueIndicator = 16,
};

// "group", "text", ... for roles 0..16; "" for others.
const char* roleName(int32_t role);

// One control registered by a frame: for hit testing, automation by id and accessibility.
struct Node {
  int32_t role = RoleGroup;
  std::string id;   // automation id, unique within a frame
  std::string name; // accessible name
  std::string valueText;
  std::string description;
  std::string help;
  std::string parentId; // the id of the node that contains this one; empty at the top
  Rect rect;        // where the control is drawn, in view coordinates
  Rect visibleRect; // the part of rect inside the view
  bool enabled = true;
  bool on = false;
  float value = 0, minimum = 0, maximum = 1, step = 1;
  float spareNumber = 0; // passed on to the accessibility layer unchanged
  int32_t spareInteger = 0;
  int32_t positionInSet = 0, sizeOfSet = 0; // 1-based place among its siblings; 0 when unknown
  bool focused = false;
};

// What the font hook found.
struct FontSetup {
  bool fontsLoaded = false;
  bool monoLoaded = false;
  float sansScale = 1.0f;
  float boldScale = 1.0f;
};

// The process-wide hooks through which the toolkit reaches the platform; any may be empty.
// loadFonts creates the faces in a renderer context and says what it found; the toolkit's
// context stores the answer in its font fields.
struct Platform {
  std::function<FontSetup(NVGcontext* vg)> loadFonts;
  std::function<bool(const std::string& symbol, int pixelSize, std::vector<unsigned char>& mask)>
      rasterizeSymbol;
  std::function<void(NVGcontext* vg, NVGcolor color)> setClearColor;
  std::function<void(const char* text)> log;
};

// The hook table (empty until the shell installs it).
Platform& platform();
// Replaces the whole table; the shell calls it once before the first window is attached.
void setPlatform(const Platform& table);

} // namespace nui

// The content of a window stage. The stage window, the frame loop, the drop target and the
// accessibility host call these with the stage view first. Every operation has a neutral
// default, so a stage overrides what it handles.
class NUIStageDelegate {
public:
  virtual ~NUIStageDelegate() = default;

  // Called once per stage object before its first frame.
  virtual void attach(NUIStageView* view, NVGcontext* vg) {}
  // Draws a frame; sizes in points. Returns true when the stage wants another frame at once.
  virtual bool draw(NUIStageView* view, NVGcontext* vg, double width, double height, double scale) {
    return false;
  }
  // 0 nothing, 1 start moving the main window, 2 toggle its maximised state.
  virtual int64_t mouseDown(NUIStageView* view, NUIPoint p, int64_t clickCount, uint64_t modifiers) {
    return 0;
  }
  virtual void mouseDragged(NUIStageView* view, NUIPoint p, uint64_t modifiers) {}
  virtual void mouseUp(NUIStageView* view, NUIPoint p, uint64_t modifiers) {}
  virtual void mouseMoved(NUIStageView* view, NUIPoint p) {}
  virtual void rightMouseDown(NUIStageView* view, NUIPoint p) {}
  virtual void mouseExited(NUIStageView* view) {}
  // Deltas in lines when precise is false.
  virtual void scrollWheel(NUIStageView* view, NUIPoint p, double dx, double dy, bool precise) {}
  // Called before the drawing context goes away: delete every image made in it.
  virtual void releaseTextures(NUIStageView* view) {}
  virtual bool isAnimating(NUIStageView* view) { return false; }
  virtual void willDraw(NUIStageView* view) {}
  virtual void didDraw(NUIStageView* view) {}
  virtual void magnify(NUIStageView* view, double factor, NUIPoint p) {}
  // Button 2 is the middle button.
  virtual void otherMouseDown(NUIStageView* view, NUIPoint p, int64_t button) {}
  virtual void otherMouseDragged(NUIStageView* view, NUIPoint p, int64_t button) {}
  virtual void otherMouseUp(NUIStageView* view, NUIPoint p, int64_t button) {}
  virtual bool keyDown(NUIStageView* view, const NUIKeyEvent& event) { return false; }
  // Offered each key-down before the window's key commands: true when the stage took it (the
  // viewer's Alt+arrows, which the commands would take as back and forward). Anything not taken
  // goes to the commands and then to keyDown.
  virtual bool keyBeforeCommands(NUIStageView* view, const NUIKeyEvent& event) { return false; }
  virtual bool keyUp(NUIStageView* view, const NUIKeyEvent& event) { return false; }
  // Shift, Ctrl and Alt changes (and F10 going down).
  virtual void flagsChanged(NUIStageView* view, const NUIKeyEvent& event) {}
  // 1 horizontal resize, 2 and 3 move, 4 cross, 5 hand, 7 text, 8 vertical resize, else arrow.
  virtual int cursorAt(NUIStageView* view, NUIPoint p) { return 0; }
  virtual std::string toolTipAt(NUIStageView* view) { return {}; }
  // The nodes collected while the stage last drew, or null.
  virtual const std::vector<nui::Node>* accessibleNodes(NUIStageView* view) { return nullptr; }
  virtual void pressNode(NUIStageView* view, const std::string& nodeId) {}
  virtual void setNodeValue(NUIStageView* view, double value, const std::string& nodeId) {}
  virtual void focusNode(NUIStageView* view, const std::string& nodeId) {}
  virtual void scrollNodeIntoView(NUIStageView* view, const std::string& nodeId) {}
  // Returns the drag operation: 0 refuses, bit 0 asks for a copy.
  virtual int draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) { return 0; }
  virtual void draggingExited(NUIStageView* view) {}
  virtual bool performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) { return false; }
};
