// SPDX-License-Identifier: GPL-3.0-or-later
// What the filter panel and inspector controllers ask of their neighbours, as one replaceable
// table: the browser services (running flag, folder model, model-change observers), the UI-thread
// posts, the language listener and the preferences. The defaults call the shell's functions; the browser
// services' observer list is a logging stand-in until its owner installs the real registration. Tests put
// recording fakes and a test clock in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pm::model {
class FolderManager;
}

namespace pm::browser {

// A model change (its kind number, 0 to 26) and the path it concerns, empty when none.
using PathObserver = std::function<void(int change, const std::string& path)>;

struct PanelServices {
  std::function<bool()> isRunning;
  // The browser services' folder model; null while there is none.
  std::function<pm::model::FolderManager*()> folderModel;
  // Registers an observer of every model change and of the thumbnail cache's events; never removed.
  std::function<void(PathObserver)> addPathObserver;
  std::function<void(std::function<void()>)> runOnUiThread;
  std::function<void(double seconds, std::function<void()>)> runOnUiThreadAfter;
  std::function<void(std::function<void()>)> onLanguageChanged;
  // Preferences over the settings file: a missing (or non-numeric) value reads as the default.
  std::function<bool(const std::string& key, bool fallback)> boolForKey;
  std::function<void(const std::string& key, bool value)> setBool;
  std::function<int64_t(const std::string& key, int64_t fallback)> integerForKey;
  std::function<void(const std::string& key, int64_t value)> setInteger;
};

// The process-wide table (the defaults until replaced). UI thread only.
PanelServices& panelServices();
// Replaces every non-empty slot of the table; empty slots keep what is there.
void installPanelServices(PanelServices services);
// Puts the defaults back (for tests).
void resetPanelServices();

} // namespace pm::browser
