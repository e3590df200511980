// SPDX-License-Identifier: GPL-3.0-or-later
// Installing and removing the main-stage tests' service fakes; the recording shell.
#include "tests/window/main_stage_fakes.h"
#include "tests/shell/shell_test_support.h"

namespace pm::test {
namespace {

// Keeps the shared list of recorded lines and ties the fakes to the program's service registry.
// Constructing ServiceFakes sets the recording shell, connects the fakes to each other, installs
// them and empties the list; destroying it takes the services out again.
struct SyncShell : pm::test::NullShell {
  const char* name() const override { return "recording"; }
  void syncMenus() override { calls().push_back("syncMenus"); }
  void showNotice(const std::string& text, int) override { calls().push_back("shell notice " + text); }
};

} // namespace

std::vector<std::string>& calls() {
  static std::vector<std::string> lines;
  return lines;
}

void installRecordingShell() {
  // Static because setShell receives its address and the ServiceFakes destructor leaves the shell
  // in place.
  static SyncShell shell;
  pm::app::setShell(&shell);
}

ServiceFakes::ServiceFakes() {
  installRecordingShell();
  // These pointers lead to members of this same object, so a copy would still refer to the
  // original's fakes.
  browser.model = &model;
  controllers.coordinator = &coordinator;
  controllers.controller = &controller;
  pm::services::install(static_cast<pm::services::Browser*>(&browser));
  pm::services::install(static_cast<pm::services::BrowserControllers*>(&controllers));
  pm::services::install(static_cast<pm::services::Editor*>(&editor));
  pm::services::install(static_cast<pm::services::Presets*>(&presets));
  pm::services::install(static_cast<pm::services::Export*>(&exporter));
  // Last, so that lines recorded before or during installation do not count.
  calls().clear();
}

ServiceFakes::~ServiceFakes() {
  // The cast tells install which service to remove; a bare nullptr would not.
  pm::services::install(static_cast<pm::services::Browser*>(nullptr));
  pm::services::install(static_cast<pm::services::BrowserControllers*>(nullptr));
  pm::services::install(static_cast<pm::services::Editor*>(nullptr));
  pm::services::install(static_cast<pm::services::Presets*>(nullptr));
  pm::services::install(static_cast<pm::services::Export*>(nullptr));
  calls().clear();
}

} // namespace pm::test
