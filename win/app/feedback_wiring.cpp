// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback service over win/feedback, and the program's facts for reports.
#include "win/app/feedback_wiring.h"

#include "browser/services/browser_services.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"
#include "win/feedback/crash_capture.h"
#include "win/feedback/hub.h"
#include "win/feedback/report_context.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"

#include <gdk/gdk.h>

namespace pm::app {

namespace {

// Connects the shell's feedback commands to the feedback hub and supplies the facts that describe
// the program's state. The service class only forwards calls. browserSnapshot and desktopFacts are
// registered as functions, not as ready values, so the facts are gathered when they are asked for.
// Both cope with being called early or late, returning a partly filled or empty answer when the
// browser services or the display are not there.
class FeedbackService final : public pm::services::Feedback {
public:
  bool isAvailable() override { return true; }
  void prepareCrashCapture() override {
    pm::feedback::installCrashReporting();
    // The program answers the symboliser's option (program_entry.cpp): a crash names its frames.
    pm::feedback::enableCrashSymbolizer();
  }
  void startHub() override { pm::feedback::start(); }
  void deliverPendingCrash() override {
    pm::feedback::deliverPendingCrashReport(pm::feedback::takeTimestamp);
  }
  void openWindow() override { pm::feedback::openFeedbackWindow(); }
  void toggleWindow() override { pm::feedback::toggleFeedbackWindow(); }
  bool isWindowVisible() override { return pm::feedback::isFeedbackWindowVisible(); }
  bool canSend(std::string* reason) override { return pm::feedback::canSendFeedback(reason); }
  void stopHub() override { pm::feedback::stopFeedbackHub(); }
  void markExiting() override { pm::feedback::markCrashExiting(); }
};

pm::feedback::BrowserSnapshot browserSnapshot() {
  pm::feedback::BrowserSnapshot snapshot;
  // The snapshot is filled in stages, so its flags tell how far it got: neither set when the
  // services are stopped, running alone when there is no folder model, both once the counts are
  // read.
  if (!pm::browser::detail::isRunning()) return snapshot;
  snapshot.running = true;
  const pm::browser::Services& services = pm::browser::services();
  const pm::model::FolderManager* model = services.folderManager;
  if (!model) return snapshot;
  snapshot.hasModel = true;
  snapshot.items = static_cast<int32_t>(model->items().size());
  snapshot.subfolders = model->showSubfolders();
  if (model->currentFolder()) snapshot.folder = *model->currentFolder();
  // With nothing selected, selectedPath keeps its default; the value is dereferenced only after
  // this test.
  if (services.selectionMemory && services.selectionMemory->selectedImage())
    snapshot.selectedPath = *services.selectionMemory->selectedImage();
  return snapshot;
}

std::optional<pm::feedback::DesktopFacts> desktopFacts() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // GDK may name no primary monitor, as happens on Wayland, so the first one is used instead. With
  // no monitor at all the function gives no facts.
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int factor = gdk_monitor_get_scale_factor(monitor);
  pm::feedback::DesktopFacts facts;
  // GDK reports the geometry in application pixels, so the scale factor turns it into device
  // pixels: a width of 1920 at factor 2 gives 3840.
  facts.screenWidth = area.width * factor;
  facts.screenHeight = area.height * factor;
  Shell* shell = pm::app::shell();
  // The shell may not exist yet, in which case the scale is asked for with a null window.
  facts.scale = pm::app::dpiScale(shell ? shell->nativeWindow() : nullptr);
  return facts;
}

} // namespace

void installFeedbackService() {
  // Static, because the shell goes on using the pointer after this function returns.
  static FeedbackService service;
  pm::services::install(&service);
  pm::feedback::setBrowserSnapshotSource(browserSnapshot);
  pm::feedback::setDesktopFactsSource(desktopFacts);
}

} // namespace pm::app
