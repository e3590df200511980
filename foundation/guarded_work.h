// SPDX-License-Identifier: GPL-3.0-or-later
// Work that runs only while its owner lives, as a named type: whoever times queued work (the UI
// thread's trace) can look through the guard and name the work inside.
#pragma once

#include <functional>
#include <memory>

namespace pm {

struct GuardedWork {
  std::weak_ptr<int> alive;
  std::function<void()> work;

  // Runs the work when the owner's token can still be locked; the strong reference is dropped
  // again before the work runs.
  void operator()() const {
    if (!work) return;
    if (!alive.lock()) return;
    work();
  }
};

} // namespace pm
