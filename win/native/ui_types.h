// SPDX-License-Identifier: GPL-3.0-or-later
// The small value types of the native toolkit: rectangles, points and sizes in client pixels,
// colours as 0x00BBGGRR numbers, the text format bits of Ui::drawText and the window styles of
// Surface::create.
//
// Client pixels are device pixels of a surface's window (GTK's logical pixels times the window's
// scale); screen points are GDK's root-window coordinates (logical pixels).
#pragma once

#include <algorithm>
#include <cstdint>

namespace pm::ui {

struct POINT {
  int x = 0, y = 0;
  bool operator==(const POINT&) const = default;
};

struct SIZE {
  int cx = 0, cy = 0;
  bool operator==(const SIZE&) const = default;
};

// Left and top inclusive, right and bottom exclusive.
struct RECT {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool intersects(const RECT& o) const {
    return std::max(left, o.left) < std::min(right, o.right) &&
           std::max(top, o.top) < std::min(bottom, o.bottom);
  }
  RECT inflated(int d) const { return {left - d, top - d, right + d, bottom + d}; }
  bool operator==(const RECT&) const = default;
};

// A colour: red in the low byte, then green, then blue.
using COLORREF = uint32_t;
constexpr COLORREF rgb(int r, int g, int b) {
  return COLORREF(uint8_t(r)) | COLORREF(uint8_t(g)) << 8 | COLORREF(uint8_t(b)) << 16;
}
constexpr int redOf(COLORREF c) {
  return int(c & 0xFF);
}
constexpr int greenOf(COLORREF c) {
  return int((c >> 8) & 0xFF);
}
constexpr int blueOf(COLORREF c) {
  return int((c >> 16) & 0xFF);
}

// Text formats of Ui::drawText and Ui::measureText, combined with "|". Text is always plain (no
// markup, no mnemonic prefixes).
namespace dt {
constexpr unsigned top = 0;               // the first line at the rectangle's top (the default)
constexpr unsigned center = 0x1;          // lines centred horizontally
constexpr unsigned right = 0x2;           // lines aligned to the right
constexpr unsigned vCenter = 0x4;         // one line centred vertically (with singleLine)
constexpr unsigned bottom = 0x8;          // one line at the bottom (with singleLine)
constexpr unsigned wordBreak = 0x10;      // lines break between words to fit the width
constexpr unsigned singleLine = 0x20;     // one line, line breaks shown as they are
constexpr unsigned expandTabs = 0x40;     // tabs advance to the next tab stop
constexpr unsigned editControl = 0x2000;  // with wordBreak: a word longer than the width breaks too
constexpr unsigned pathEllipsis = 0x4000; // a line too long loses its middle to "…"
constexpr unsigned endEllipsis = 0x8000;  // a line too long loses its end to "…"
} // namespace dt

// Window styles of Surface::create.
namespace style {
constexpr uint32_t visible = 0x1;      // shown as soon as it is made
constexpr uint32_t child = 0x2;        // lies inside its owner surface, at a place in the owner's client area
constexpr uint32_t resizable = 0x4;    // a top-level the user may resize
constexpr uint32_t modal = 0x8;        // a top-level that blocks input to its parent window
constexpr uint32_t utility = 0x10;     // a small tool window (a palette)
constexpr uint32_t undecorated = 0x20; // a top-level without the window manager's frame
} // namespace style

// Extended window styles of Surface::create.
namespace exstyle {
constexpr uint32_t keepAbove = 0x1;   // stays above ordinary windows
constexpr uint32_t skipTaskbar = 0x2; // not listed in the task bar or window switcher
} // namespace exstyle

} // namespace pm::ui
