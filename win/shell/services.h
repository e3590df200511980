// SPDX-License-Identifier: GPL-3.0-or-later
// Services of later subsystems that start-up, shutdown and the command layer call.
//
// Each group is an interface with a stand-in that logs its call (category "app", "stand-in: " and
// the function's name) and does nothing else. The subsystem that provides the real service
// installs its own object once, at start-up before the service is first used; the free
// functions below forward to whatever is installed. Installed objects live for the process.
#pragma once

#include "win/shell/command_state.h"

#include <string>
#include <string_view>

namespace pm::services {

struct FolderModel {
  virtual ~FolderModel() = default;
  // Mirrored flag and clockwise quarter turns (0 to 3) the model knows for a file.
  virtual bool orientationOf(std::string_view path, int& quarterTurns);
};

struct Browser {
  virtual ~Browser() = default;
  virtual void start();
  virtual void stop();
  virtual bool isRunning();
  virtual void openWhenReady(const std::string& path);
};

struct Editor {
  virtual ~Editor() = default;
  virtual bool commandState(const std::string& id, pm::app::CommandState& state);
  virtual bool performCommand(const std::string& id);
  virtual void closeAtExit();
  virtual void showNegativeDevelopment();
  virtual bool isOpen();
};

struct Export {
  virtual ~Export() = default;
  virtual void waitAtQuit(double seconds);
  virtual bool isExportRunning();
};

struct AiMasks {
  virtual ~AiMasks() = default;
  virtual void installProvider();
};

struct Mcp {
  virtual ~Mcp() = default;
  virtual int runStdioBridge(int argc, char** argv);
  virtual void startProviders();
  virtual void stop();
};

struct NativeWindows {
  virtual ~NativeWindows() = default;
  virtual void showSettingsPane(const std::string& pane);
  virtual void closeSettingsWindow();
  virtual void showWelcomeForLaunch();
  virtual void waitForWelcomeActivation();
  virtual void closeWelcomeWindow();
};

struct Updater {
  virtual ~Updater() = default;
  virtual bool hasUpdateKey();
  virtual void stop();
};

struct Feedback {
  virtual ~Feedback() = default;
  virtual void prepareCrashCapture();
  virtual void startHub();
  virtual void deliverPendingCrash();
  virtual void openWindow();
  virtual void toggleWindow();
  virtual bool isWindowVisible();
  virtual void stopHub();
  virtual void markExiting();
};

// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void install(FolderModel* service);
void install(Browser* service);
void install(Editor* service);
void install(Export* service);
void install(AiMasks* service);
void install(Mcp* service);
void install(NativeWindows* service);
void install(Updater* service);
void install(Feedback* service);

} // namespace pm::services

namespace pm::model {
struct Orientation {
  bool mirrored = false;
  int quarterTurns = 0;
};
Orientation orientationOf(std::string_view path);
} // namespace pm::model

namespace pm::browser {
void start();
void stop();
bool isRunning();
void openWhenReady(const std::string& path);
} // namespace pm::browser

namespace pm::editor {
bool commandState(const std::string& id, pm::app::CommandState& state);
bool performCommand(const std::string& id);
void closeAtExit();
void showNegativeDevelopment();
bool isOpen();
} // namespace pm::editor

namespace pm::exportsvc {
void waitAtQuit(double seconds);
bool isExportRunning();
} // namespace pm::exportsvc

namespace pm::ai {
void installProvider();
} // namespace pm::ai

namespace pm::mcp {
int runStdioBridge(int argc, char** argv);
void startProviders();
void stop();
} // namespace pm::mcp

namespace pm::settings {
void showPane(const std::string& pane);
void closeWindow();
} // namespace pm::settings

namespace pm::welcome {
void showForLaunch();
void waitForActivation();
void closeWindow();
} // namespace pm::welcome

namespace pm::update {
bool hasUpdateKey();
void stopUpdater();
} // namespace pm::update

namespace pm::feedback {
void prepareCrashCapture();
void startHub();
void deliverPendingCrash();
void openWindow();
void toggleWindow();
bool isWindowVisible();
void stopHub();
void markExiting();
} // namespace pm::feedback
