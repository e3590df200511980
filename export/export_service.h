// SPDX-License-Identifier: GPL-3.0-or-later
// The export service object the program installs into the shell's export slot: the shell's
// menus, the grid's commands and the updater reach the Convert command and the run count through
// it, and so do the Quick Export command and the exit's wait for the photo being written.
#pragma once

#include "win/shell/services.h"

namespace pm::exportsvc {

class ExportService : public pm::services::Export {
public:
  bool isAvailable() override;
  bool hasQuickExport() override;
  // The exit's wait: runs stop before their next photo; the photo being written gets seconds.
  void waitAtQuit(double seconds) override;
  void quickExportSelection(const std::vector<std::string>& paths) override;
  // While a Convert, quick export or headless convert run is counted in.
  bool isExportRunning() override;
  void convertSelection(const std::vector<std::string>& paths) override;
};

// The one object, for the process.
ExportService& exportService();

} // namespace pm::exportsvc
