// SPDX-License-Identifier: GPL-3.0-or-later
// The window a model download shows its progress in, as a slot of three functions: the program
// fills it with its progress window at start-up, tests with fakes. Until then show logs
// "stand-in: pm::ai::ProgressWindow::show" and gives no window, and update and close do nothing.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pm::ai::progress {

// What show gave; the filler's own object. Null when no window was shown.
using Window = std::shared_ptr<void>;

struct Slots {
  // A modal progress window over the main window with a "Cancel" button that runs onCancel.
  std::function<Window(const std::string& title, const std::string& message, std::function<void()> onCancel)>
      show;
  // The bar (0..1) and the detail line.
  std::function<void(const Window& window, double fraction, const std::string& detail)> update;
  std::function<void(const Window& window)> close;
};

// Takes each function that is set; the others stay as they are.
void install(Slots slots);
// Puts the stand-ins back (tests).
void reset();

Window show(const std::string& title, const std::string& message, std::function<void()> onCancel);
void update(const Window& window, double fraction, const std::string& detail);
void close(const Window& window);

} // namespace pm::ai::progress
