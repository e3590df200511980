// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/browser_services.h"

namespace pm::browser {

// Makes the one shared services record and reads the running state from its flags.
Services& services() {
  static Services* record = new Services();
  return *record;
}

namespace detail {
bool isRunning() {
  Services& s = services();
  // stop() leaves started true, so only stopping tells a stopped browser from a running one.
  return s.started && !s.stopping.load();
}
} // namespace detail

} // namespace pm::browser
