// SPDX-License-Identifier: GPL-3.0-or-later
// A surface's GTK window: making and destroying it, its widgets (the drawing area, the overlay,
// the top-level) and the GTK signals that become the surface's paints, input and notifications.
#include "win/native/surface.h"

#include "win/native/surface_gtk.h"

#include "win/native/accessibility_layer.h"
#include "win/native/window_theme.h"
#include "win/shell/keys.h"
#include "win/shell/shell_utils.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace pm::ui {
namespace {

// Data keys on the widgets: the surface of a drawing area, a top-level or a child's overlay.
constexpr const char* kSurfaceKey = "plovermark-surface";
// Kept apart from kSurfaceKey so that childPlacement can tell a child surface's overlay from a
// text field's widget.
constexpr const char* kChildOverlayKey = "plovermark-child-surface";

// Turns GTK's logical coordinates into client pixels: x 10.6 at scale 2 gives 21. Floor, unlike a
// plain cast, keeps -0.3 outside the surface, at -1 and not 0.
POINT clientPoint(Surface* s, double x, double y) {
  const double scale = s->dpiScale();
  return {int(std::floor(x * scale)), int(std::floor(y * scale))};
}

// Takes the id by reference and clears it, so a second call does nothing and GLib is not asked to
// remove a source that is gone.
void removeSource(unsigned& id) {
  if (id) g_source_remove(id);
  id = 0;
}

// The scale a window made now will have: its parent's, else the screen's.
double scaleForNewWindow(GtkWidget* window) {
  const float s = pm::app::dpiScale(window);
  return s > 0 ? s : 1.0;
}

} // namespace

// The surface paints in client pixels: an area 300 logical pixels wide at scale 2 is painted 600
// wide, and the inverse scale fits that into the 300 units of the cairo context.
gboolean Surface::Gtk::onAreaDraw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  const double scale = s->dpiScale();
  const int w = int(std::lround(gtk_widget_get_allocated_width(area) * scale));
  const int h = int(std::lround(gtk_widget_get_allocated_height(area) * scale));
  cairo_save(cr);
  cairo_scale(cr, 1 / scale, 1 / scale); // client pixels are device pixels
  s->paint(cr, w, h);
  cairo_restore(cr);
  return TRUE;
}

void Surface::Gtk::onAreaAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  const double scale = s->dpiScale();
  s->allocated(int(std::lround(allocation->width * scale)), int(std::lround(allocation->height * scale)));
}

gboolean Surface::Gtk::onButtonPress(GtkWidget*, GdkEventButton* ev, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  // A double click arrives as two presses, as the surface expects.
  if (ev->type == GDK_BUTTON_PRESS && ev->button == GDK_BUTTON_PRIMARY)
    s->leftButtonDown(clientPoint(s, ev->x, ev->y));
  return TRUE;
}

// The secondary button acts on release; its press is consumed without effect.
gboolean Surface::Gtk::onButtonRelease(GtkWidget*, GdkEventButton* ev, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  if (ev->button == GDK_BUTTON_PRIMARY)
    s->leftButtonUp(clientPoint(s, ev->x, ev->y));
  else if (ev->button == GDK_BUTTON_SECONDARY)
    s->rightButtonUp(clientPoint(s, ev->x, ev->y));
  return TRUE;
}

gboolean Surface::Gtk::onMotion(GtkWidget*, GdkEventMotion* ev, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  s->mouseMoved(clientPoint(s, ev->x, ev->y));
  return TRUE;
}

gboolean Surface::Gtk::onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  static_cast<Surface*>(data)->mouseLeft();
  return FALSE;
}

// Turns scroll events into notches, positive upwards. GTK's smooth delta grows downwards, hence
// the minus: a delta_y of 0.5 is -0.5 notches. A purely sideways movement gives 0 and, like an
// event the surface does not use, goes on to GTK.
gboolean Surface::Gtk::onScroll(GtkWidget*, GdkEventScroll* ev, gpointer data) {
  double notches = 0;
  switch (ev->direction) {
  case GDK_SCROLL_UP:
    notches = 1;
    break;
  case GDK_SCROLL_DOWN:
    notches = -1;
    break;
  case GDK_SCROLL_SMOOTH:
    notches = -ev->delta_y;
    break;
  default:
    return FALSE;
  }
  return notches != 0 && static_cast<Surface*>(data)->wheel(notches);
}

// Another grab took the pointer, so the release that would end a press may not arrive here.
gboolean Surface::Gtk::onGrabBroken(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Surface*>(data)->captureLost();
  return FALSE;
}

gboolean Surface::Gtk::onFocusChange(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Surface*>(data)->invalidate(); // the published nodes say which one has the focus
  return FALSE;
}

void Surface::Gtk::onStyleUpdated(GtkWidget*, gpointer data) {
  static_cast<Surface*>(data)->styleChanged();
}

void Surface::Gtk::onScaleChanged(GObject*, GParamSpec*, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  // Child rectangles are kept in client pixels, so their logical places change with the scale. The
  // resize makes GTK ask onChildPosition again.
  if (s->overlay_) gtk_widget_queue_resize(GTK_WIDGET(s->overlay_));
  s->invalidate();
}

gboolean Surface::Gtk::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                       gpointer data) {
  RECT r;
  if (!static_cast<Surface*>(data)->childPlacement(child, r)) return FALSE;
  const double scale = static_cast<Surface*>(data)->dpiScale();
  // The edges are rounded, not the width, so neighbours still meet: at scale 2 the spans 0 to 5
  // and 5 to 10 become 0 to 3 and 3 to 5. The size below stays at least 1.
  const int x0 = int(std::lround(r.left / scale)), y0 = int(std::lround(r.top / scale));
  const int x1 = int(std::lround(r.right / scale)), y1 = int(std::lround(r.bottom / scale));
  *allocation = {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
  return TRUE;
}

// Without onClose GTK destroys the window, which ends in windowDestroyed. With it the window
// stays, and the handler decides whether it goes.
gboolean Surface::Gtk::onWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<Surface*>(data);
  if (!s->onClose) return FALSE; // closes as usual
  // Runs from a copy, because the handler may replace onClose or destroy the surface; s is not
  // touched afterwards.
  auto close = s->onClose;
  close();
  return TRUE;
}

// The property changes in both directions; only the loss of activity is passed on.
void Surface::Gtk::onActiveChanged(GObject* window, GParamSpec*, gpointer data) {
  if (!gtk_window_is_active(GTK_WINDOW(window))) static_cast<Surface*>(data)->deactivated();
}

// Keys reach the top-level first: navigation and onKey run before GTK moves the focus (Tab is
// the toolkit's), and a text field's Enter, Escape and Tab go where the surface sends them.
gboolean Surface::Gtk::onWindowKey(GtkWidget* window, GdkEventKey* ev, gpointer data) {
  auto* top = static_cast<Surface*>(data);
  const unsigned vk = unsigned(pm::keys::translateKey(ev->keyval, ev->hardware_keycode).virtualKey);
  // A key without a virtual key code is left to GTK.
  if (vk == 0) return FALSE;
  const bool shift = ev->state & GDK_SHIFT_MASK, ctrl = ev->state & GDK_CONTROL_MASK,
             alt = ev->state & GDK_MOD1_MASK;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus) {
    // A focused text field gets the key through the surface that owns it. If the focus is on a
    // foreign widget, the key is left to GTK; otherwise, also with no focus at all, the root
    // surface decides. A true result ends GTK's own handling.
    if (Surface* owner = Surface::ofEditInput(focus))
      if (NativeEdit* edit = owner->editOfInput(focus)) return owner->editKey(*edit, vk, shift);
    if (!Surface::ofWidget(focus)) return FALSE; // a widget that is not the toolkit's
  }
  return top->root()->keyDown(vk, shift, ctrl, alt);
}

// One-shot: the source removes itself, and afterPaint clears the stored id so that nobody removes
// it a second time.
gboolean Surface::Gtk::runAfterPaint(gpointer data) {
  static_cast<Surface*>(data)->afterPaint();
  return G_SOURCE_REMOVE;
}

gboolean Surface::Gtk::runDeactivation(gpointer data) {
  static_cast<Surface*>(data)->deactivationSettled();
  return G_SOURCE_REMOVE;
}

// The timer repeats until it is removed. The tick runs from a copy, as it may replace onTimer or
// stop the timer, and s is not used after it.
gboolean Surface::Gtk::runTimer(gpointer data) {
  auto* s = static_cast<Surface*>(data);
  if (s->onTimer) {
    auto tick = s->onTimer;
    tick();
  }
  return G_SOURCE_CONTINUE;
}

Surface::Surface()
    : backgroundColor(highContrast() ? systemColor(SystemColor::window) : palette::window.dark),
      alive_(std::make_shared<char>()) {}

// The sources hold a raw pointer to this surface, so none may outlive it. destroyWindow normally
// clears them through windowDestroyed; the calls here then find zeros.
Surface::~Surface() {
  if (hwnd) destroyWindow();
  removeSource(timer_);
  removeSource(afterPaint_);
  removeSource(deactivation_);
  alive_.reset();
}

// Null for a null pointer, for something that is not a GObject and for a widget without the tag.
Surface* Surface::ofWidget(void* widget) {
  if (!widget || !G_IS_OBJECT(widget)) return nullptr;
  return static_cast<Surface*>(g_object_get_data(G_OBJECT(widget), kSurfaceKey));
}

// Builds an overlay around a drawing area, then either hangs it in the owner's overlay as a child
// or puts it in a new top-level window. An existing window counts as success. It fails without a
// display, or for a child whose owner has no overlay.
bool Surface::create(void* parentWindow, Surface* owner, uint32_t styleFlags, uint32_t exStyle,
                     const RECT& rect, const std::string& title) {
  if (hwnd) return true;
  if (!gdk_display_get_default()) return false;
  const bool isChild = styleFlags & style::child;
  if (isChild && (!owner || !owner->overlay_)) return false;
  parent = owner;
  // A top-level with an owner joins the children too, so root and invalidateTree cross from one
  // window to the other. The search keeps a surface from being listed twice.
  if (owner && std::find(owner->children.begin(), owner->children.end(), this) == owner->children.end())
    owner->children.push_back(this);
  scroll = 0;
  style_ = styleFlags;

  GtkWidget* area = GTK_WIDGET(pm::uia::createHostedDrawingArea(this, [this](void*) { windowDestroyed(); }));
  GtkWidget* overlay = gtk_overlay_new();
  // The surface holds its own references to the area, the overlay and the window, so its pointers
  // stay valid until windowDestroyed gives them up.
  g_object_ref_sink(area);
  g_object_ref_sink(overlay);
  hwnd = area;
  overlay_ = overlay;
  g_object_set_data(G_OBJECT(area), kSurfaceKey, this);
  gtk_widget_set_can_focus(area, TRUE);
  // A drawing area receives no pointer or scroll events unless it asks for them.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_SCROLL_MASK |
                                  GDK_SMOOTH_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(Gtk::onAreaDraw), this);
  g_signal_connect(area, "size-allocate", G_CALLBACK(Gtk::onAreaAllocate), this);
  g_signal_connect(area, "button-press-event", G_CALLBACK(Gtk::onButtonPress), this);
  g_signal_connect(area, "button-release-event", G_CALLBACK(Gtk::onButtonRelease), this);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(Gtk::onMotion), this);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(Gtk::onLeave), this);
  g_signal_connect(area, "scroll-event", G_CALLBACK(Gtk::onScroll), this);
  g_signal_connect(area, "grab-broken-event", G_CALLBACK(Gtk::onGrabBroken), this);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(Gtk::onFocusChange), this);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(Gtk::onFocusChange), this);
  g_signal_connect(area, "style-updated", G_CALLBACK(Gtk::onStyleUpdated), this);
  g_signal_connect(area, "notify::scale-factor", G_CALLBACK(Gtk::onScaleChanged), this);
  gtk_container_add(GTK_CONTAINER(overlay), area);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(Gtk::onChildPosition), this);
  gtk_widget_show(area);
  gtk_widget_show(overlay);

  if (isChild) {
    childRect_ = rect;
    // The rectangle and the tag are set before the overlay is added, since the owner's
    // onChildPosition finds the place through them.
    g_object_set_data(G_OBJECT(overlay), kChildOverlayKey, this);
    gtk_overlay_add_overlay(GTK_OVERLAY(owner->overlay_), overlay);
    // The overlay was shown above, so a child that starts hidden is hidden again.
    if (!(styleFlags & style::visible)) gtk_widget_hide(overlay);
    return true;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window);
  window_ = window;
  g_object_set_data(G_OBJECT(window), kSurfaceKey, this);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  // The parent may be a widget inside a window; the window at its top is the one to stay above.
  GtkWidget* transientFor = parentWindow && GTK_IS_WIDGET(parentWindow)
                                ? gtk_widget_get_toplevel(GTK_WIDGET(parentWindow))
                                : nullptr;
  if (transientFor && GTK_IS_WINDOW(transientFor)) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(transientFor));
    // GTK may therefore destroy this window along with its parent, without destroyWindow; the
    // area's destruction callback still cleans up.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), (styleFlags & style::resizable) != 0);
  gtk_window_set_modal(GTK_WINDOW(window), (styleFlags & style::modal) != 0);
  if (styleFlags & style::utility) gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  if (styleFlags & style::undecorated) gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  if (exStyle & exstyle::keepAbove) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  if (exStyle & exstyle::skipTaskbar) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(Gtk::onWindowDelete), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(Gtk::onWindowKey), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(Gtk::onActiveChanged), this);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  applyWindowFrameTheme(window);
  placeTopLevel(rect);
  if (styleFlags & style::visible) gtk_widget_show(window);
  return true;
}

// rect is in client pixels, while GTK takes logical ones: a width of 801 at scale 2 becomes 401.
// The lower limit of 1 is there because GTK refuses a size of 0.
void Surface::placeTopLevel(const RECT& rect) {
  if (!window_) return;
  const double scale = scaleForNewWindow(GTK_WIDGET(window_));
  const int w = std::max(1, int(std::lround(rect.width() / scale)));
  const int h = std::max(1, int(std::lround(rect.height() / scale)));
  gtk_window_move(GTK_WINDOW(window_), int(std::lround(rect.left / scale)),
                  int(std::lround(rect.top / scale)));
  // The default size serves a window not yet shown, the resize one that already is.
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  // A window the user cannot resize takes its size from what it holds.
  if (!(style_ & style::resizable)) gtk_widget_set_size_request(GTK_WIDGET(overlay_), w, h);
}

void Surface::destroyWindow() {
  if (!hwnd) return;
  GtkWidget* outer = GTK_WIDGET(window_ ? window_ : overlay_);
  // windowDestroyed drops the surface's references while the destruction is still running, so this
  // extra one keeps the widget alive until the call returns.
  g_object_ref(outer);
  gtk_widget_destroy(outer); // the drawing area's destruction runs windowDestroyed
  g_object_unref(outer);
}

// The one place where a window's state is taken down, whether destroyWindow or GTK began the
// destruction. The surface object stays and can be given a new window by create. The test of hwnd
// makes a second call do nothing.
void Surface::windowDestroyed() {
  if (!hwnd) return;
  GtkWidget* area = GTK_WIDGET(hwnd);
  pm::uia::windowGone(area);
  removeSource(timer_);
  removeSource(afterPaint_);
  removeSource(deactivation_);
  // The handlers carry a raw pointer to this surface, and the widgets may live a little longer
  // than this call.
  g_signal_handlers_disconnect_by_data(area, this);
  g_object_set_data(G_OBJECT(area), kSurfaceKey, nullptr);
  if (overlay_) g_signal_handlers_disconnect_by_data(overlay_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_set_data(G_OBJECT(window_), kSurfaceKey, nullptr);
  }
  // From here on, methods that test hwnd, such as invalidate and startTimer, do nothing.
  hwnd = nullptr;
  // The fields' widgets go with the overlay that holds them.
  for (auto& [key, edit] : edits) releaseEditWidget(edit);
  edits.clear();
  regions.clear();
  if (parent) {
    std::erase(parent->children, this);
    Surface* r = parent->root();
    // The root remembers which surface has the focus, so it must not keep pointing at one without
    // a window.
    if (r->focusSurface == this) {
      r->focusSurface = nullptr;
      r->focusVisible = false;
    }
  }
  focusSurface = nullptr;
  focusVisible = false;
  pressed = false;
  dragKey.clear();
  mouseInside = false;
  // No real size is negative, so the first allocation of a later window counts as a change and
  // reaches onResize.
  lastWidth_ = lastHeight_ = -1;
  // The references go last, because the steps above still use the widgets.
  g_object_unref(area);
  if (overlay_) g_object_unref(overlay_);
  if (window_) g_object_unref(window_);
  overlay_ = nullptr;
  window_ = nullptr;
}

void Surface::move(const RECT& rect) {
  if (!hwnd) return;
  if (window_) {
    placeTopLevel(rect);
    return;
  }
  if (rect == childRect_) return;
  childRect_ = rect;
  // GTK places overlay children during allocation, so the new rectangle takes effect when the
  // parent's onChildPosition reads it.
  if (parent && parent->overlay_) gtk_widget_queue_resize(GTK_WIDGET(parent->overlay_));
}

// Presenting a top-level also raises it and asks for activation; a child just becomes visible.
void Surface::show() {
  if (window_)
    gtk_window_present(GTK_WINDOW(window_));
  else if (overlay_)
    gtk_widget_show(GTK_WIDGET(overlay_));
}

void Surface::hide() {
  if (window_)
    gtk_widget_hide(GTK_WIDGET(window_));
  else if (overlay_)
    gtk_widget_hide(GTK_WIDGET(overlay_));
}

void Surface::setTitle(const std::string& title) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void* Surface::topLevelWindow() const {
  if (!hwnd) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(hwnd));
  // For a widget outside a window GTK answers with the topmost container, so the type is checked.
  return top && GTK_IS_WINDOW(top) ? top : nullptr;
}

// Answers for both kinds of overlay children, child surfaces by their tag and text fields by their
// widget. For others it returns false, and GTK places them itself.
bool Surface::childPlacement(void* child, RECT& out) {
  if (auto* c = static_cast<Surface*>(g_object_get_data(G_OBJECT(child), kChildOverlayKey))) {
    out = c->childRect_;
    return true;
  }
  for (const auto& [key, edit] : edits)
    if (edit.widget == child) {
      out = edit.rect;
      return true;
    }
  return false;
}

void Surface::invalidate() {
  if (hwnd) gtk_widget_queue_draw(GTK_WIDGET(hwnd));
}

void Surface::invalidateTree() {
  invalidate();
  for (Surface* c : children) c->invalidateTree();
}

Surface* Surface::root() {
  Surface* s = this;
  while (s->parent) s = s->parent;
  return s;
}

// A live window's scale comes first, then the one set for offscreen use, then 1; a scale of 0 or
// less counts as 1.
float Surface::dpiScale() const {
  if (hwnd) {
    const float s = pm::app::dpiScale(hwnd);
    return s > 0 ? s : 1.0f;
  }
  return offscreen_ ? offscreenScale_ : 1.0f;
}

void Surface::startTimer(unsigned periodMs) {
  if (!hwnd) return;
  // Starting again replaces the running timer, so the period counts from now. A period of 0
  // becomes 1 ms.
  removeSource(timer_);
  timer_ = g_timeout_add(std::max(1u, periodMs), Gtk::runTimer, this);
}

void Surface::stopTimer() {
  removeSource(timer_);
}

RECT Surface::clientRect() const {
  if (hwnd) {
    const double scale = dpiScale();
    return {0, 0, int(std::lround(gtk_widget_get_allocated_width(GTK_WIDGET(hwnd)) * scale)),
            int(std::lround(gtk_widget_get_allocated_height(GTK_WIDGET(hwnd)) * scale))};
  }
  if (offscreen_) return {0, 0, offscreenWidth_, offscreenHeight_};
  return {};
}

// The result is in logical screen pixels, not client pixels: x 51 at scale 2 in a window whose
// origin is 100 gives 100 + 25 = 125. Without a window the point comes back unchanged.
POINT Surface::clientToScreen(POINT client) const {
  if (!hwnd) return client;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(hwnd));
  int ox = 0, oy = 0;
  if (window) gdk_window_get_origin(window, &ox, &oy);
  const double scale = dpiScale();
  return {ox + int(std::floor(client.x / scale)), oy + int(std::floor(client.y / scale))};
}

bool Surface::shown() const {
  // GTK also looks at the ancestors, so a child in a hidden window is not shown.
  if (hwnd) return gtk_widget_is_visible(GTK_WIDGET(hwnd));
  return offscreen_;
}

bool Surface::windowHasFocus() const {
  return hwnd && gtk_widget_has_focus(GTK_WIDGET(hwnd));
}

void Surface::focusWindow() {
  if (hwnd) gtk_widget_grab_focus(GTK_WIDGET(hwnd));
}

// Several requests before the idle call runs become one. Its priority puts it ahead of GTK's own
// resizing and redrawing.
void Surface::scheduleAfterPaint() {
  if (hwnd && !afterPaint_)
    afterPaint_ = g_idle_add_full(G_PRIORITY_DEFAULT, Gtk::runAfterPaint, this, nullptr);
}

void Surface::afterPaint() {
  // Cleared first, so that the work below can schedule another run.
  afterPaint_ = 0;
  if (!hwnd) return;
  applyEdits();
  const int before = scroll;
  clampScroll();
  // The frame just painted used the old offset, so a corrected one needs another.
  if (scroll != before) invalidate();
  if (!pm::uia::isActive()) return;
  pm::uia::frameDrawn(hwnd);
  // A focus change is announced once per region, not on each frame. Losing the focus clears the
  // remembered id, so returning to the same region is announced again.
  const std::string focused = focusedRegionId();
  if (focused.empty()) {
    announcedFocusId_.clear();
  } else if (focused != announcedFocusId_) {
    announcedFocusId_ = focused;
    pm::uia::focusChanged(hwnd);
  }
}

// GTK allocates again even when nothing changed; equal sizes stop here, so onResize hears real
// changes.
void Surface::allocated(int width, int height) {
  if (width == lastWidth_ && height == lastHeight_) return;
  lastWidth_ = width;
  lastHeight_ = height;
  if (onResize) {
    auto resized = onResize;
    resized();
  }
  invalidate();
}

// The check is put off to a low-priority idle call, which lets the other window's activation
// arrive first. One pending call is enough.
void Surface::deactivated() {
  if (onDeactivate && !deactivation_)
    deactivation_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, Gtk::runDeactivation, this, nullptr);
}

void Surface::deactivationSettled() {
  deactivation_ = 0;
  if (!onDeactivate) return;
  // The window that took over is known once its activation arrived, by now.
  void* active = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (l->data != window_ && gtk_window_is_active(GTK_WINDOW(l->data))) active = l->data;
  // The list is ours to free; the windows in it are not.
  g_list_free(windows);
  auto handler = onDeactivate;
  handler(active);
}

void Surface::styleChanged() {
  // Comes before the restyling and repainting, so that neither works from answers given under the
  // old theme.
  forgetThemeAnswers();
  refreshFieldStyle();
  invalidate();
  for (Surface* c : children) c->invalidateTree();
}

} // namespace pm::ui
