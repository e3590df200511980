// SPDX-License-Identifier: GPL-3.0-or-later
// The stage window on a GtkGLArea: start-up of the renderer, the frame timer and input routing.
#include "win/window/stage_window.h"

#include "foundation/log.h"
#include "nui/pmg_runtime.h"
#include "win/shell/commands.h"
#include "win/shell/keymap_internal.h"
#include "win/shell/keys.h"
#include "win/shell/l10n.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"
#include "win/shell/ui_turn_trace.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/accessibility_host.h"
#include "win/window/cursors.h"
#include "win/window/drag_source.h"
#include "win/window/drop_target.h"
#include "win/window/hdr_output.h"
#include "win/window/input_routing.h"
#include "win/window/overlays.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

namespace pm::stage {
namespace {

// The frame timer's period: about one frame of a 60 Hz display.
constexpr guint kFrameTimerMs = 16;
// Frames keep coming this long after the stage changed, so animations that start then run.
constexpr double kAnimateAfterChangeSeconds = 1.0;

class StageViewImpl final : public NUIStageView {
public:
  NVGcontext* nanoVGContext() override;
  NUIOverlayHost* overlayHost() override { return &overlays(); }
  void setNeedsDisplay() override;
  void displayNow() override;
  void discardRedraw() override;
  void keepAnimating() override;
  nui::Rect bounds() override;
  NUIPoint mouseLocation() override { return pm::stage::mouseLocation(); }
  void focus() override { focusStageWindow(); }
};

struct StageWindow {
  GtkWidget* area = nullptr;
  FrameTarget target;
  StageViewImpl view;
  std::set<NUIStageDelegate*> attachedStages;
  std::function<void(bool)> attached;
  bool attachTried = false;
  bool leftDown = false;
  int otherButton = 0;
  std::unique_ptr<ClickCounter> clicks;
  int wheelLines = kWheelScrollLines;
  std::set<guint16> keysDown; // hardware key codes held, for the repeat flag
  int pressButton = 0, pressRootX = 0, pressRootY = 0;
  uint32_t pressTime = 0;
  bool havePress = false;
  guint timer = 0;
  guint presentSoon = 0;      // the idle that draws the next frame ahead of the toolkit's paint
  bool drawnAhead = false;    // the framebuffer holds a frame the toolkit has yet to copy
  GtkGesture* zoom = nullptr; // pinch on a touchpad
  std::string toolTipText;    // what the stage's tool tip shows now
  PinchTracker pinch;
};

StageWindow& sw() {
  static StageWindow* w = new StageWindow; // lives for the process
  return *w;
}

void presentSoon();
gboolean onPresentSoon(gpointer);

NVGcontext* StageViewImpl::nanoVGContext() {
  // Image uploads and trims also run from posted work, outside a frame: the GL area's context
  // must be current for them.
  StageWindow& w = sw();
  if (!w.target.drawing && w.area && gtk_widget_get_realized(w.area))
    gtk_gl_area_make_current(GTK_GL_AREA(w.area));
  return pm::stage::nanoVGContext();
}

void StageViewImpl::setNeedsDisplay() {
  sw().target.dirty = true;
}
void StageViewImpl::displayNow() {
  StageWindow& w = sw();
  w.target.dirty = true;
  if (w.target.drawing) return;
  presentSoon();
}
void StageViewImpl::discardRedraw() {
  if (sw().target.drawing) sw().target.dirty = false;
}
void StageViewImpl::keepAnimating() {
  sw().target.animateUntil = uiClock() + 1.0;
}
nui::Rect StageViewImpl::bounds() {
  const StageWindow& w = sw();
  const double s = backingScale();
  return {0, 0, static_cast<float>(w.target.widthPx / s), static_cast<float>(w.target.heightPx / s)};
}

// Draws the next frame ahead of the toolkit's next paint, once however often it is asked before
// then (the idle runs just before the toolkit's paint).
void presentSoon() {
  StageWindow& w = sw();
  if (!w.area || w.presentSoon) return;
  w.presentSoon = g_idle_add_full(GDK_PRIORITY_REDRAW - 1, onPresentSoon, nullptr, nullptr);
}

// The position of an event on the stage in points: GTK hands logical pixels, which are the
// device pixels divided by the widget's integer scale.
NUIPoint eventPoint(double x, double y) {
  const double s = backingScale();
  return pixelsToPoints(x * s, y * s, s);
}

// Asks the stage for its tool tip; the widget is touched only when the text changed, so that a tip
// being shown is not hidden and queried again on every move.
void updateToolTip() {
  StageWindow& w = sw();
  if (!w.target.stage || !w.area) return;
  const std::string tip = w.target.stage->toolTipAt(&w.view);
  if (tip == w.toolTipText) return;
  w.toolTipText = tip;
  gtk_widget_set_tooltip_text(w.area, tip.empty() ? nullptr : tip.c_str());
}

void updateModifiers(guint state) {
  pm::keys::setModifierFlags(pm::keys::modifierFlagsOfState(state));
}

void attachIfNew(NUIStageDelegate* stage) {
  StageWindow& w = sw();
  if (!stage || !graphicsReady() || !nanoVGContext() || w.attachedStages.count(stage)) return;
  w.attachedStages.insert(stage);
  stage->attach(&w.view, nanoVGContext());
}

// Asks the toolkit to copy what the last frame changed from the GL area's framebuffer to the
// window: the boxes it drew again, or all of it. The toolkit then repaints and uploads only that
// part of the window, where a queued render makes it paint and copy the whole area.
void queueChangedPart() {
  StageWindow& w = sw();
  const FrameTarget& t = w.target;
  if (t.damageBoxes < 0) {
    gtk_widget_queue_draw(w.area);
    return;
  }
  const int s = std::max(1, gtk_widget_get_scale_factor(w.area));
  for (int i = 0; i < t.damageBoxes; i++) {
    const int* b = t.damage + 4 * i;
    const int x0 = b[0] / s, y0 = b[1] / s, x1 = (b[0] + b[2] + s - 1) / s, y1 = (b[1] + b[3] + s - 1) / s;
    gtk_widget_queue_draw_area(w.area, x0, y0, x1 - x0, y1 - y0);
  }
}

// Draws the stage's frame into the GL area's framebuffer now, outside the toolkit's paint, and
// queues the copy of what changed; the render the paint then asks for finds the frame drawn.
// Before the area has its buffers, a render is queued as usual.
void drawAhead() {
  StageWindow& w = sw();
  if (!w.area) return;
  GtkGLArea* area = GTK_GL_AREA(w.area);
  if (!gtk_widget_get_realized(w.area) || !graphicsReady() || !w.attachTried || gtk_gl_area_get_error(area)) {
    gtk_gl_area_queue_render(area);
    return;
  }
  gtk_gl_area_make_current(area);
  gtk_gl_area_attach_buffers(area);
  const uint64_t before = w.target.framesDrawn;
  pm::uitrace::noteFrame();
  const auto start = std::chrono::steady_clock::now();
  renderFrame(true);
  pm::uitrace::noteFrameDrawn(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (w.target.framesDrawn == before) return;
  flushFrame(); // the toolkit samples the framebuffer from its own context
  w.drawnAhead = true;
  queueChangedPart();
}

gboolean onPresentSoon(gpointer) {
  StageWindow& w = sw();
  w.presentSoon = 0;
  if (frameDue(false)) drawAhead();
  return G_SOURCE_REMOVE;
}

gboolean onTimer(gpointer) {
  StageWindow& w = sw();
  if (w.area && frameDue(false)) drawAhead();
  return G_SOURCE_CONTINUE;
}

void startGraphics(int widthPx, int heightPx) {
  StageWindow& w = sw();
  installPlatform();
  hdrOutputWanted(); // the stage is SDR; with the preference on this says why, once
  bool ok = false;
  GtkGLArea* area = GTK_GL_AREA(w.area);
  if (GError* error = gtk_gl_area_get_error(area)) {
    pm::log::write("app", std::string("stage: no OpenGL context: ") + error->message);
    reportGraphicsFailure(std::string("no OpenGL 3.3 context: ") + error->message);
  } else {
    gtk_gl_area_make_current(area);
    ok = initGraphics(gtk_widget_get_toplevel(w.area), widthPx, heightPx);
  }
  w.target.view = &w.view;
  w.target.widthPx = widthPx;
  w.target.heightPx = heightPx;
  w.target.scale = backingScale();
  w.target.dirty = true;
  setFrameTarget(&w.target);
  if (ok) {
    attachIfNew(w.target.stage);
    w.target.animateUntil = uiClock() + kAnimateAfterChangeSeconds;
    w.timer = g_timeout_add(kFrameTimerMs, onTimer, nullptr);
  }
  if (w.attached) w.attached(ok);
}

void onResize(GtkGLArea*, int widthPx, int heightPx, gpointer) {
  StageWindow& w = sw();
  w.drawnAhead = false; // the buffers are new: the render that follows draws the frame whole
  if (widthPx <= 0 || heightPx <= 0) return;
  if (!w.attachTried) {
    w.attachTried = true;
    startGraphics(widthPx, heightPx);
    return;
  }
  w.target.widthPx = widthPx;
  w.target.heightPx = heightPx;
  w.target.scale = backingScale();
  resizeGraphics(widthPx, heightPx);
  w.target.dirty = true;
}

gboolean onRender(GtkGLArea*, GdkGLContext*, gpointer) {
  StageWindow& w = sw();
  if (w.drawnAhead && !w.target.dirty) {
    // Drawn ahead of this paint: the toolkit copies it as it is.
    w.drawnAhead = false;
    return TRUE;
  }
  w.drawnAhead = false;
  pm::uitrace::noteFrame();
  const auto start = std::chrono::steady_clock::now();
  const uint64_t before = w.target.framesDrawn;
  if (graphicsReady()) renderFrame(true);
  pm::uitrace::noteFrameDrawn(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // A paint the toolkit began (an exposure, a new size) may cover less than the frame changed:
  // the rest is copied by the next paint, which finds the frame drawn.
  if (w.target.framesDrawn != before) {
    w.drawnAhead = true;
    queueChangedPart();
  }
  return TRUE;
}

gboolean onButtonPress(GtkWidget* widget, GdkEventButton* ev, gpointer) {
  StageWindow& w = sw();
  stampUserInput();
  if (ev->type != GDK_BUTTON_PRESS) return TRUE; // double and triple presses are counted here
  updateModifiers(ev->state);
  // A click anywhere on the stage commits an open text edit before the stage takes the focus.
  if (ev->button == 1 || ev->button == 3) commitActiveTextEdit();
  gtk_widget_grab_focus(widget);
  NUIStageDelegate* stage = w.target.stage;
  const NUIPoint p = eventPoint(ev->x, ev->y);
  const uint64_t mods = pm::keys::currentModifierFlags();
  if (ev->button == 1) {
    w.leftDown = true;
    w.havePress = true;
    w.pressButton = 1;
    w.pressRootX = static_cast<int>(ev->x_root);
    w.pressRootY = static_cast<int>(ev->y_root);
    w.pressTime = ev->time;
    if (!stage) return TRUE;
    const double s = backingScale();
    const int count = w.clicks->press(static_cast<int>(std::lround(ev->x * s)),
                                      static_cast<int>(std::lround(ev->y * s)), ev->time);
    const int64_t action = stage->mouseDown(&w.view, p, count, mods);
    redraw();
    pm::app::Shell* shell = pm::app::shell();
    if (action == 1) {
      w.leftDown = false;
      if (shell) shell->beginWindowDrag();
    } else if (action == 2) {
      w.leftDown = false;
      if (shell) shell->toggleZoom();
    }
  } else if (ev->button == 3) {
    if (stage) stage->rightMouseDown(&w.view, p);
    redraw();
  } else if (ev->button == 2) {
    w.otherButton = 2;
    if (stage) stage->otherMouseDown(&w.view, p, 2);
    w.target.dirty = true;
  }
  return TRUE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* ev, gpointer) {
  StageWindow& w = sw();
  updateModifiers(ev->state);
  NUIStageDelegate* stage = w.target.stage;
  const NUIPoint p = eventPoint(ev->x, ev->y);
  if (ev->button == 1 && w.leftDown) {
    w.leftDown = false;
    if (stage) stage->mouseUp(&w.view, p, pm::keys::currentModifierFlags());
    redraw();
  } else if (ev->button == 2 && w.otherButton) {
    w.otherButton = 0;
    if (stage) stage->otherMouseUp(&w.view, p, 2);
    w.target.dirty = true;
  }
  return TRUE;
}

gboolean onMotion(GtkWidget* widget, GdkEventMotion* ev, gpointer) {
  StageWindow& w = sw();
  updateModifiers(ev->state);
  NUIStageDelegate* stage = w.target.stage;
  if (!stage) return TRUE;
  const NUIPoint p = eventPoint(ev->x, ev->y);
  if (w.leftDown)
    stage->mouseDragged(&w.view, p, pm::keys::currentModifierFlags());
  else if (w.otherButton)
    stage->otherMouseDragged(&w.view, p, w.otherButton);
  else
    stage->mouseMoved(&w.view, p);
  // While a button is held the cursor stays what it was when the button went down.
  if (!w.leftDown && !w.otherButton) showCursorKind(ev->window, stage->cursorAt(&w.view, p));
  updateToolTip();
  redraw();
  return TRUE;
}

gboolean onLeave(GtkWidget* widget, GdkEventCrossing* ev, gpointer) {
  StageWindow& w = sw();
  // Crossings caused by grabs (a popup menu) are not the pointer leaving.
  if (ev->mode != GDK_CROSSING_NORMAL) return FALSE;
  if (w.target.stage && !w.leftDown && !w.otherButton) w.target.stage->mouseExited(&w.view);
  updateToolTip();
  redraw();
  return FALSE;
}

gboolean onScroll(GtkWidget*, GdkEventScroll* ev, gpointer) {
  StageWindow& w = sw();
  stampUserInput();
  updateModifiers(ev->state);
  NUIStageDelegate* stage = w.target.stage;
  if (!stage) return TRUE;
  double steps = 0;
  bool horizontal = false;
  switch (ev->direction) {
  case GDK_SCROLL_UP:
    steps = 1;
    break;
  case GDK_SCROLL_DOWN:
    steps = -1;
    break;
  case GDK_SCROLL_LEFT:
    steps = -1;
    horizontal = true;
    break;
  case GDK_SCROLL_RIGHT:
    steps = 1;
    horizontal = true;
    break;
  default:
    return TRUE; // smooth deltas are not asked for
  }
  const uint64_t mods = pm::keys::currentModifierFlags();
  const WheelAction a =
      wheelAction(steps, horizontal, mods & pm::keys::kCtrlFlag, mods & pm::keys::kShiftFlag, w.wheelLines);
  const NUIPoint p = eventPoint(ev->x, ev->y);
  if (a.magnify)
    stage->magnify(&w.view, a.factor, p);
  else
    stage->scrollWheel(&w.view, p, a.dx, a.dy, false);
  redraw();
  return TRUE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* ev, gpointer) {
  StageWindow& w = sw();
  stampUserInput();
  const pm::keys::KeyCodes k = pm::keys::translateKey(ev->keyval, ev->hardware_keycode);
  const bool repeat = !w.keysDown.insert(ev->hardware_keycode).second;
  pm::keys::setModifierFlags(pm::keys::modifierFlagsOfState(ev->state) | modifierFlagOfKey(k.virtualKey));
  NUIStageDelegate* stage = w.target.stage;
  NUIKeyEvent event =
      makeKeyEvent(k.virtualKey, k.scanCode, k.extended, repeat, pm::keys::currentModifierFlags());
  event.timeMs = ev->time;
  if (stage && stage->keyBeforeCommands(&w.view, event)) {
    redraw();
    return TRUE;
  }
  if (pm::app::dispatchKey(k.virtualKey, k.scanCode, k.extended, repeat)) {
    redraw();
    return TRUE;
  }
  if (!stage) return FALSE;
  if (keyDownRoute(k.virtualKey) == KeyDownRoute::flagsChanged) {
    stage->flagsChanged(&w.view, event);
    // F10 stops here: the menu bar does not take it.
    return k.virtualKey == pm::keys::vk::f10;
  }
  if (stage->keyDown(&w.view, event)) {
    redraw();
    return TRUE;
  }
  return FALSE;
}

gboolean onKeyRelease(GtkWidget*, GdkEventKey* ev, gpointer) {
  StageWindow& w = sw();
  const pm::keys::KeyCodes k = pm::keys::translateKey(ev->keyval, ev->hardware_keycode);
  w.keysDown.erase(ev->hardware_keycode);
  pm::keys::setModifierFlags(pm::keys::modifierFlagsOfState(ev->state) & ~modifierFlagOfKey(k.virtualKey));
  NUIStageDelegate* stage = w.target.stage;
  if (!stage) return FALSE;
  NUIKeyEvent event =
      makeKeyEvent(k.virtualKey, k.scanCode, k.extended, false, pm::keys::currentModifierFlags());
  event.timeMs = ev->time;
  if (keyUpRoute(k.virtualKey) == KeyUpRoute::flagsChanged) {
    stage->flagsChanged(&w.view, event);
    return FALSE;
  }
  if (stage->keyUp(&w.view, event)) {
    w.target.dirty = true;
    return TRUE;
  }
  return FALSE;
}

} // namespace

namespace {

// A press of a key as the keyboard gives it: its scan code and extended bit.
struct KeyboardPress {
  int32_t virtualKey = 0;
  int32_t scanCode = 0;
  bool extended = false;
  explicit KeyboardPress(int32_t key) : virtualKey(key) {
    const uint32_t keycode = pm::keys::detail::keycodeOfKey(key);
    scanCode = keycode >= 8 ? int32_t(keycode - 8) : 0;
    extended = (key >= pm::keys::vk::pageUp && key <= pm::keys::vk::down) || key == pm::keys::vk::insert ||
               key == pm::keys::vk::del;
  }
  NUIKeyEvent event(uint64_t modifierFlags) const {
    return makeKeyEvent(virtualKey, scanCode, extended, false, modifierFlags);
  }
};

} // namespace

bool pressKeyBeforeCommands(int32_t virtualKey, uint64_t modifierFlags) {
  StageWindow& w = sw();
  NUIStageDelegate* stage = w.target.stage;
  if (!stage) return false;
  const KeyboardPress press(virtualKey);
  const uint64_t savedFlags = pm::keys::currentModifierFlags();
  pm::keys::setModifierFlags(modifierFlags);
  const bool taken = stage->keyBeforeCommands(&w.view, press.event(modifierFlags));
  if (taken) {
    if (NUIStageDelegate* now = w.target.stage) now->keyUp(&w.view, press.event(modifierFlags));
    redraw();
  }
  pm::keys::setModifierFlags(savedFlags);
  return taken;
}

bool pressKey(int32_t virtualKey) {
  StageWindow& w = sw();
  NUIStageDelegate* stage = w.target.stage;
  if (!stage) return false;
  const KeyboardPress press(virtualKey);
  const uint64_t savedFlags = pm::keys::currentModifierFlags();
  pm::keys::setModifierFlags(0);
  if (pm::app::dispatchKey(virtualKey, press.scanCode, press.extended, false)) {
    pm::keys::setModifierFlags(savedFlags);
    redraw();
    return true;
  }
  if (stage->keyDown(&w.view, press.event(0))) redraw();
  // The stage may have been replaced by the key (a window change); the release goes to the one now.
  if (NUIStageDelegate* now = w.target.stage)
    if (now->keyUp(&w.view, press.event(0))) w.target.dirty = true;
  pm::keys::setModifierFlags(savedFlags);
  return true;
}

namespace {

gboolean onFocusChange(GtkWidget*, GdkEventFocus*, gpointer) {
  sw().target.dirty = true;
  sw().keysDown.clear();
  return FALSE;
}

// Another grab took the pointer from the stage while a button was held (a popup or dialog opened
// from a press, a drag started, another program grabbed it): the stage hears the release now.
gboolean onGrabBroken(GtkWidget* widget, GdkEventGrabBroken* ev, gpointer) {
  if (ev->keyboard) return FALSE;
  gpointer owner = nullptr;
  if (ev->grab_window) gdk_window_get_user_data(ev->grab_window, &owner);
  if (owner == widget) return FALSE; // the stage grabbed again itself
  releaseHeldButtons();
  return FALSE;
}

// A grab inside the program shadows the stage: its events, the release too, go elsewhere.
void onGrabNotify(GtkWidget*, gboolean wasGrabbed, gpointer) {
  if (!wasGrabbed) releaseHeldButtons();
}

gboolean onFocusOut(GtkWidget* widget, GdkEventFocus* ev, gpointer data) {
  onFocusChange(widget, ev, data);
  // The window went to the background (not a move of the focus within it): a held button is lost.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top) || !gtk_window_has_toplevel_focus(GTK_WINDOW(top))) releaseHeldButtons();
  return FALSE;
}

void onPinchBegin(GtkGesture*, GdkEventSequence*, gpointer) {
  sw().pinch.begin();
}

void onPinchScaleChanged(GtkGestureZoom* gesture, gdouble scale, gpointer) {
  StageWindow& w = sw();
  stampUserInput();
  const double factor = w.pinch.update(scale);
  NUIStageDelegate* stage = w.target.stage;
  if (!stage || factor == 1) return;
  double x = 0, y = 0;
  if (!gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y)) return;
  stage->magnify(&w.view, factor, eventPoint(x, y));
  redraw();
}

// The portable views' runtime: posting, delayed posting, translation, modifier flags and the
// clipboard. Installed before the main stage is (its grid arms a timer when it is attached).
void installViewRuntime() {
  pmg::Hooks hooks;
  hooks.postMain = [](std::function<void()> fn) { pm::runOnUiThread(std::move(fn)); };
  // No delay means a later turn: the queue's idle source, ready at once, runs before the next
  // frame is painted, where a timer of the shortest length often is not yet due. So the grid's
  // upload flushes follow one another without a software-rendered frame between each two.
  hooks.postAfter = [](double seconds, std::function<void()> fn) {
    if (seconds <= 0)
      pm::runOnUiThread(std::move(fn));
    else
      pm::runOnUiThreadAfter(seconds, std::move(fn));
  };
  hooks.localize = [](const char* english) { return std::string(pm::l10n::tr(english)); };
  hooks.modifierFlags = [] { return pm::keys::currentModifierFlags(); };
  hooks.copyText = [](const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), int(text.size()));
  };
  pmg::installHooks(hooks);
}

} // namespace

void* createStageWindow(NUIStageDelegate* firstStage, std::function<void(bool)> attached) {
  StageWindow& w = sw();
  if (w.area) return w.area;
  installViewRuntime();
  GtkSettings* settings = gtk_settings_get_default();
  gint doubleClickMs = 400, doubleClickDistance = 5;
  if (settings)
    g_object_get(settings, "gtk-double-click-time", &doubleClickMs, "gtk-double-click-distance",
                 &doubleClickDistance, nullptr);
  w.clicks = std::make_unique<ClickCounter>(doubleClickDistance, static_cast<uint32_t>(doubleClickMs));
  w.target.stage = firstStage;
  w.attached = std::move(attached);

  // A GL area whose accessible publishes the stage's nodes to screen readers.
  auto* area = static_cast<GtkWidget*>(StageHost::instance().createStageArea());
  w.area = area;
  g_object_ref_sink(area); // kept for the process, whatever its container does
  GtkGLArea* gl = GTK_GL_AREA(area);
  gtk_gl_area_set_required_version(gl, 3, 3);
  gtk_gl_area_set_use_es(gl, FALSE);
  gtk_gl_area_set_has_stencil_buffer(gl, TRUE);
  gtk_gl_area_set_has_depth_buffer(gl, FALSE);
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_set_hexpand(area, TRUE);
  gtk_widget_set_vexpand(area, TRUE);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                  GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK | GDK_TOUCHPAD_GESTURE_MASK);
  installDropTarget(area);
  installDragSource(area);
  w.zoom = gtk_gesture_zoom_new(area); // kept for the process, as the widget is
  g_signal_connect(w.zoom, "begin", G_CALLBACK(onPinchBegin), nullptr);
  g_signal_connect(w.zoom, "scale-changed", G_CALLBACK(onPinchScaleChanged), nullptr);
  g_signal_connect(area, "grab-broken-event", G_CALLBACK(onGrabBroken), nullptr);
  g_signal_connect(area, "grab-notify", G_CALLBACK(onGrabNotify), nullptr);
  g_signal_connect(area, "resize", G_CALLBACK(onResize), nullptr);
  g_signal_connect(area, "render", G_CALLBACK(onRender), nullptr);
  g_signal_connect(area, "button-press-event", G_CALLBACK(onButtonPress), nullptr);
  g_signal_connect(area, "button-release-event", G_CALLBACK(onButtonRelease), nullptr);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(onMotion), nullptr);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(onLeave), nullptr);
  g_signal_connect(area, "scroll-event", G_CALLBACK(onScroll), nullptr);
  g_signal_connect(area, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
  g_signal_connect(area, "key-release-event", G_CALLBACK(onKeyRelease), nullptr);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(onFocusChange), nullptr);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(onFocusOut), nullptr);
  return area;
}

void setCurrentStage(NUIStageDelegate* stage) {
  StageWindow& w = sw();
  if (!stage || stage == w.target.stage) return;
  w.leftDown = false;
  w.otherButton = 0;
  if (w.target.stage && !w.target.drawing) w.target.stage->mouseExited(&w.view);
  hideAllOverlays();
  w.target.stage = stage;
  attachIfNew(stage);
  w.target.dirty = true;
  w.target.wantsAnotherFrame = false;
  w.target.animateUntil = uiClock() + kAnimateAfterChangeSeconds;
  updateToolTip();
}

NUIStageDelegate* currentStage() {
  return sw().target.stage;
}

void* stageWindowHandle() {
  return sw().area;
}

void focusStageWindow() {
  GtkWidget* area = sw().area;
  if (area && gtk_widget_get_visible(area)) gtk_widget_grab_focus(area);
}

double backingScale() {
  GtkWidget* area = sw().area;
  const int s = area ? gtk_widget_get_scale_factor(area) : 1;
  return s > 0 ? s : 1;
}

NUIStageView& stageView() {
  return sw().view;
}

NUIPoint mouseLocation() {
  GtkWidget* area = sw().area;
  GdkWindow* window = area ? gtk_widget_get_window(area) : nullptr;
  if (!window) return {};
  GdkDisplay* display = gdk_window_get_display(window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  double x = 0, y = 0;
  gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
  return eventPoint(x, y);
}

void pointToScreen(double x, double y, int& screenX, int& screenY) {
  screenX = static_cast<int>(std::lround(x));
  screenY = static_cast<int>(std::lround(y));
  GtkWidget* area = sw().area;
  GdkWindow* window = area ? gtk_widget_get_window(area) : nullptr;
  if (window) gdk_window_get_root_coords(window, screenX, screenY, &screenX, &screenY);
}

void redraw() {
  StageWindow& w = sw();
  w.target.dirty = true;
  if (w.area && graphicsReady() && !w.target.drawing && frameDue(false)) presentSoon();
}

bool lastPress(int& button, int& rootX, int& rootY, uint32_t& time) {
  const StageWindow& w = sw();
  button = w.pressButton;
  rootX = w.pressRootX;
  rootY = w.pressRootY;
  time = w.pressTime;
  return w.havePress;
}

void releaseStageGraphics() {
  StageWindow& w = sw();
  if (w.timer) {
    g_source_remove(w.timer);
    w.timer = 0;
  }
  // The renderer's GL objects belong to the area's context: it must be current to free them.
  if (w.area && gtk_widget_get_realized(w.area)) {
    gtk_gl_area_make_current(GTK_GL_AREA(w.area));
    if (!gtk_gl_area_get_error(GTK_GL_AREA(w.area))) {
      // Every stage shares the one renderer: each attached stage frees its textures once, the
      // current one through shutdownGraphics, the others here while the renderer still exists.
      if (nanoVGContext())
        for (NUIStageDelegate* stage : w.attachedStages)
          if (stage != w.target.stage) stage->releaseTextures(&w.view);
      shutdownGraphics();
    }
  }
}

void releaseHeldButtons() {
  StageWindow& w = sw();
  if (!w.leftDown && !w.otherButton) return;
  const NUIPoint p = mouseLocation();
  NUIStageDelegate* stage = w.target.stage;
  if (w.leftDown) {
    w.leftDown = false;
    if (stage) stage->mouseUp(&w.view, p, pm::keys::currentModifierFlags());
  }
  if (w.otherButton) {
    const int button = w.otherButton;
    w.otherButton = 0;
    if (stage) stage->otherMouseUp(&w.view, p, button);
  }
  w.target.dirty = true;
}

void setWheelLinesForTesting(int lines) {
  sw().wheelLines = lines > 0 ? lines : kWheelScrollLines;
}

} // namespace pm::stage
