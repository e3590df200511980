// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's editor service over the editor controller.
#include "win/app/editor_service.h"

#include "editor/controller_negative.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/settings_clipboard.h"
#include "win/shell/services.h"

namespace pm::app {

namespace {

// Passes the shell's editor calls on to the controller's free functions. The class holds no state
// of its own, so each answer, such as whether a photo is open or the settings clipboard is full,
// is read from the controller at the moment of the call. canEditPhoto hands its reason on by
// address for the controller to fill.
class EditorService : public pm::services::Editor {
public:
  bool isAvailable() override { return true; }
  bool commandState(const std::string& id, pm::app::CommandState& state) override {
    return pm::editor::detail::commandState(id, state);
  }
  bool performCommand(const std::string& id) override { return pm::editor::detail::performCommand(id); }
  void closeAtExit() override { pm::editor::shutdown(); }
  bool isOpen() override { return pm::editor::detail::isOpen(); }
  std::string openPath() override { return pm::editor::detail::openPath(); }
  bool canEditPhoto(const std::string& path, std::string& reason) override {
    return pm::editor::canOpen(path, &reason);
  }
  void openInEditor(const std::string& path) override { pm::editor::open(path); }
  bool copyRawSettings(const std::string& path) override { return pm::editor::copySettingsFromFile(path); }
  bool settingsClipboardFull() override { return pm::editor::settingsClipboard().full; }
  void showNegativeDevelopment() override { pm::editor::openNegativePalette(); }
};

} // namespace

void installEditorService() {
  // Being a function-local static, the object outlives this call, which the registered pointer
  // depends on.
  static EditorService service;
  pm::services::install(&service);
}

} // namespace pm::app
