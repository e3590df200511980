// SPDX-License-Identifier: GPL-3.0-or-later
// A surface's input: hit testing, the mouse and the wheel, keys, and keyboard focus navigation
// over the focus entries of a surface tree.
#include "win/native/surface.h"

#include "win/shell/keys.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace pm::ui {

namespace vk = pm::keys::vk;

// Turns pointer, wheel and key events into state changes and calls of the handlers that the last
// paint left in regions. Pointer events find their region through hitTest; a press is remembered
// until its release, which decides between a click and the end of a drag. Keys go to navigate
// first and to onKey when it declines them. The focus is a surface and a position in that
// surface's focusables, worked out again from the current regions and text fields at each use.
// Handlers are copied before they are called, because what they do can rebuild the regions that
// hold them.
struct Surface::FocusListEntry {
  Surface* surface;
  int position; // in that surface's focusables
  FocusEntry entry;
};

namespace {

// The surfaces of a tree that are shown, depth first, each with its focus entries.
void collectFocus(Surface* s, std::vector<std::pair<Surface*, std::vector<FocusEntry>>>& out) {
  // A surface that is not shown adds no entries, but its children are still visited.
  if (s->shown()) out.emplace_back(s, s->focusables());
  for (Surface* child : s->children) collectFocus(child, out);
}

// Gives the keyboard focus to a text field with all its text selected.
void focusEdit(void* input) {
  GtkWidget* w = GTK_WIDGET(input);
  gtk_widget_grab_focus(w);
  if (GTK_IS_ENTRY(w)) {
    gtk_editable_select_region(GTK_EDITABLE(w), 0, -1);
  } else if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The first iterator becomes the insertion point, so the cursor ends up at the start of the
    // text.
    gtk_text_buffer_select_range(buffer, &start, &end);
  }
}

} // namespace

int Surface::hitTest(POINT point) const {
  // Searched from the last registered to the first: where regions overlap, the later one wins.
  for (size_t i = regions.size(); i-- > 0;)
    if (!regions[i].passive && regions[i].rect.contains(point)) return int(i);
  return -1;
}

void Surface::mouseMoved(POINT point) {
  mouse = point;
  // Read before the flag is set, so the first move after entering repaints even if the hover index
  // stays the same.
  const bool wasInside = mouseInside;
  mouseInside = true;
  if (!dragKey.empty()) {
    // The dragged region is looked up by key, since its index can change with a repaint and the
    // pointer may have left its rectangle.
    for (const HitRegion& r : regions)
      if (r.key == dragKey && r.drag) {
        auto drag = r.drag;
        drag(mouse);
        break;
      }
    invalidate();
    return;
  }
  const int i = hitTest(point);
  if (i == hoverIndex && wasInside && !pressed) return; // the same region: nothing to repaint
  hoverIndex = i;
  invalidate();
}

void Surface::leftButtonDown(POINT point) {
  Surface* r = root();
  if (r->hwnd && !r->windowHasFocus()) r->focusWindow();
  if (r->focusVisible) {
    r->focusVisible = false; // a click hides the focus ring
    r->invalidateTree();
  }
  mouse = point;
  pressed = true;
  pressPoint = point;
  const int i = hitTest(point);
  // The drag begins with the press itself, before any move. With an empty key, later moves are not
  // treated as a drag.
  if (i >= 0 && regions[size_t(i)].drag) {
    dragKey = regions[size_t(i)].key;
    auto drag = regions[size_t(i)].drag;
    // The handler may destroy this surface; the weak pointer then expires and no member may be
    // touched.
    const std::weak_ptr<char> alive = alive_;
    drag(point);
    if (alive.expired()) return;
  }
  invalidate();
}

void Surface::leftButtonUp(POINT point) {
  // The state is copied and cleared first, so that the handlers below find no press or drag in
  // progress.
  const std::string key = dragKey;
  const bool wasPressed = pressed;
  pressed = false;
  dragKey.clear();
  mouse = point;
  invalidate();
  const std::weak_ptr<char> alive = alive_;
  if (!key.empty() && onCommit) {
    auto commit = onCommit;
    commit(key);
    if (alive.expired()) return;
  }
  if (!wasPressed || !key.empty()) return;
  // A click needs its press and its release inside the same region.
  const int i = hitTest(point);
  if (i < 0 || !regions[size_t(i)].rect.contains(pressPoint) || !regions[size_t(i)].press) return;
  auto press = regions[size_t(i)].press;
  press();
  if (!alive.expired()) invalidate();
}

void Surface::rightButtonUp(POINT point) {
  const int i = hitTest(point);
  if (i < 0 || !regions[size_t(i)].context) return;
  auto context = regions[size_t(i)].context;
  const std::weak_ptr<char> alive = alive_;
  context(clientToScreen(point));
  if (!alive.expired()) invalidate();
}

bool Surface::wheel(double notches) {
  if (!scrollable) return false;
  const double delta = notches * 120; // the wheel's units: 120 a notch
  // The factors of 120 cancel out to 60 scaled pixels a notch: at scale 1.5 one notch moves 90
  // pixels, a positive one towards the top.
  scroll -= int(dpiScale() * (delta / 120 * 60));
  clampScroll();
  invalidate();
  return true;
}

void Surface::mouseLeft() {
  mouseInside = false;
  // The press and the drag key are kept, so a drag goes on while the pointer is outside.
  hoverIndex = -1;
  invalidate();
}

// Ends a press or drag without calling press or onCommit; the release that may follow then only
// repaints.
void Surface::captureLost() {
  pressed = false;
  dragKey.clear();
  invalidate();
}

bool Surface::keyDown(unsigned key, bool shift, bool ctrl, bool alt) {
  if (!ctrl && !alt && navigate(key, shift, nullptr)) return true;
  if (!onKey) return false;
  auto handler = onKey;
  return handler(key, ctrl);
}

bool Surface::editKey(NativeEdit& edit, unsigned key, bool shift) {
  Surface* r = root();
  if (key == unsigned(vk::enter) || key == unsigned(vk::escape)) {
    if (r->onKey) {
      auto handler = r->onKey;
      if (handler(key, false)) return true;
    }
    // Escape is consumed even when nobody handles it.
    if (key == unsigned(vk::escape)) return true;
    // Shift+Enter breaks a line of a writable multi-line field; any other Enter stops here.
    return !(shift && (edit.flags & edit::multiLine) && !(edit.flags & edit::readOnly));
  }
  if (key == unsigned(vk::tab)) {
    // The field's widget tells navigate where to start, whether or not the focus ring is showing.
    r->navigate(key, shift, edit.input);
    return true; // a tab is never typed into a field
  }
  return false;
}

std::vector<FocusEntry> Surface::focusables() const {
  std::vector<const NativeEdit*> sorted;
  for (const auto& [key, edit] : edits)
    if (edit.input) sorted.push_back(&edit);
  std::stable_sort(sorted.begin(), sorted.end(), [](const NativeEdit* a, const NativeEdit* b) {
    return a->rect.top != b->rect.top ? a->rect.top < b->rect.top : a->rect.left < b->rect.left;
  });
  std::vector<FocusEntry> out;
  size_t next = 0;
  // A region precedes a field if it starts above the field's bottom and either ends by the field's
  // top or starts no further right. With both spanning 10 to 30 vertically, a region at left 200
  // does not precede a field at left 20, so the field is listed first.
  auto precedes = [](const RECT& region, const RECT& edit) {
    return region.top < edit.bottom && (edit.top >= region.bottom || edit.left >= region.left);
  };
  for (size_t i = 0; i < regions.size(); ++i) {
    const HitRegion& r = regions[i];
    if (r.passive || (!r.press && !r.node.setValue) || r.key == "__scroll") continue;
    while (next < sorted.size() && !precedes(r.rect, sorted[next]->rect)) {
      out.push_back({-1, sorted[next]->input, sorted[next]->rect});
      ++next;
    }
    // An entry has either a region index or a field's widget. The index holds only until the next
    // paint.
    out.push_back({int(i), nullptr, r.rect});
  }
  for (; next < sorted.size(); ++next) out.push_back({-1, sorted[next]->input, sorted[next]->rect});
  return out;
}

std::vector<Surface::FocusListEntry> Surface::focusList() {
  std::vector<std::pair<Surface*, std::vector<FocusEntry>>> perSurface;
  collectFocus(this, perSurface);
  std::vector<FocusListEntry> list;
  for (auto& [surface, entries] : perSurface)
    for (size_t i = 0; i < entries.size(); ++i) list.push_back({surface, int(i), entries[i]});
  return list;
}

bool Surface::navigate(unsigned key, bool shift, void* edit) {
  const bool stepKey = key >= unsigned(vk::pageUp) && key <= unsigned(vk::down);
  if (key != unsigned(vk::tab) && key != unsigned(vk::enter) && key != unsigned(vk::space) && !stepKey)
    return false;
  // Inside a text field, or with no ring showing, these keys are declined and keep their other
  // uses.
  if (stepKey && (edit || !focusVisible)) return false;
  const std::vector<FocusListEntry> list = focusList();
  // With the ring hidden and no field given nothing is current, so Tab starts again from the first
  // entry and Shift+Tab from the last.
  int current = -1;
  for (size_t i = 0; i < list.size() && current < 0; ++i) {
    const FocusListEntry& e = list[i];
    if (edit ? e.entry.edit == edit : focusVisible && e.surface == focusSurface && e.position == focusIndex)
      current = int(i);
  }

  if (key == unsigned(vk::tab)) {
    if (list.empty()) return false;
    const int n = int(list.size());
    // Steps wrap around: with five entries, Shift+Tab from 0 gives (0 + 4) % 5 = 4, and Tab from 4
    // gives 0.
    const int next = current < 0 ? (shift ? n - 1 : 0) : shift ? (current + n - 1) % n : (current + 1) % n;
    const FocusListEntry& e = list[size_t(next)];
    focusSurface = e.surface;
    focusIndex = e.position;
    focusVisible = true;
    if (e.entry.edit)
      focusEdit(e.entry.edit);
    else if (hwnd && !windowHasFocus())
      focusWindow();
    if (e.surface->scrollable) e.surface->revealRect(e.entry.rect);
    invalidateTree();
    return true;
  }

  if (current < 0) return false;
  const FocusListEntry& e = list[size_t(current)];
  if (key == unsigned(vk::enter) || key == unsigned(vk::space)) {
    if (edit || !focusVisible || e.entry.region < 0) return false;
    const HitRegion& r = e.surface->regions[size_t(e.entry.region)];
    if (!r.press) return false;
    auto press = r.press;
    const std::weak_ptr<char> alive = alive_;
    press();
    if (!alive.expired()) invalidateTree();
    return true;
  }
  return stepValue(e, key);
}

bool Surface::stepValue(const FocusListEntry& e, unsigned key) {
  if (e.entry.region < 0) return false;
  Surface* s = e.surface;
  const HitRegion& r = s->regions[size_t(e.entry.region)];
  const pm::uia::Node& n = r.node;
  // The negated comparison also rejects bounds that are not numbers, and keeps the clamp below
  // valid.
  if (!n.hasRange || !n.enabled || !n.setValue || !(n.minimum < n.maximum)) return false;
  // Without a step of its own the range is cut in 100: for 0 to 50 a step is 0.5 and a page 5, so
  // page up from 48 gives 53, clamped to 50.
  const double step = n.step > 0 ? n.step : (n.maximum - n.minimum) / 100;
  // A value that is not a number steps from the minimum.
  const double current = std::isfinite(n.value) ? n.value : n.minimum;
  double v = current;
  switch (int(key)) {
  case vk::pageUp:
    v = current + 10 * step;
    break;
  case vk::pageDown:
    v = current - 10 * step;
    break;
  case vk::home:
    v = n.minimum;
    break;
  case vk::end:
    v = n.maximum;
    break;
  case vk::left:
  case vk::down:
    v = current - step;
    break;
  default: // up, right
    v = current + step;
    break;
  }
  v = std::clamp(v, n.minimum, n.maximum);
  const std::weak_ptr<char> alive = alive_;
  // At a limit the setter is not called, yet the key still counts as used.
  if (std::isfinite(v) && v != n.value) {
    auto setter = n.setValue;
    // Copied because the setter can cause a repaint, which would leave r dangling.
    const std::string regionKey = r.key;
    setter(v);
    if (s->hwnd && s->onCommit) {
      auto commit = s->onCommit;
      commit(regionKey);
    }
  }
  if (!alive.expired()) invalidateTree();
  return true;
}

} // namespace pm::ui
