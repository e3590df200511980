// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the program is the active application: any of its windows is active. The watch
// follows the focus of every toplevel window (dialogs and the settings and welcome windows
// too) and reports each change of the combined state once, on the UI thread.
#pragma once

#include <functional>
#include <optional>

namespace pm::window {

// Reports true when a window of the program became active while none was, false when the
// last active one gave up the focus. Installed once (later calls replace the callback);
// nothing happens without a display.
void watchApplicationActivation(std::function<void(bool active)> onChange);

// The combined state as the watch keeps it: a new reading answers the state to report, or
// nothing when it is the one reported last (the first reading of an inactive program too).
class ActivationState {
public:
  std::optional<bool> update(bool anyWindowActive) {
    if (anyWindowActive == active_) return std::nullopt;
    active_ = anyWindowActive;
    return active_;
  }

private:
  bool active_ = false;
};

} // namespace pm::window
