// SPDX-License-Identifier: GPL-3.0-or-later
// The end-of-operation notice on the desktop: a title and a body through the desktop's
// notification service (libnotify), and a callback when the user clicks it.
//
// One notification object is kept for the process and reused, so a second notice replaces the
// first on the desktop. UI thread only; the click arrives on the UI thread (the GLib main loop).
#pragma once

#include <functional>
#include <string>

namespace pm::toast {

// True when the notice was handed to the notification service; else false with a short English
// reason in error (when given): "no notification service", or the service's error.
bool show(const std::string& title, const std::string& text, std::function<void()> onActivate,
          std::string* error = nullptr);
// Whether a notification service answers on the session bus.
bool hasPackageIdentity();

} // namespace pm::toast
