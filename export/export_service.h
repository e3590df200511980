// SPDX-License-Identifier: GPL-3.0-or-later
// The export service object the program installs into the shell's export slot: the shell's
// menus, the grid's commands and the updater reach the Convert command and the run count through
// it. Quick export and the wait at quit keep the shell's stand-ins until quick export is built.
#pragma once

#include "win/shell/services.h"

namespace pm::exportsvc {

class ExportService : public pm::services::Export {
public:
  bool isAvailable() override;
  // While a Convert, quick export or headless convert run is counted in.
  bool isExportRunning() override;
  void convertSelection(const std::vector<std::string>& paths) override;
};

// The one object, for the process.
ExportService& exportService();

} // namespace pm::exportsvc
