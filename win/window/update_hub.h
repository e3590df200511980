// SPDX-License-Identifier: GPL-3.0-or-later
// The update hub: the updater's anchor on the UI thread, the start-up check, the "Check for
// Updates…" command, the helper run and the stop at shutdown. UI thread only unless noted.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pm::update {

// What the hub needs of the updater (win/app installs the program's own). The default one has no
// key and no feed, so updates stay off.
class Updater {
public:
  virtual ~Updater() = default;
  virtual bool hasPublicKey() = 0;
  virtual std::string feedAddress() = 0;
  // Installs the hooks the updater asks before installing (may install now, extra text, quit).
  virtual void installHooks(std::function<bool()> mayInstallNow, std::function<std::string()> extraText,
                            std::function<void()> quit) = 0;
  // Clears leftovers of earlier updates and schedules the automatic check.
  virtual void startUp(void* mainWindow) = 0;
  // The user's own check, with the main window as owner of its dialogs.
  virtual void checkNow(void* mainWindow) = 0;
  // The automatic policy now (automatic checks were just turned on); none by default.
  virtual void automaticCheck(void* /*mainWindow*/) {}
  // An apply-update run recognised by its arguments: performs it and sets the exit code.
  virtual bool runHelper(int argc, char** argv, int& exitCode) = 0;
  // Ends and joins the updater's worker.
  virtual void stop() = 0;
};

// Replaces the updater (the updater's own layer, or tests); null restores the empty one.
void setUpdater(std::unique_ptr<Updater> updater);

// Whether this build can update; the reason (translated) when not. The key is tested first.
bool updatesEnabled(std::string* reason);
// Makes the hub once: the updater's hooks are installed.
void ensureHub();
// The start-up check (once per process).
void startupCheck();
// The "Check for Updates…" command.
void checkNow();
// The automatic policy now, when this build can update (the user just turned automatic checks on).
void automaticCheck();
// Called first by main: true when this run is an update helper that must exit with exitCode.
bool runHelperMode(int argc, char** argv, int& exitCode);
// Stops the updater when the hub was made (the orderly shutdown).
void stop();
// Forgets the hub and the start-up flag (tests only).
void resetForTesting();

} // namespace pm::update
