// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the export service: the Convert command's windows and desktop services, and
// the service object the shell's export slot holds.
#pragma once

namespace pm::app {

// Fills the Convert command's record (its windows, the long operations, the file manager) and
// installs the export service.
void installExportService();

} // namespace pm::app
