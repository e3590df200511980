// SPDX-License-Identifier: GPL-3.0-or-later
// The native-windows service the main window offers the lower layers: the modal questions over the
// main window (text, check list, confirmation, information) and the file dialogs. UI thread only.
#pragma once

#include "win/shell/services.h"

#include <optional>
#include <string>

namespace pm::window {

// The native windows the main window provides: the questions over the shell's window as the
// program's dialogs (win/native/dialog.h) and the file dialogs. The settings and welcome windows
// stay their stand-ins until their own windows exist.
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
  bool confirm(const std::string& message, const std::string& informative, const std::string& confirmTitle,
               bool* dontAskAgain) override;
  void inform(const std::string& message, const std::string& informative) override;
  std::optional<std::vector<bool>> chooseChecks(const std::string& message, const std::string& informative,
                                                const std::vector<std::pair<std::string, bool>>& rows,
                                                const std::string& confirmTitle) override;
};

// The process-wide object win/app installs.
NativeDialogs& nativeDialogs();

} // namespace pm::window
