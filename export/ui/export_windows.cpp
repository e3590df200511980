// SPDX-License-Identifier: GPL-3.0-or-later
// The window slots of the Convert command's record.
#include "export/ui/export_windows.h"

#include "export/ui/export_message_boxes.h"
#include "export/ui/export_options_dialog.h"
#include "export/ui/export_progress_window.h"

namespace pm::exportsvc {

ExportDialogs exportWindows() {
  ExportDialogs d;
  d.askExportOptions = runExportOptionsDialog;
  d.runWithProgress = runWithProgressWindow;
  d.postProgress = postExportProgress;
  d.postProgressClose = postExportProgressClose;
  d.showInformation = showInformationBox;
  d.showExportResult = showExportResultBox;
  return d;
}

} // namespace pm::exportsvc
