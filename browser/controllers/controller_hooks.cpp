// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop hooks of the browser's controllers and their logging defaults.
#include "browser/controllers/controller_hooks.h"

#include "foundation/log.h"

namespace pm::browser {

namespace controller_hooks_detail {

// Keeps one process-wide table of two callbacks, built from logging defaults on first use, and
// sends each beep and reveal request through it. Installing replaces single slots inside that
// table, and resetting assigns new defaults to it.
ControllerHooks defaults() {
  ControllerHooks h;
  h.beep = [] { pm::log::write("app", "stand-in: pm::browser::beep"); };
  h.revealInExplorer = [](const std::string& path) {
    pm::log::write("app", "stand-in: pm::app::revealInExplorer " + path);
  };
  return h;
}

ControllerHooks& table() {
  static ControllerHooks hooks = defaults();
  return hooks;
}

} // namespace controller_hooks_detail

void installControllerHooks(ControllerHooks hooks) {
  ControllerHooks& t = controller_hooks_detail::table();
  // Calling an empty std::function throws std::bad_function_call. Skipping empty hooks keeps what
  // is there callable, so beep() need not test its slot.
  if (hooks.beep) t.beep = std::move(hooks.beep);
  if (hooks.revealInExplorer) t.revealInExplorer = std::move(hooks.revealInExplorer);
}

void resetControllerHooks() {
  controller_hooks_detail::table() = controller_hooks_detail::defaults();
}

void beep() {
  controller_hooks_detail::table().beep();
}

void revealInExplorer(const std::string& path) {
  controller_hooks_detail::table().revealInExplorer(path);
}

} // namespace pm::browser
