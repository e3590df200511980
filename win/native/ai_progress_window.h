// SPDX-License-Identifier: GPL-3.0-or-later
// The window shown while an AI model downloads: a progress panel behind a shared handle that the
// download's UI-thread tasks update and close. UI thread only.
#pragma once

#include "win/native/progress_panel.h"

#include <functional>
#include <memory>
#include <string>

namespace pm::ai {

class ProgressWindow {
public:
  struct State {
    std::shared_ptr<pm::ui::ProgressPanel> panel; // empty until shown
  };

  // Opens the panel modal over owner (a GtkWindow) with a pulsing bar and an empty detail;
  // Cancel runs onCancel. Texts are UTF-8.
  static std::shared_ptr<ProgressWindow> show(void* owner, const std::string& title,
                                              const std::string& message, std::function<void()> onCancel);
  // fraction 0..1, negative while the size is unknown; detail such as "1.5 MB / 20.0 MB".
  void update(double fraction, const std::string& detail);
  // Closes the panel; harmless when closed already. The last pointer's release closes it too.
  void close();
  ~ProgressWindow();

  std::shared_ptr<State> state;
};

} // namespace pm::ai
