// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/export_wiring.h"

#include "export/export_dialogs.h"
#include "export/export_service.h"
#include "export/ui/export_windows.h"
#include "win/shell/services.h"
#include "win/window/long_operations.h"

#include <memory>

namespace pm::app {

namespace {

// Connects the export code's progress reports to the program's long operations. Exports hold an
// activity as an opaque shared handle made by beginActivity; the update and end calls bring it
// back here to regain its real type. The cast is unchecked, so only handles that came from
// beginActivity may be passed.
pm::longop::Handle activityOf(const pm::exportsvc::ExportActivity& activity) {
  return std::static_pointer_cast<pm::longop::Activity>(activity);
}

} // namespace

void installExportService() {
  // Starts from the export windows' own record and sets just the activity and reveal entries,
  // leaving the rest as supplied.
  pm::exportsvc::ExportDialogs dialogs = pm::exportsvc::exportWindows();
  dialogs.beginActivity = [](const std::string& title, int32_t kind,
                             int32_t total) -> pm::exportsvc::ExportActivity {
    return pm::longop::begin(title, kind, total);
  };
  dialogs.updateActivity = [](const pm::exportsvc::ExportActivity& activity, int32_t done, int32_t total,
                              int32_t failed, const std::string& detail) {
    pm::longop::update(activityOf(activity), done, total, failed, detail);
  };
  dialogs.endActivity = [](const pm::exportsvc::ExportActivity& activity, const std::string& message,
                           int32_t failed) { pm::longop::end(activityOf(activity), message, failed); };
  dialogs.reveal = [](const std::string& path) { pm::ui::showInFileManager(path); };
  // The dialogs are in place before the shell is given the service that uses them.
  pm::exportsvc::installExportDialogs(std::move(dialogs));
  pm::services::install(&pm::exportsvc::exportService());
}

} // namespace pm::app
