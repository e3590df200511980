// SPDX-License-Identifier: GPL-3.0-or-later
// The export service object over the Convert command, quick export and the run count.
#include "export/export_service.h"

#include "export/convert_command.h"
#include "export/export_files.h"
#include "export/quick_export.h"

namespace pm::exportsvc {

bool ExportService::isAvailable() {
  return true;
}

bool ExportService::hasQuickExport() {
  return true;
}

void ExportService::waitAtQuit(double seconds) {
  finishQuickExportBeforeQuit(seconds);
}

void ExportService::quickExportSelection(const std::vector<std::string>& paths) {
  quickExportCommand(paths);
}

bool ExportService::isExportRunning() {
  return exportsRunning().load() > 0;
}

void ExportService::convertSelection(const std::vector<std::string>& paths) {
  convertCommand(paths);
}

ExportService& exportService() {
  static ExportService* service = new ExportService; // installed for the process, never destroyed
  return *service;
}

} // namespace pm::exportsvc
