// SPDX-License-Identifier: GPL-3.0-or-later
// Open With: for every file the browser opens or edits, whether it opens inside Plovermark, in an
// application the user chose for its kind, or with the desktop's default application; the
// candidate applications of each kind, the stored choice per kind, the labels of the grid's Open
// With and Edit entries, and starting the applications.
//
// An application is a desktop-file id ("viewer.desktop") or the absolute path of an executable.
// Applications are found and started through GIO; files reach them as one argument each, never
// through a shell. The choices live in the browser's preference store under "KQOpenWith." and the
// kind's key word. The service keeps no state beyond that store; everything is looked up again
// on every call. UI thread (the lookups wait for the desktop-file index and the file system).
#pragma once

#include "browser/controllers/open_with.h"

#include <functional>
#include <string>
#include <vector>

namespace pm::model {
class PrefsStore;
}

namespace pm::browser::openwith {

// Modes of a choice share the route numbers: program 0, application 1, systemDefault 2.
using Mode = int;

// The choice of one kind. isExplicit: the preference holds a value (else the built-in default).
struct Choice {
  Mode mode = systemDefault;
  std::string applicationPath; // mode application only
  bool isExplicit = false;
};

// The choice as the Settings pane shows it; installed is false only for an application that
// neither resolves nor exists.
struct SettingsChoice {
  Mode mode = systemDefault;
  std::string applicationPath;
  bool installed = true;
  bool isExplicit = false;
};

// One candidate application: its desktop-file id (or executable) and its display name.
struct Application {
  std::string path;
  std::string name;
};

// What Open With reaches outside itself; the defaults serve the running program.
struct OpenWithEnvironment {
  // The browser's preference store; null while the browser services are down or have none.
  std::function<pm::model::PrefsStore*()> prefs;
  // Opens the photo in the RAW editor, or explains why it cannot.
  std::function<void(const std::string& path)> openInEditor;
  // A notice in the browser window (kind 1: warning).
  std::function<void(const std::string& text, int kind)> showNote;
  // This program's own executable (never offered as a candidate).
  std::function<std::string()> ownExecutable;
};

OpenWithEnvironment defaultOpenWithEnvironment();
// Replaces the environment (tests); an empty slot keeps the default's.
void setOpenWithEnvironment(OpenWithEnvironment environment);

// This program's executable as the environment names it (resolved), empty when unknown.
std::string ownExecutable();

// 0 to 5, built once.
const std::vector<int>& allKinds();
// "images", "raw", ...; "images" for a value outside 0-5.
std::string kindKey(int kind);
// The table's English title and description; empty outside 0-5.
std::string kindTitle(int kind);
std::string kindDescription(int kind);
// Kinds 0 and 1 open inside the program.
bool programCanOpen(int kind);

// The recommended applications of the kind's extensions, one per desktop-file id, never this
// program, sorted by name ignoring case.
std::vector<Application> applicationsFor(int kind);
// The application's name from its desktop file, else the stem of its last path component.
std::string displayName(const std::string& application);
// A desktop-file id that resolves, or an executable (file or folder) that exists.
bool applicationExists(const std::string& application);
// The desktop file of that name, else its stem on PATH; empty when neither is there.
std::string appPathFromRegistry(const std::string& name);
// Store aliases do not exist here: always empty.
std::string windowsAppsAlias(const std::string& name);

Choice defaultChoice(int kind);
Choice storedChoice(int kind);
SettingsChoice choiceForSettings(int kind);
// Stores the kind's choice (mode application with its desktop-file id or executable).
void setApplication(int kind, Mode mode, const std::string& application);

// The desktop's default application for the file, never this program's own desktop entry (the
// next application recommended for the type instead); false when none started (the reason in
// *error when given: that no other application opens it, or GIO's message).
bool openWithSystem(const std::string& path, std::string* error = nullptr);
// Starts the application with the files, one argument each; false when it did not start (the
// reason in *error when given: GIO's message, or strerror of posix_spawn's result).
bool launch(const std::string& application, const std::vector<std::string>& paths,
            std::string* error = nullptr);

// The Open With service behind the grid's forwarding functions (the kinds are the base's).
class OpenWithService : public OpenWithBase {
public:
  int route(const std::string& path, std::string* applicationPath) override;
  bool opensInEditor(const std::string& path) override;
  std::string openLabel(const std::string& path) override;
  std::string editLabel(const std::string& path) override;
  std::string quendryPath() override;
  bool launchQuendry(const std::string& path) override;
  std::optional<std::string> openFiles(const std::vector<std::string>& paths) override;
  void edit(const std::string& path) override;
};

// Installs the service in place of the stand-in; it lives for the process.
void installOpenWithService();

} // namespace pm::browser::openwith
