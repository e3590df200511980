// SPDX-License-Identifier: GPL-3.0-or-later
// The download progress window's slot and its stand-ins.
#include "ai/ai_progress.h"

#include "foundation/slot_fill.h"
#include "foundation/stand_ins.h"

namespace pm::ai::progress {

namespace ai_progress_detail {

Slots defaults() {
  Slots s;
  pm::standin::fill(s.show, "app", "pm::ai::ProgressWindow::show");
  pm::standin::fill(s.update, "app", "pm::ai::ProgressWindow::update");
  pm::standin::fill(s.close, "app", "pm::ai::ProgressWindow::close");
  return s;
}

Slots& table() {
  static Slots* t = new Slots(defaults()); // lives for the process
  return *t;
}

[[maybe_unused]] const bool progressCensus =
    pm::standin::registerTable("AI download progress", [](pm::standin::Names& out) {
      const Slots& t = table();
      pm::standin::addStandingIn(out, t.show, t.update, t.close);
    });

} // namespace ai_progress_detail

void install(Slots slots) {
  Slots& t = ai_progress_detail::table();
  pm::takeSlotIfSet(t.show, slots.show);
  pm::takeSlotIfSet(t.update, slots.update);
  pm::takeSlotIfSet(t.close, slots.close);
}

void reset() {
  ai_progress_detail::table() = ai_progress_detail::defaults();
}

Window show(const std::string& title, const std::string& message, std::function<void()> onCancel) {
  return ai_progress_detail::table().show(title, message, std::move(onCancel));
}

void update(const Window& window, double fraction, const std::string& detail) {
  // Null is what show gives when no window was opened, so a caller can pass that result on
  // unchecked and the installed function does not see it.
  if (window) ai_progress_detail::table().update(window, fraction, detail);
}

void close(const Window& window) {
  if (window) ai_progress_detail::table().close(window);
}

} // namespace pm::ai::progress
