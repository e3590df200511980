// SPDX-License-Identifier: GPL-3.0-or-later
// The export options dialog: the format and, for photos, the quality, size, colour space and
// metadata of a Convert run, and where the new files go. It presets the last choices from the
// preferences, offers impossible choices greyed with their reason, keeps a summary of the run and
// hands the choices back; writing the preferences is the caller's. UI thread only.
#pragma once

#include "export/export_dialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// One entry of a drop-down list: its name and, when it cannot be chosen, why (both translated).
struct ChoiceItem {
  std::string name;
  std::string reason; // empty: can be chosen
};

// The five lists, in their order in the dialog.
enum ChoiceList : int {
  kFormatList = 0,
  kQualityList,
  kSizeList,
  kColorSpaceList,
  kSaveIntoList,
  kChoiceLists
};

// One run of the dialog: the lists, what is chosen, and the widgets (null until shown).
struct ExportOptionsDialogState {
  std::vector<std::string> paths;
  ExportKind kind = ExportKind::photo;
  bool photos = true;
  std::vector<ExportFormatRow> formatRows;
  std::vector<ChoiceItem> lists[kChoiceLists];
  int32_t selected[kChoiceLists] = {0, 1, 0, 0, 1}; // always entries without a reason
  bool keepMetadata = true;

  void* dialog = nullptr; // GtkDialog
  void* combos[kChoiceLists] = {};
  void* keepMetadataBox = nullptr;
  void* summaryLabel = nullptr;
  bool settingSelection = false; // a selection the dialog makes itself is no user's change
};

// The lists and the preselected entries from the preferences; false when no format row can be
// written (there is nothing to choose from).
bool prepareExportOptions(const std::vector<std::string>& paths, ExportKind kind,
                          ExportOptionsDialogState& state);

// The entry a list keeps after the user picked `picked` while `stored` was chosen: the picked one
// when it has no reason; else, for a move by the arrow keys (byKey), the first entry without a
// reason beyond it in the direction of travel, or `stored` when there is none; else `stored`.
int32_t entryAfterChange(const std::vector<ChoiceItem>& items, int32_t stored, int32_t picked, bool byKey);

// The summary line of the current choices; it recomputes the colour spaces' reasons for the chosen
// format first, falling back to "Photo's own" when the chosen one has become impossible.
std::string updateExportSummary(ExportOptionsDialogState& state);

// The chosen settings as the caller takes them.
ConvertChoices choicesOf(const ExportOptionsDialogState& state);

// Runs the dialog modal over the main window: true with out filled when the user chose Export;
// false, out untouched, after Cancel, Escape or the close box, with nothing to choose from, or when
// no window can be made.
bool runExportOptionsDialog(const std::vector<std::string>& paths, ExportKind kind, ConvertChoices& out);

// Tests: called on the UI thread once the dialog is shown, with its state; empty removes it.
void setExportOptionsShownHook(std::function<void(ExportOptionsDialogState& state)> hook);

} // namespace pm::exportsvc
