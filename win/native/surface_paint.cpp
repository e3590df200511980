// SPDX-License-Identifier: GPL-3.0-or-later
// A surface's paint: background, onDraw, the scroll bar and the focus ring; scrolling.
#include "win/native/surface.h"

#include <algorithm>

namespace pm::ui {
namespace {

// Paints a surface and keeps its scroll position within its content. Each paint with a real size
// empties regions and contentHeight and lets onDraw fill them again; the scroll bar needs that
// height and the focus ring those regions, so both come after it. Input then works on what the
// last paint left. Painting offscreen takes the same path with the caller's size and scale.
int scaled(float scale, double n) {
  return int(n * scale + 0.5);
}

} // namespace

void Surface::paint(cairo_t* cr, int width, int height) {
  if (width <= 0 || height <= 0) return; // regions and edits stay as the last paint left them
  Ui ui(cr, dpiScale(), this, false);
  ui.fillRect({0, 0, width, height}, backgroundColor);
  regions.clear();
  for (auto& [key, edit] : edits) edit.seen = false;
  contentHeight = 0;
  if (onDraw) {
    auto draw = onDraw;
    draw(ui);
  }
  scrollBar(ui, width, height);
  focusRing(ui);
  scheduleAfterPaint();
}

void Surface::paintOffscreen(cairo_t* cr, int width, int height, float scale) {
  offscreen_ = true;
  offscreenWidth_ = width;
  offscreenHeight_ = height;
  offscreenScale_ = scale;
  paint(cr, width, height);
  // The content height is known only after the paint, so the limit takes effect from the next one.
  clampScroll();
}

void Surface::scrollBar(Ui& ui, int w, int h) {
  if (!scrollable || contentHeight <= h) return;
  const float s = ui.scale;
  const int range = contentHeight - h;
  // For a height of 400, content of 1600 and scale 1 the thumb is 400 * 400 / 1600 = 100; a scroll
  // of 600 out of 1200 puts it at 600 * 300 / 1200 = 150.
  const int thumb = std::max(scaled(s, 28), h * h / contentHeight);
  const int offset = std::clamp(scroll, 0, range);
  const int position = offset * (h - thumb) / range;
  const RECT track{w - scaled(s, 12), 0, w, h};
  const RECT knob{w - scaled(s, 9), position + scaled(s, 2), w - scaled(s, 3),
                  position + thumb - scaled(s, 2)};
  const bool lit = (mouseInside && dragKey.empty() && track.contains(mouse)) || dragKey == "__scroll";
  const COLORREF color = highContrast() ? systemColor(SystemColor::buttonFace)
                                        : (lit ? palette::faceHovered.dark : palette::face.dark);
  ui.fillRoundedRect(knob, 3, color);
  // Dragging anywhere on the track puts the thumb's middle under the pointer.
  ui.addRegion(track, pm::uia::Node(0, ""), {}, "__scroll", [this, range, thumb, h](POINT p) {
    // The inverse of the position above: with those numbers, y = 200 gives (200 - 50) / 300 = 0.5
    // and a scroll of 600. The lower limit of 1 avoids a division by zero when the thumb fills the
    // track.
    double t = (p.y - thumb / 2) / double(std::max(1, h - thumb));
    t = std::clamp(t, 0.0, 1.0);
    scroll = int(range * t);
  });
}

void Surface::focusRing(Ui& ui) {
  Surface* r = root();
  if (!r->focusVisible || r->focusSurface != this) return;
  const std::vector<FocusEntry> entries = focusables();
  if (entries.empty()) {
    r->focusVisible = false;
    return;
  }
  // The surface may have fewer entries than when the focus was set; the last one then takes it.
  r->focusIndex = std::min(r->focusIndex, int(entries.size()) - 1);
  const FocusEntry& e = entries[size_t(std::max(r->focusIndex, 0))];
  if (e.region < 0 || ui.measuring || !ui.cr) return; // a text field shows its own focus
  const RECT ring = e.rect.inflated(scaled(ui.scale, 2));
  addRoundedRectPath(ui.cr, ring.left, ring.top, ring.width(), ring.height(), 6.0 * ui.scale);
  const COLORREF c = highContrast() ? systemColor(SystemColor::highlight) : palette::accent.dark;
  cairo_set_source_rgb(ui.cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
  cairo_set_line_width(ui.cr, std::max(2.0 * ui.scale, 1.5));
  cairo_stroke(ui.cr);
}

void Surface::clampScroll() {
  const int h = clientRect().height();
  // Content that fits gives an upper limit of 0, which returns the scroll to the top.
  scroll = std::max(0, std::min(scroll, std::max(0, contentHeight - h)));
}

void Surface::revealRect(const RECT& rect) {
  if (!scrollable || (!hwnd && !offscreen_)) return;
  const int m = int(12 * dpiScale());
  const int h = clientRect().height();
  // Keeps a margin m: with a height of 400 and m = 12, a bottom at 450 scrolls by 62 and lands at
  // 388. At the ends of the content the clamp can leave less.
  if (rect.top < m)
    scroll += rect.top - m;
  else if (h - m < rect.bottom)
    scroll += rect.bottom + m - h;
  clampScroll();
}

void Surface::resetScroll() {
  scroll = 0;
  invalidate();
}

} // namespace pm::ui
