// SPDX-License-Identifier: GPL-3.0-or-later
// The information and result boxes of the Convert command over the program's dialog.
#include "export/ui/export_message_boxes.h"

#include "win/native/dialog.h"
#include "win/shell/l10n.h"
#include "win/shell/shell.h"

namespace pm::exportsvc {

namespace {

// Looked up anew for each box. Without a running shell the result is null, and the box is then run
// without an owner window.
void* mainWindow() {
  pm::app::Shell* shell = pm::app::shell();
  return shell ? shell->nativeWindow() : nullptr;
}

// Fills in what both boxes share, so a change here reaches both. The warning flag switches symbol
// and colour together.
pm::ui::DialogSpec box(const std::string& title, const std::string& text, bool warning) {
  pm::ui::DialogSpec spec; // the caption stays the program's name
  spec.message = title;
  spec.informative = text;
  spec.symbol = warning ? "exclamationmark.triangle.fill" : "info.circle";
  spec.symbolColor = warning ? pm::ui::warningColor() : pm::ui::accentColor();
  spec.okTitle = pm::l10n::tr("OK");
  return spec;
}

} // namespace

void showInformationBox(const std::string& title, const std::string& text) {
  pm::ui::DialogSpec spec = box(title, text, false);
  pm::ui::runDialog(mainWindow(), spec);
}

bool showExportResultBox(const std::string& title, const std::string& text, bool warning, bool offerReveal) {
  pm::ui::DialogSpec spec = box(title, text, warning);
  if (offerReveal) spec.alternateTitle = pm::l10n::tr("Show in File Manager");
  pm::ui::runDialog(mainWindow(), spec);
  // runDialog records the user's choice in spec, so alternateChosen means something only after it
  // returns. Testing offerReveal first keeps the answer false for a box that never had the second
  // button.
  return offerReveal && spec.alternateChosen;
}

} // namespace pm::exportsvc
