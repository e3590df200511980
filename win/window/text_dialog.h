// SPDX-License-Identifier: GPL-3.0-or-later
// The modal text question over the main window (a message, one field, "Cancel" and OK), and the
// native-windows service that offers it to the lower layers. UI thread only.
#pragma once

#include "win/shell/services.h"

#include <optional>
#include <string>

namespace pm::window {

struct TextQuestion {
  std::string title;
  std::string message;
  std::string okTitle; // empty: the translation of "OK"
  std::string placeholder;
  std::string initialText;
};

// Shows the question modal over owner (a GtkWindow, or null for none) with the initial text
// selected; Enter answers OK, Escape cancels. The entered text, or nothing when cancelled.
std::optional<std::string> runTextDialog(void* owner, const TextQuestion& question);

// The native windows the main window provides: the text question and the alerts over the shell's
// window. The settings and welcome windows stay their stand-ins until their own windows exist.
class NativeDialogs : public pm::services::NativeWindows {
public:
  std::optional<std::string> askText(const std::string& title, const std::string& message,
                                     const std::string& okTitle, const std::string& placeholder,
                                     const std::string& initialText) override;
  std::vector<std::string> chooseFilesToOpen(const std::string& title,
                                             const std::vector<std::pair<std::string, std::string>>& filters,
                                             bool allowMultiple) override;
  std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& defaultName,
                                            const std::vector<std::pair<std::string, std::string>>& filters,
                                            const std::string& defaultExtension) override;
  void showInFileManager(const std::string& path) override;
  // The alerts of alert_dialogs.h over the shell's window.
  bool confirmAlert(const std::string& message, const std::string& informative,
                    const std::string& confirmTitle, bool* dontAskAgain) override;
  void infoAlert(const std::string& message, const std::string& informative) override;
  std::optional<std::vector<bool>> checkListAlert(const std::string& message, const std::string& informative,
                                                  const std::vector<std::pair<std::string, bool>>& rows,
                                                  const std::string& confirmTitle) override;
};

// The process-wide object win/app installs.
NativeDialogs& nativeDialogs();

} // namespace pm::window
