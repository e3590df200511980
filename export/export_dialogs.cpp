// SPDX-License-Identifier: GPL-3.0-or-later
// The export's record of windows and desktop services: stand-ins until the program fills it.
#include "export/export_dialogs.h"

#include "foundation/slot_fill.h"
#include "foundation/stand_ins.h"

#include <utility>

namespace pm::exportsvc {

namespace {

ExportDialogs standIns() {
  ExportDialogs d;
  using pm::standin::fill;
  fill(d.askExportOptions, "app", "pm::exportsvc::askExportOptions");
  fill(d.runWithProgress, "app", "pm::exportsvc::runWithProgress");
  fill(d.postProgress, "app", "pm::exportsvc::postProgress");
  fill(d.postProgressClose, "app", "pm::exportsvc::postProgressClose");
  fill(d.showInformation, "app", "pm::exportsvc::showInformation");
  fill(d.showExportResult, "app", "pm::exportsvc::showExportResult");
  fill(d.beginActivity, "app", "pm::longop::begin");
  fill(d.updateActivity, "app", "pm::longop::update");
  fill(d.endActivity, "app", "pm::longop::end");
  fill(d.reveal, "app", "pm::ui::showInFileManager");
  return d;
}

ExportDialogs& table() {
  static ExportDialogs dialogs = standIns();
  return dialogs;
}

void listEmptyDialogSlots(pm::standin::Names& out) {
  const ExportDialogs& d = table();
  pm::standin::addStandingIn(out, d.askExportOptions, d.runWithProgress, d.postProgress, d.postProgressClose,
                             d.showInformation, d.showExportResult, d.beginActivity, d.updateActivity,
                             d.endActivity, d.reveal);
}

[[maybe_unused]] const bool exportDialogsCensus =
    pm::standin::registerTable("export dialogs", listEmptyDialogSlots);

} // namespace

const ExportDialogs& exportDialogs() {
  return table();
}

void installExportDialogs(ExportDialogs d) {
  ExportDialogs& t = table();
  pm::takeSlotIfSet(t.askExportOptions, d.askExportOptions);
  pm::takeSlotIfSet(t.runWithProgress, d.runWithProgress);
  pm::takeSlotIfSet(t.postProgress, d.postProgress);
  pm::takeSlotIfSet(t.postProgressClose, d.postProgressClose);
  pm::takeSlotIfSet(t.showInformation, d.showInformation);
  pm::takeSlotIfSet(t.showExportResult, d.showExportResult);
  pm::takeSlotIfSet(t.beginActivity, d.beginActivity);
  pm::takeSlotIfSet(t.updateActivity, d.updateActivity);
  pm::takeSlotIfSet(t.endActivity, d.endActivity);
  pm::takeSlotIfSet(t.reveal, d.reveal);
}

void resetExportDialogs() {
  table() = standIns();
}

bool askExportOptions(const std::vector<std::string>& paths, ExportKind kind, ConvertChoices& out) {
  return table().askExportOptions(paths, kind, out);
}
void runWithProgress(const std::string& title, int32_t total, const ProgressBody& body) {
  table().runWithProgress(title, total, body);
}
void postProgress(ProgressWindow window, int32_t done, int32_t total) {
  table().postProgress(window, done, total);
}
void postProgressClose(ProgressWindow window) {
  table().postProgressClose(window);
}
void showInformation(const std::string& title, const std::string& text) {
  table().showInformation(title, text);
}
bool showExportResult(const std::string& title, const std::string& text, bool warning, bool offerReveal) {
  return table().showExportResult(title, text, warning, offerReveal);
}

} // namespace pm::exportsvc
