// SPDX-License-Identifier: GPL-3.0-or-later
// Open With's kinds, stored choices, routing, labels and the opening of files.
#include "browser/viewer/open_with.h"

#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shell_utils.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace pm::browser::openwith {

namespace open_with_choice_detail {

struct KindRow {
  const char* key;
  const char* title;
  const char* description;
};

// Indexed directly by kind, so the row order is the kind numbering: kKinds[3] must stay the PDF
// row. A new row also needs the upper bound in validKind, the list in allKinds and the table in
// extensionsOf. The keys end up in preference names, so a changed key no longer finds the choice
// stored under the old one.
constexpr KindRow kKinds[] = {
    {"images", "Images", "JPEG, PNG, TIFF, HEIC and every other photo the grid shows"},
    {"raw", "RAW images", "Camera RAW files (CR2, CR3, NEF, ARW, DNG\u2026)"},
    {"vector", "Vector documents", "SVG, Illustrator, EPS and PostScript"},
    {"pdf", "PDF", "PDF documents"},
    {"indesign", "InDesign", "IDML and INDD \u2014 support for these files is coming later"},
    {"layered", "Layered images", "Photoshop PSD and PSB \u2014 edited in Quendry or Photoshop, never here"},
};

// These words share one preference string with application ids and paths. They cannot collide,
// because an id ends in ".desktop" and an executable path starts with '/'. storedChoice takes any
// other non-empty text for an application, so a renamed word would turn existing entries into
// unknown applications.
constexpr const char* kProgramValue = "__plovermark__";
constexpr const char* kSystemValue = "__system__";

bool validKind(int kind) {
  return kind >= 0 && kind <= 5;
}

// Kind 3 gives "KQOpenWith.pdf". An invalid kind falls back to the key of images and so shares
// that entry.
std::string prefKey(int kind) {
  return "KQOpenWith." + kindKey(kind);
}

std::mutex& environmentMutex() {
  static std::mutex m;
  return m;
}

// Call with environmentMutex held, since the reference leads straight to the shared object. It is
// allocated once and never deleted, so calls during static destruction still find it alive.
OpenWithEnvironment& environmentStorage() {
  static OpenWithEnvironment* e = new OpenWithEnvironment(defaultOpenWithEnvironment()); // for the process
  return *e;
}

// Returns a copy, so the callbacks run after the lock is released. The mutex is not recursive: a
// callback run under it that came back to ownExecutable or a stored choice would deadlock.
OpenWithEnvironment environment() {
  std::lock_guard lock(environmentMutex());
  return environmentStorage();
}

pm::model::PrefsStore* prefs() {
  const OpenWithEnvironment e = environment();
  return e.prefs ? e.prefs() : nullptr;
}

// An application the stored choice can use as it is: a desktop id that resolves, or an
// executable file (a folder does not count here).
bool usableApplication(const std::string& application) {
  return applicationExists(application) && !pm::path::isDirectory(application);
}

} // namespace open_with_choice_detail

OpenWithEnvironment defaultOpenWithEnvironment() {
  OpenWithEnvironment e;
  // Looks the store up anew on every call instead of keeping a pointer, as the browser services
  // can stop in between. The cast also gives null when the folder manager is absent or of another
  // type.
  e.prefs = []() -> pm::model::PrefsStore* {
    if (!pm::browser::isRunning()) return nullptr;
    auto* model = dynamic_cast<pm::model::FolderManager*>(pm::browser::browserModel().folderManager);
    return model ? &model->prefs() : nullptr;
  };
  e.openInEditor = [](const std::string& path) { pm::editor::openInEditor(path); };
  e.showNote = [](const std::string& text, int kind) { pm::app::showNote(text, kind); };
  e.ownExecutable = []() -> std::string {
    char buffer[PATH_MAX];
    // Resolves the link to the real file, because isOwnProgram compares it with a path that went
    // through realpath too. Empty on failure, which turns that comparison off.
    return realpath("/proc/self/exe", buffer) ? std::string(buffer) : std::string();
  };
  return e;
}

void setOpenWithEnvironment(OpenWithEnvironment environment) {
  namespace d = open_with_choice_detail;
  // Starts from the defaults, not from the environment in force: a slot replaced by an earlier
  // call goes back to its default when left empty here, and passing {} restores everything.
  OpenWithEnvironment merged = defaultOpenWithEnvironment();
  if (environment.prefs) merged.prefs = std::move(environment.prefs);
  if (environment.openInEditor) merged.openInEditor = std::move(environment.openInEditor);
  if (environment.showNote) merged.showNote = std::move(environment.showNote);
  if (environment.ownExecutable) merged.ownExecutable = std::move(environment.ownExecutable);
  std::lock_guard lock(d::environmentMutex());
  d::environmentStorage() = std::move(merged);
}

std::string ownExecutable() {
  const OpenWithEnvironment e = open_with_choice_detail::environment();
  return e.ownExecutable ? e.ownExecutable() : std::string();
}

const std::vector<int>& allKinds() {
  static const std::vector<int> kinds{images, raw, vector, pdf, indesign, layered};
  return kinds;
}

std::string kindKey(int kind) {
  return open_with_choice_detail::validKind(kind) ? open_with_choice_detail::kKinds[kind].key : "images";
}

std::string kindTitle(int kind) {
  return open_with_choice_detail::validKind(kind) ? open_with_choice_detail::kKinds[kind].title : "";
}

std::string kindDescription(int kind) {
  return open_with_choice_detail::validKind(kind) ? open_with_choice_detail::kKinds[kind].description : "";
}

bool programCanOpen(int kind) {
  return kind == images || kind == raw;
}

std::string windowsAppsAlias(const std::string&) {
  return {};
}

// What applies while nothing is stored; isExplicit stays false, which route relies on. RAW goes to
// the program, layered images to Quendry when it is found, and the rest, images included, keep the
// struct's systemDefault.
Choice defaultChoice(int kind) {
  Choice c;
  if (kind == raw) {
    c.mode = program;
  } else if (kind == layered) {
    const std::string quendry = appPathFromRegistry("quendry.desktop");
    if (!quendry.empty()) {
      c.mode = application;
      c.applicationPath = quendry;
    }
  }
  return c;
}

// Reads the kind's entry and turns it into a choice. Without a store, or with a missing or empty
// entry, the built-in default applies. Whatever is returned past that point is explicit, even when
// the value had to be adjusted.
Choice storedChoice(int kind) {
  namespace d = open_with_choice_detail;
  pm::model::PrefsStore* store = d::prefs();
  if (!store) return defaultChoice(kind);
  const std::string value = store->getString(d::prefKey(kind)).value_or("");
  if (value.empty()) return defaultChoice(kind);
  Choice c;
  c.isExplicit = true;
  if (value == d::kProgramValue) {
    // A stored program word for a kind the program cannot open, such as pdf, reads as an explicit
    // system default.
    c.mode = programCanOpen(kind) ? program : systemDefault;
  } else if (value == d::kSystemValue) {
    c.mode = systemDefault;
  } else {
    c.mode = application;
    c.applicationPath = value;
    // The ".path" entry is a second address for the same application, used only when the first
    // does not resolve or is a folder. It is not checked here, and without one the unusable value
    // is kept, so callers must still test applicationExists and Settings can show the choice as
    // not installed.
    if (!d::usableApplication(value)) {
      const std::string second = store->getString(d::prefKey(kind) + ".path").value_or("");
      if (!second.empty()) c.applicationPath = second;
    }
  }
  return c;
}

SettingsChoice choiceForSettings(int kind) {
  const Choice c = storedChoice(kind);
  SettingsChoice s;
  s.mode = c.mode;
  s.applicationPath = c.applicationPath;
  s.isExplicit = c.isExplicit;
  s.installed = c.mode != application || applicationExists(c.applicationPath);
  return s;
}

// Starts from the system word and overrides it only for a valid request, so program for pdf, or
// application with an empty id, is stored as "__system__". An empty value is never written: after
// this call the choice is explicit.
void setApplication(int kind, Mode mode, const std::string& application) {
  namespace d = open_with_choice_detail;
  pm::model::PrefsStore* store = d::prefs();
  if (!store) return;
  std::string value = d::kSystemValue;
  if (mode == program && programCanOpen(kind)) value = d::kProgramValue;
  // Qualified because the parameter named application hides the enumerator.
  if (mode == openwith::application && !application.empty()) value = application;
  store->setString(d::prefKey(kind), value);
  // A ".path" left from the previous choice would otherwise step in for the new application
  // whenever that one does not resolve.
  store->remove(d::prefKey(kind) + ".path");
  pm::log::write("app", "OPEN WITH: " + kindKey(kind) + " -> " + value);
}

// Decides where Edit leads. *applicationPath is written only when application is returned. A
// chosen application that is gone falls back to the system default.
int OpenWithService::route(const std::string& path, std::string* applicationPath) {
  if (pm::filetypes::isMediaFile(path)) return systemDefault;
  const int kind = kindForPath(path);
  const Choice c = storedChoice(kind);
  if (c.mode == program) return program;
  if (c.mode == application) {
    if (!applicationExists(c.applicationPath)) return systemDefault;
    if (applicationPath) *applicationPath = c.applicationPath;
    return application;
  }
  if (!programCanOpen(kind)) return systemDefault;
  // Here the built-in and the explicit system default part ways. For an images file with nothing
  // stored, storedChoice gives systemDefault with isExplicit false, and the route is program; once
  // the user has picked the system default, the route respects it.
  return c.isExplicit ? systemDefault : program;
}

// Tests the stored mode, not route: an images file with nothing stored gives false here although
// route answers program.
bool OpenWithService::opensInEditor(const std::string& path) {
  if (pm::filetypes::isMediaFile(path)) return false;
  return storedChoice(kindForPath(path)).mode == program;
}

// Follows the same tests as openFiles, including the fallback for a missing application, so the
// label names what opening will do.
std::string OpenWithService::openLabel(const std::string& path) {
  const Choice c = storedChoice(kindForPath(path));
  if (c.mode == program) return pm::l10n::format("Open With %s", "Plovermark");
  if (c.mode == application && applicationExists(c.applicationPath))
    return pm::l10n::format("Open With %s", displayName(c.applicationPath).c_str());
  return pm::l10n::tr("Open in Default App");
}

// Built on route, so it can differ from openLabel: an images file with nothing stored reads "Edit"
// here and "Open in Default App" there.
std::string OpenWithService::editLabel(const std::string& path) {
  std::string app;
  switch (route(path, &app)) {
  case program:
    return pm::l10n::tr("Edit");
  case application:
    return pm::l10n::format("Edit in %s", displayName(app).c_str());
  default:
    return pm::l10n::tr("Open in Default App");
  }
}

std::string OpenWithService::quendryPath() {
  const std::string found = appPathFromRegistry("quendry.desktop");
  return found.empty() ? windowsAppsAlias("quendry.desktop") : found;
}

bool OpenWithService::launchQuendry(const std::string& path) {
  const std::string quendry = quendryPath();
  return !quendry.empty() && launch(quendry, {path});
}

// Sorts the files by kind, reads each kind's choice once and opens the group accordingly. Returns
// one path that did not open, or nothing. As groups run in ascending kind order, the first failure
// is not necessarily the first in paths: if a PDF listed first and an image listed second both
// fail, the image is returned.
std::optional<std::string> OpenWithService::openFiles(const std::vector<std::string>& paths) {
  std::map<int, std::vector<std::string>> groups; // ascending kinds, paths in the given order
  for (const std::string& p : paths) groups[kindForPath(p)].push_back(p);
  const OpenWithEnvironment env = open_with_choice_detail::environment();
  std::optional<std::string> failed;
  auto openEachWithSystem = [&failed](const std::vector<std::string>& group) {
    for (const std::string& p : group) {
      std::string error;
      if (openWithSystem(p, &error)) continue;
      pm::log::write("app", "OPEN WITH: " + p + " did not open: " + error);
      if (!failed) failed = p;
    }
  };
  for (const auto& [kind, group] : groups) {
    const Choice c = storedChoice(kind);
    if (c.mode == program) {
      for (const std::string& p : group) {
        if (pm::filetypes::isMediaFile(p))
          openWithSystem(p);
        else if (env.openInEditor)
          env.openInEditor(p);
      }
    } else if (c.mode == application && !applicationExists(c.applicationPath)) {
      // Not a failure in itself: only a file that the system default cannot open either is
      // reported.
      pm::log::write("app", "OPEN WITH: the app chosen for " + kindKey(kind) +
                                " is not installed \u2014 using the system default");
      openEachWithSystem(group);
    } else if (c.mode == application) {
      // The whole group goes out in one launch, so a failure cannot be pinned to a file and the
      // first one stands for all. A group is never empty, since it comes into being with its first
      // path.
      if (!launch(c.applicationPath, group)) {
        pm::log::write("app", "OPEN WITH: " + c.applicationPath + " did not open the files");
        if (!failed) failed = group.front();
      }
    } else {
      openEachWithSystem(group);
    }
  }
  return failed;
}

void OpenWithService::edit(const std::string& path) {
  const OpenWithEnvironment env = open_with_choice_detail::environment();
  if (route(path, nullptr) == program) {
    if (env.openInEditor) env.openInEditor(path);
    return;
  }
  // With a single path, a reported failure is this very file.
  const std::optional<std::string> failed = openFiles({path});
  if (failed && env.showNote)
    env.showNote(
        pm::l10n::format("No app is set to open \u201c%s\u201d.", pm::path::lastComponent(*failed).c_str()),
        1);
}

void installOpenWithService() {
  // Created on the first call only; later calls install the same object again.
  static OpenWithService* service = new OpenWithService; // lives for the process
  installOpenWith(service);
}

} // namespace pm::browser::openwith
