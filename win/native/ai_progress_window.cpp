// SPDX-License-Identifier: GPL-3.0-or-later
// The AI model download's progress window over the progress panel.
#include "win/native/ai_progress_window.h"

#include "win/shell/l10n.h"

namespace pm::ai {

// Hands out a shared handle whose state holds the progress panel, and passes updates and closing
// straight on to that panel. Progress starts at -1, the value for a size that is not known yet.
std::shared_ptr<ProgressWindow> ProgressWindow::show(void* owner, const std::string& title,
                                                     const std::string& message,
                                                     std::function<void()> onCancel) {
  auto window = std::make_shared<ProgressWindow>();
  window->state = std::make_shared<State>();
  window->state->panel =
      pm::ui::ProgressPanel::show(owner, title, message, pm::l10n::tr("Cancel"), true, std::move(onCancel));
  window->state->panel->setProgress(-1, std::string());
  return window;
}

void ProgressWindow::update(double fraction, const std::string& detail) {
  // A handle made without show has an empty state, so both pointers are tested and the call then
  // does nothing.
  if (state && state->panel) state->panel->setProgress(fraction, detail);
}

void ProgressWindow::close() {
  if (state && state->panel) state->panel->close();
}

ProgressWindow::~ProgressWindow() {
  close();
}

} // namespace pm::ai
