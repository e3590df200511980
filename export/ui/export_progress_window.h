// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of a Convert run: the program's progress panel with the title, a bar over
// the files, "done / total" and Cancel, modal over the main window. Cancel, Escape and the close
// box ask the work to stop (once); the window stays until the work posts its close.
//
// runWithProgressWindow and openExportProgress belong to the UI thread; the two posts may come
// from any thread.
#pragma once

#include "export/export_dialogs.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pm::ui {
class ProgressPanel;
}

namespace pm::exportsvc {

// One open window.
struct ExportProgressState {
  ProgressWindow id = 0;
  int32_t total = 0;
  std::atomic<bool> stopRequested{false};
  int32_t stopRequests = 0; // the requests that took effect: at most one
  bool closed = false;
  std::shared_ptr<pm::ui::ProgressPanel> panel;
};

// Shows the window, calls the body with it (or, without a body, closes it at once) and runs a
// modal loop, the UI queue served in it, until the close was posted. When the window cannot be
// made, "export: the progress window could not be created" is logged and the body is not called.
void runWithProgressWindow(const std::string& title, int32_t total, const ProgressBody& body);

// Progress: the bar's range 0 … max(1, total) and its position done; the count "done / total"
// unless a stop was asked for. Ignored once the window closed.
void postExportProgress(ProgressWindow window, int32_t done, int32_t total);
// The end of the work: the window closes and runWithProgressWindow returns.
void postExportProgressClose(ProgressWindow window);

// The window open now (the innermost), or null.
ExportProgressState* openExportProgress();

} // namespace pm::exportsvc
