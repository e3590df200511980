// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data window's text and its installation: the grid's command hands over a title and the
// photo's XMP text; the text is made ready for a plain text view and passed to the window
// opener that the main window's side provides (one new window per call). UI thread.
#pragma once

#include "browser/controllers/xmp_data_window.h"

#include <functional>
#include <string>
#include <string_view>

namespace pm::browser {

// The text as the window shows it: a line feed that does not follow a carriage return gets one
// in front of it, NUL characters are dropped, and every byte that does not belong to a valid
// UTF-8 sequence becomes U+FFFD (a text view refuses invalid UTF-8). Everything else is copied.
std::string editControlText(std::string_view text);

// Opens one window with a title and a prepared text.
using XMPWindowOpener = std::function<void(const std::string& title, const std::string& text)>;

class XMPDataWindowService : public XMPDataWindowBase {
public:
  explicit XMPDataWindowService(XMPWindowOpener opener) : opener_(std::move(opener)) {}
  void show(const std::string& title, const std::string& text) override;

private:
  XMPWindowOpener opener_;
};

// Installs the service with this opener in place of the stand-in; it lives for the process.
void installXMPDataWindowService(XMPWindowOpener opener);

} // namespace pm::browser
