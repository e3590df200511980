// SPDX-License-Identifier: GPL-3.0-or-later
// A custom-drawn native window: the program paints its whole client area itself, rebuilt from
// scratch on every paint by onDraw, which registers the paint's hit regions (a rectangle, an
// accessible node and up to three actions) through the drawing context (win/native/ui.h). Between
// paints those regions drive the mouse, keyboard navigation, the focus ring and what the
// accessibility layer publishes. Text input is the one exception: text fields are GTK widgets,
// kept per key and placed anew after every paint.
//
// On GTK a surface's window (`hwnd`) is a drawing area made by the accessibility layer, the main
// child of a GtkOverlay that also holds the surface's text fields and its child surfaces. A
// top-level surface is a GtkWindow holding that overlay; a child surface's overlay lies inside its
// owner's, at a rectangle of the owner's client area. Client pixels are device pixels: the paint
// draws at the window's scale (dpiScale), and widget geometry is client pixels over that scale.
//
// Surfaces form a tree through their owners; keyboard focus, the focus ring and onKey are looked
// up on the root, so a window made of several surfaces behaves as one for the keyboard.
//
// Everything here runs on the UI thread. Callbacks may create and destroy surfaces.
#pragma once

#include "win/native/ui.h"
#include "win/native/ui_types.h"
#include "win/stage/api/uia_node.h"

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pm::ui {

// One hit region of the last paint.
struct HitRegion {
  RECT rect;
  pm::uia::Node node;
  bool passive = false; // only carries a node: never hit-tested, focused or activated
  std::string key;      // stable name across paints; drags and commits are matched by it
  std::function<void()> press;
  std::function<void(POINT)> drag;    // client point; on button-down and every move of the drag
  std::function<void(POINT)> context; // screen point; on a right-button release
};

// One native text field of a surface.
struct NativeEdit {
  void* widget = nullptr; // what the overlay holds: the GtkEntry, or the GtkScrolledWindow of a GtkTextView
  void* input = nullptr;  // what takes the focus and holds the text: the GtkEntry or the GtkTextView
  RECT rect;              // where it lies, client pixels
  RECT placed;            // where its widget was last told to lie
  bool seen = false;      // placed during the current paint
  std::string name;       // accessible name
  std::function<void(const std::string&)> onChange;
  bool namePublished = false;
  unsigned flags = 0; // edit::
  // What the last paint asked for; applied right after the paint (GTK forbids changing widgets
  // while drawing).
  std::string text, cue;
};

// One keyboard focus entry: a region (index into regions) or a native edit.
struct FocusEntry {
  int region = -1;
  void* edit = nullptr; // the edit's input widget
  RECT rect;
};

class Surface : public pm::uia::Host {
public:
  Surface();
  // Destroys the window when there still is one (it refers to this object).
  ~Surface() override;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Handlers; each may be empty.
  std::function<void(Ui&)> onDraw;
  // A key press navigation did not take (virtual key of pm::keys::vk, Ctrl down): true when
  // handled. Read on the root; Enter and Escape typed in text fields come here too.
  std::function<bool(unsigned, bool)> onKey;
  // The close box or the window manager's close: when set it runs instead of closing.
  std::function<void()> onClose;
  // The top-level became inactive; the argument is the newly active window of this program (a
  // GtkWindow), null for another program's.
  std::function<void(void*)> onDeactivate;
  std::function<void()> onTimer;
  // The help text of the highlighted pop-up menu entry; empty when the menu closes.
  std::function<void(const std::string&)> onMenuHelp;
  std::function<void()> onResize;
  // A drag, a keyboard value change or an accessibility value change ended, with the region's
  // key; always the surface that owns the region.
  std::function<void(const std::string&)> onCommit;

  bool scrollable = false; // scrolls vertically with the wheel and shows a scroll bar
  COLORREF backgroundColor;
  void* hwnd = nullptr; // the drawing area, null without a window
  Surface* parent = nullptr;
  std::vector<Surface*> children;
  // On the root: the surface and position of the focused entry, and whether the focus ring shows
  // (Enter, Space and arrows then act on the focused entry).
  Surface* focusSurface = nullptr;
  int focusIndex = -1;
  bool focusVisible = false;
  std::vector<HitRegion> regions; // rebuilt by every paint
  std::map<std::string, NativeEdit> edits;
  POINT mouse{-1, -1};
  bool mouseInside = false;
  bool pressed = false; // the left button went down here and is still down
  POINT pressPoint;
  std::string dragKey; // the region being dragged; empty when no drag runs
  int hoverIndex = -1;
  int scroll = 0;            // vertical scroll offset; onDraw subtracts it from its content positions
  int contentHeight = 0;     // set by onDraw (Ui::setContentHeight), 0 at the start of every paint
  bool updatingEdit = false; // the surface writes a field itself: not the user's change

  // Makes the window; true when the surface has one afterwards (also when it already had).
  // A top-level (no style::child) is a GtkWindow transient for parentWindow (a GtkWindow, may be
  // null) at rect in device pixels of the screen (its size the client size); a child lies in
  // owner's client area at rect. owner becomes `parent`. False without a display, or for a child
  // without an owner window.
  bool create(void* parentWindow, Surface* owner, uint32_t style, uint32_t exStyle, const RECT& rect,
              const std::string& title);
  // Destroys the window; the surface can make a new one later.
  void destroyWindow();
  // Moves a child within its owner, or a top-level on the screen (device pixels).
  void move(const RECT& rect);
  void show();
  void hide();
  void setTitle(const std::string& title);
  // The GtkWindow a top-level surface's window lies in (also for a child: its top-level's); null
  // without a window.
  void* topLevelWindow() const;

  // Requests a repaint; nothing without a window. invalidateTree repaints the children too.
  void invalidate();
  void invalidateTree();
  Surface* root();
  // The window's scale: pm::app::dpiScale of the window (GTK's integer scale factor); 1 without a
  // window.
  float dpiScale() const;
  void resetScroll();
  // A repeating timer (period in ms); starting it again replaces the period. Nothing without a
  // window.
  void startTimer(unsigned periodMs);
  void stopTimer();
  // scroll = max(0, min(scroll, max(0, contentHeight - client height))).
  void clampScroll();
  // Scrolls a scrollable surface so that rect lies inside the client area with a margin of
  // int(12 × scale).
  void revealRect(const RECT& rect);
  // The client rectangle; empty without a window.
  RECT clientRect() const;
  // A client point as a screen point.
  POINT clientToScreen(POINT client) const;

  // The last-added region that is not passive and contains the point; -1 when none.
  int hitTest(POINT point) const;
  // The surface's focus entries in reading order (native edits interleaved with the regions).
  std::vector<FocusEntry> focusables() const;
  // One automation id per region: empty for role 0; else the region's key, or the role's prefix,
  // ":" and the first 80 bytes of the name; "#n" added to the n-th use of one id.
  std::vector<std::string> automationIds() const;
  // The region index of an automation id; -1 when none (also for an empty id).
  int findNode(const std::string& id) const;

  // Keyboard focus navigation (called on the root): Tab and Shift+Tab move the focus with
  // wrap-around, Enter and Space press the focused entry, arrows, Page Up/Down, Home and End step a
  // focused value control once the focus ring shows. edit: the input widget the key came from.
  bool navigate(unsigned vk, bool shift, void* edit);

  // Input as the window delivers it (client pixels); tests may call these too.
  void mouseMoved(POINT point);
  void leftButtonDown(POINT point);
  void leftButtonUp(POINT point);
  void rightButtonUp(POINT point);
  // A wheel movement in notches (positive away from the user); false when the surface does not
  // scroll.
  bool wheel(double notches);
  void mouseLeft();
  void captureLost();
  // A key pressed while the surface (not a text field) has the focus; called on the root.
  bool keyDown(unsigned vk, bool shift, bool ctrl, bool alt);
  // A key pressed in one of this surface's text fields: Enter and Escape go to the root's onKey,
  // Tab to navigation; true when the field must not see it.
  bool editKey(NativeEdit& edit, unsigned vk, bool shift);

  // Paints the client area (w × h client pixels) into cr, whose units are client pixels.
  void paint(cairo_t* cr, int width, int height);
  // Paints as the window would, without a window, at a scale; afterwards the surface acts as
  // shown with that client size (tests, benchmarks).
  void paintOffscreen(cairo_t* cr, int width, int height, float scale);

  // The accessibility layer's host.
  void nodes(std::vector<pm::uia::ElementInfo>& out) override;
  void press(const std::string& id) override;
  void focusNode(const std::string& id) override;
  void setValue(const std::string& id, double value) override;
  void focusStage() override;
  void scrollIntoView(const std::string& id) override;

  // Whether the window is shown (for a surface painted without a window: once painted).
  bool shown() const;
  // The surface of a drawing area or a top-level window of the toolkit; null for other widgets.
  static Surface* ofWidget(void* widget);

private:
  friend class Ui; // registers text fields
  struct Gtk;      // the GTK callbacks of the widgets (surface_gtk.h)
  struct FocusListEntry;

  bool windowHasFocus() const;
  void focusWindow();
  int focusedRegion();
  void requestEdit(const std::string& key, const RECT& rect, const std::string& text, const std::string& cue,
                   std::function<void(const std::string&)> onChange, unsigned flags, const std::string& name);
  NativeEdit* editOfInput(void* input);
  static Surface* ofEditInput(void* input);
  void editChanged(void* input);
  bool childPlacement(void* child, RECT& out);
  void afterPaint();
  void windowDestroyed();
  void allocated(int width, int height);
  void deactivated();
  void deactivationSettled();
  void styleChanged();
  std::vector<FocusListEntry> focusList();
  void placeTopLevel(const RECT& rect);
  void applyEdits();
  void removeEdit(std::map<std::string, NativeEdit>::iterator it);
  bool createEditWidget(NativeEdit& edit);
  void releaseEditWidget(NativeEdit& edit);
  void scrollBar(Ui& ui, int w, int h);
  void focusRing(Ui& ui);
  void scheduleAfterPaint();
  bool stepValue(const FocusListEntry& entry, unsigned vk);
  std::string focusedRegionId();

  void* overlay_ = nullptr; // GtkOverlay
  void* window_ = nullptr;  // GtkWindow of a top-level
  RECT childRect_;          // a child's place in its owner
  uint32_t style_ = 0;
  unsigned timer_ = 0; // GLib source ids, 0 when none
  unsigned afterPaint_ = 0;
  unsigned deactivation_ = 0;
  int lastWidth_ = -1, lastHeight_ = -1;
  // A paint without a window (paintOffscreen).
  bool offscreen_ = false;
  int offscreenWidth_ = 0, offscreenHeight_ = 0;
  float offscreenScale_ = 1;
  std::string announcedFocusId_; // the focused node last told to the accessibility layer
  // Expires with the object: callbacks that may destroy the surface are followed by a check.
  std::shared_ptr<char> alive_;
};

// Brings the look of the text fields up to date with the theme (a window's style changed).
void refreshFieldStyle();

} // namespace pm::ui
