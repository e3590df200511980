// SPDX-License-Identifier: GPL-3.0-or-later
// Open With's stand-in (kinds and built-in choices) and the forwarding to the installed object.
#include "browser/controllers/open_with.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/stand_ins.h"
#include "win/shell/l10n.h"

#include <atomic>

namespace pm::browser::openwith {

namespace open_with_detail {

// The free functions at the end forward to whatever openWith returns: the installed object, or a
// shared OpenWithBase when there is none. The pointer is read again on every call, so an
// installation counts from the next call on. Within the base, route, opensInEditor and openLabel
// build on the virtual kindForPath, and editLabel on route, so overriding one of these also
// changes the answers derived from it.
void standInCall(const char* name, const std::string& detail) {
  pm::standin::announce("app", name, detail);
}

// Made on first use, so the slot is ready whatever order the static initialisers run in.
std::atomic<OpenWithBase*>& installedOpenWith() {
  static std::atomic<OpenWithBase*> installed{nullptr};
  return installed;
}

// Exists for its initialiser, which registers the callback during start-up; nothing reads the
// value.
[[maybe_unused]] const bool openWithCensus =
    pm::standin::registerTable("open with", [](pm::standin::Names& out) {
      // The slot is read when the callback runs, so an object installed after the registration is
      // taken into account.
      pm::standin::addWhenEmpty(out, !installedOpenWith().load(),
                                {"pm::browser::openwith::launchQuendry", "pm::browser::openwith::openFiles",
                                 "pm::browser::openwith::edit"});
    });

} // namespace open_with_detail

// The RAW test comes first and wins over the later ones. There is no kind for media: whatever no
// test claims ends as images, so callers must ask isMediaFile themselves.
int OpenWithBase::kindForPath(const std::string& path) {
  const std::string ext = pm::path::lowercaseExtension(path);
  if (pm::filetypes::isRawFile(path) || pm::filetypes::previewOnlyRawExtensions().count(ext)) return raw;
  if (ext == "psd" || ext == "psb") return layered;
  if (ext == "idml" || ext == "indd") return indesign;
  if (ext == "pdf") return pdf;
  if (pm::filetypes::isVectorDocument(path)) return vector;
  return images;
}

// Without stored choices: RAW files and photos open inside the program, media files and the
// other kinds with the system's default (there is no maker's editor for layered files).
int OpenWithBase::route(const std::string& path, std::string*) {
  // Must precede the kind, since a media file that falls through to images would be routed into
  // the program.
  if (pm::filetypes::isMediaFile(path)) return systemDefault;
  const int kind = kindForPath(path);
  // For example, layered (5) gives systemDefault (2). The base never answers application, so it
  // leaves the caller's string untouched.
  return kind == images || kind == raw ? program : systemDefault;
}

bool OpenWithBase::opensInEditor(const std::string& path) {
  return !pm::filetypes::isMediaFile(path) && kindForPath(path) == raw;
}

std::string OpenWithBase::openLabel(const std::string& path) {
  if (kindForPath(path) == raw) return pm::l10n::format("Open With %s", "Plovermark");
  return pm::l10n::tr("Open in Default App");
}

std::string OpenWithBase::editLabel(const std::string& path) {
  return route(path, nullptr) == program ? pm::l10n::tr("Edit") : pm::l10n::tr("Open in Default App");
}

std::string OpenWithBase::quendryPath() {
  return {};
}

bool OpenWithBase::launchQuendry(const std::string& path) {
  open_with_detail::standInCall("pm::browser::openwith::launchQuendry", path);
  return false;
}

std::optional<std::string> OpenWithBase::openFiles(const std::vector<std::string>& paths) {
  // front() on an empty vector is undefined, hence the check.
  open_with_detail::standInCall("pm::browser::openwith::openFiles", paths.empty() ? "" : paths.front());
  if (paths.empty()) return std::nullopt;
  // Nothing was opened, so the first path is also the first one that failed.
  return paths.front();
}

void OpenWithBase::edit(const std::string& path) {
  open_with_detail::standInCall("pm::browser::openwith::edit", path);
}

OpenWithBase& openWith() {
  static OpenWithBase* standIn = new OpenWithBase; // lives for the process
  // Loaded once, so that the test and the dereference see the same pointer.
  OpenWithBase* installed = open_with_detail::installedOpenWith().load();
  return installed ? *installed : *standIn;
}

// Takes no ownership: the object must stay alive while it is installed, and a replaced one is not
// deleted.
void installOpenWith(OpenWithBase* service) {
  open_with_detail::installedOpenWith().store(service);
}

int kindForPath(const std::string& path) {
  return openWith().kindForPath(path);
}
int route(const std::string& path, std::string* applicationPath) {
  return openWith().route(path, applicationPath);
}
bool opensInEditor(const std::string& path) {
  return openWith().opensInEditor(path);
}
std::string openLabel(const std::string& path) {
  return openWith().openLabel(path);
}
std::string editLabel(const std::string& path) {
  return openWith().editLabel(path);
}
std::string quendryPath() {
  return openWith().quendryPath();
}
bool launchQuendry(const std::string& path) {
  return openWith().launchQuendry(path);
}
std::optional<std::string> openFiles(const std::vector<std::string>& paths) {
  return openWith().openFiles(paths);
}
void edit(const std::string& path) {
  openWith().edit(path);
}

} // namespace pm::browser::openwith
