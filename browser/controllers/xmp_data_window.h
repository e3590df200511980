// SPDX-License-Identifier: GPL-3.0-or-later
// The window that shows a photo's XMP text, as the grid's command opens it. The base object is
// the stand-in: it logs "stand-in: pm::browser::showXMPDataWindow" and the first title (once). The window's
// owner installs its own object once, at start-up. UI thread.
#pragma once

#include <string>

namespace pm::browser {

class XMPDataWindowBase {
public:
  virtual ~XMPDataWindowBase() = default;
  // Opens one more window with the title and the (UTF-8) text.
  virtual void show(const std::string& title, const std::string& text);
};

// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installXMPDataWindow(XMPDataWindowBase* window);
void showXMPDataWindow(const std::string& title, const std::string& text);

} // namespace pm::browser
