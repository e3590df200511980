// SPDX-License-Identifier: GPL-3.0-or-later
// The window that shows a photo's XMP text: a resizable top-level window of 800 × 600 logical
// pixels, cut to the work area of the main window's monitor and centred in it, filled by a
// read-only, scrollable text view in a 13-pixel monospaced font with 8-pixel side margins. Each
// call opens a new window that lives until the user closes it. UI thread only.
#pragma once

#include <optional>
#include <string>

namespace pm::window {

struct XMPWindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XMPWindowRect&) const = default;
};

// The window's frame: 800 × 600 cut to the work area and centred in it (integer halves); without
// a work area the size alone (the position is the window manager's).
XMPWindowRect xmpDataWindowFrame(const std::optional<XMPWindowRect>& workArea);

// Opens one window with the title and the text (both valid UTF-8). Logs and does nothing
// without a display.
void showXMPDataWindow(const std::string& title, const std::string& text);

} // namespace pm::window
