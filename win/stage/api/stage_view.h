// SPDX-License-Identifier: GPL-3.0-or-later
// The stage window's side of the stage interfaces: the view a window stage talks back to, key
// events and what is dragged over the stage. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class NUIOverlayHost; // text fields and popup menus laid over the stage

// One key event in the stages' key codes and modifier flags.
struct NUIKeyEvent {
  uint16_t keyCode = 0xFFFF;
  std::u16string characters;
  std::u16string charactersIgnoringModifiers; // a copy of characters
  uint64_t modifierFlags = 0;
  bool isRepeat = false; // the key was already down
  // When the key was pressed, in milliseconds of the windowing system's own clock; 0 unknown.
  // Keys queued behind a slow frame keep the times they were typed at.
  uint32_t timeMs = 0;
};

// Files dragged over or dropped on the stage.
struct PMDragInfo {
  std::vector<std::string> paths; // UTF-8, in the order the drag source lists them
  uint64_t modifierFlags = 0;
};

// What a window stage may ask of the stage window that shows it.
class NUIStageView {
public:
  virtual ~NUIStageView() = default;
  // The renderer's context; null while graphics are not ready.
  virtual NVGcontext* nanoVGContext() = 0;
  virtual NUIOverlayHost* overlayHost() = 0;
  // A frame is wanted.
  virtual void setNeedsDisplay() = 0;
  // Outside a frame: draws one now; inside a frame: asks for another.
  virtual void displayNow() = 0;
  // Inside a frame: forgets the redraw requests raised while it was built.
  virtual void discardRedraw() = 0;
  // Frames keep coming for one more second.
  virtual void keepAnimating() = 0;
  // Called by stages after drawing their content; nothing to do here.
  virtual void contentDrawn() {}
  // {0, 0, width, height} in points.
  virtual nui::Rect bounds() = 0;
  // The pointer in points relative to the stage.
  virtual NUIPoint mouseLocation() = 0;
  // Gives the keyboard focus to the stage.
  virtual void focus() = 0;
};

// One entry of a popup menu that a window stage asks for.
struct PMMenuItem {
  std::string title;
  std::string id; // returned when chosen; empty: cannot be chosen
  std::string shortcut;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::string text; // a further text, shown as the item's tool tip
  std::vector<PMMenuItem> children;
};

// Text entry and popup menus laid over the stage. Rectangles and points are in stage points.
class NUIOverlayHost {
public:
  virtual ~NUIOverlayHost() = default;
  // Shows a popup menu at a point; the chosen item's id, empty when dismissed. Returns after the
  // choice (a nested main loop runs meanwhile).
  virtual std::string runMenu(const std::vector<PMMenuItem>& items, const NUIPoint& position) = 0;
  virtual std::string runMenuAt(const std::vector<PMMenuItem>& items, NUIPoint position) = 0;
  // Opens the one transient text edit over rect (committing an open one first).
  virtual void beginTextEdit(const std::string& text, const std::string& placeholder, nui::Rect rect,
                             std::function<void(const std::string&)> onCommit,
                             std::function<void()> onCancel) = 0;
  virtual void endTextEdit(bool commit) = 0;
  virtual bool isTextEditActive() = 0;
  // Declares a persistent text field for this frame; a rectangle without area hides it.
  virtual void textField(const std::string& id, nui::Rect rect, const std::string& text,
                         const std::string& placeholder, std::function<void(const std::string&)> onChange,
                         std::function<void(const std::string&)> onSubmit,
                         std::function<void()> onEscapeEmpty) = 0;
  virtual bool focusTextField(const std::string& id) = 0;
  virtual bool hasFocus() = 0;
};
