// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert run's progress window over the progress panel, and the posts that reach it.
#include "export/ui/export_progress_window.h"

#include "win/native/progress_panel.h"
#include "win/shell/l10n.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace pm::exportsvc {

namespace {

// The open windows, innermost last. UI thread only.
std::vector<ExportProgressState*>& openWindows() {
  // The vector is allocated once and never destroyed, so code that runs during program exit still
  // finds a valid list.
  static std::vector<ExportProgressState*>* windows = new std::vector<ExportProgressState*>;
  return *windows;
}

// Ids start at 1 because a default state carries 0.
std::atomic<ProgressWindow> nextWindow{1};

// Posts carry an id instead of a pointer, so one served after its window ended gets null here and
// touches no freed state.
ExportProgressState* find(ProgressWindow id) {
  for (ExportProgressState* s : openWindows())
    if (s->id == id && !s->closed) return s;
  return nullptr;
}

std::string countText(int32_t done, int32_t total) {
  return std::to_string(done) + " / " + std::to_string(total);
}

// A total of 0 divides by 1, and 3 of 12 gives 0.25.
double fractionOf(int32_t done, int32_t total) {
  return double(done) / double(std::max(1, total));
}

void requestStop(ExportProgressState& s) {
  // exchange returns the earlier value, so a second request ends here and the count stays at one.
  if (s.stopRequested.exchange(true)) return;
  ++s.stopRequests;
  s.panel->setCancelEnabled(false);
  // The bar keeps its fraction and only the text changes.
  s.panel->setProgress(s.panel->state->fraction, pm::l10n::tr("Stopping after the current file…"));
}

} // namespace

void runWithProgressWindow(const std::string& title, int32_t total, const ProgressBody& body) {
  pm::app::Shell* shell = pm::app::shell();
  void* main = shell ? shell->nativeWindow() : nullptr;
  auto state = std::make_unique<ExportProgressState>();
  ExportProgressState& s = *state;
  s.id = nextWindow.fetch_add(1);
  s.total = total;
  // The cancel callback holds a reference to the state, which is on the heap and outlives the
  // panel's close below.
  s.panel =
      pm::ui::ProgressPanel::show(main, title, title, pm::l10n::tr("Cancel"), true, [&s] { requestStop(s); });
  if (!s.panel->hwnd()) {
    pm::log::app("export: the progress window could not be created");
    s.panel->close();
    return;
  }
  s.panel->setProgress(0, countText(0, total));
  // The posts find a window through this list alone, so it must be entered before the body starts
  // work.
  openWindows().push_back(&s);
  if (body) {
    body(s.id, &s.stopRequested);
  } else {
    postExportProgressClose(s.id);
  }
  pm::runNestedUiLoop([&s] { return s.closed; });
  std::erase(openWindows(), &s);
  s.panel->close();
  // The loop ends without the close only when the program's queue shuts down under it: the work
  // may still read the stop flag, which therefore stays.
  if (!s.closed) (void)state.release();
}

void postExportProgress(ProgressWindow window, int32_t done, int32_t total) {
  pm::runOnUiThread([window, done, total] {
    ExportProgressState* s = find(window);
    if (!s) return;
    s->total = total;
    // After a stop request the bar still moves, but the stopping text is passed back in so that a
    // count does not replace it.
    const std::string detail = s->stopRequested.load() ? s->panel->state->detail : countText(done, total);
    s->panel->setProgress(fractionOf(done, total), detail);
  });
}

void postExportProgressClose(ProgressWindow window) {
  pm::runOnUiThread([window] {
    // This only sets the flag. The loop in runWithProgressWindow sees it and does the teardown; a
    // second close finds no window.
    if (ExportProgressState* s = find(window)) s->closed = true;
  });
}

ExportProgressState* openExportProgress() {
  return openWindows().empty() ? nullptr : openWindows().back();
}

} // namespace pm::exportsvc
