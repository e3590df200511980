// SPDX-License-Identifier: GPL-3.0-or-later
// The native-windows service: the modal questions as the program's dialogs, the file dialogs.
#include "win/window/text_dialog.h"

#include "win/native/dialog.h"
#include "win/native/file_dialogs.h"
#include "win/shell/l10n.h"
#include "win/shell/shell.h"

namespace pm::window {

namespace {

// Turns each question of the native-windows service into a filled-in DialogSpec, runs it over the
// shell's window and reads the answer back from the same spec. File choices go the same way
// through a FileDialogRequest and a list of paths. The parent window is looked up afresh for each
// question and is null while there is no shell. No answer is kept between calls.
void* shellWindow() {
  pm::app::Shell* shell = pm::app::shell();
  return shell ? shell->nativeWindow() : nullptr;
}

} // namespace

// The first text is the dialog's message and the second its informative text; the window keeps
// the program's name as its title.
std::optional<std::string> NativeDialogs::askText(const std::string& title, const std::string& message,
                                                  const std::string& okTitle, const std::string& placeholder,
                                                  const std::string& initialText) {
  pm::ui::DialogSpec spec;
  spec.message = title;
  spec.informative = message;
  spec.hasTextField = true;
  spec.placeholder = placeholder;
  spec.text = initialText;
  spec.okTitle = okTitle;
  spec.cancelTitle = pm::l10n::tr("Cancel");
  // An accepted but empty text counts as a cancel, so a caller that gets a value has at least one
  // character.
  if (!pm::ui::runDialog(shellWindow(), spec) || spec.resultText.empty()) return std::nullopt;
  return spec.resultText;
}

std::optional<std::vector<bool>>
NativeDialogs::chooseChecks(const std::string& message, const std::string& informative,
                            const std::vector<std::pair<std::string, bool>>& rows,
                            const std::string& okTitle) {
  pm::ui::DialogSpec spec;
  spec.message = message;
  spec.informative = informative;
  for (const auto& [title, checked] : rows) spec.items.push_back({title, checked});
  spec.checkAllTitle = pm::l10n::tr("Check All");
  spec.checkNoneTitle = pm::l10n::tr("Check None");
  spec.okTitle = okTitle;
  spec.cancelTitle = pm::l10n::tr("Cancel");
  // nullopt means cancelled, which is different from an accepted list with every box off.
  if (!pm::ui::runDialog(shellWindow(), spec)) return std::nullopt;
  return spec.resultChecks;
}

bool NativeDialogs::confirm(const std::string& message, const std::string& informative,
                            const std::string& okTitle, bool* dontAskAgain) {
  pm::ui::DialogSpec spec;
  spec.message = message;
  spec.informative = informative;
  spec.symbol = "exclamationmark.triangle.fill";
  spec.symbolColor = pm::ui::warningColor();
  spec.okTitle = okTitle;
  spec.cancelTitle = pm::l10n::tr("Cancel");
  // The box is offered only to callers that pass a place for its answer.
  if (dontAskAgain) spec.suppressionTitle = pm::l10n::tr("Don’t ask again");
  const bool accepted = pm::ui::runDialog(shellWindow(), spec);
  // The flag is written on both ways out and needs acceptance too: a box ticked before Cancel
  // gives false, so a refusal is not remembered.
  if (dontAskAgain) *dontAskAgain = accepted && spec.suppressed;
  return accepted;
}

void NativeDialogs::inform(const std::string& message, const std::string& informative) {
  pm::ui::DialogSpec spec;
  spec.message = message;
  spec.informative = informative;
  spec.symbol = "info.circle";
  spec.okTitle = pm::l10n::tr("OK");
  // There is no cancel title and nothing to decide, so the result is dropped.
  pm::ui::runDialog(shellWindow(), spec);
}

std::vector<std::string>
NativeDialogs::chooseFilesToOpen(const std::string& title,
                                 const std::vector<std::pair<std::string, std::string>>& filters,
                                 bool allowMultiple) {
  pm::app::FileDialogRequest request;
  request.title = title;
  request.allowMultiple = allowMultiple;
  request.filters = filters;
  std::vector<std::string> paths;
  // The list is used rather than the return value: a dialog that adds no path gives the caller an
  // empty vector.
  pm::app::runFileDialog(request, paths);
  // Holds the result to one path whatever the dialog added: three paths with allowMultiple false
  // become the first one.
  if (!allowMultiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::optional<std::string>
NativeDialogs::chooseSaveFile(const std::string& title, const std::string& defaultName,
                              const std::vector<std::pair<std::string, std::string>>& filters,
                              const std::string& defaultExtension) {
  pm::app::FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.defaultName = defaultName;
  request.filters = filters;
  std::vector<std::string> paths;
  if (!pm::app::runFileDialog(request, paths)) return std::nullopt;
  // front() relies on a true result coming with at least one path.
  return pm::app::withDefaultExtension(paths.front(), defaultExtension);
}

void NativeDialogs::showInFileManager(const std::string& path) {
  pm::app::showInFileManager(path);
}

NativeDialogs& nativeDialogs() {
  // Made on the first call and not deleted, so references stay valid during exit.
  static NativeDialogs* dialogs = new NativeDialogs; // lives for the process
  return *dialogs;
}

} // namespace pm::window
