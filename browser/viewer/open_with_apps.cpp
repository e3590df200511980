// SPDX-License-Identifier: GPL-3.0-or-later
// Open With's applications through GIO: the candidates of a kind, their names, finding one by
// name, and starting applications with files. Files are handed over as GFiles (desktop
// applications) or as one argument vector entry each (executables): never through a shell.
#include "browser/viewer/open_with.h"

#include "foundation/path.h"
#include "win/shell/default_app.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <spawn.h>
#include <sys/stat.h>

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable, which spawnExecutable passes on to give the child this process's
// environment.
extern char** environ;

namespace pm::browser::openwith {

namespace open_with_apps_detail {

// The extensions whose content types stand for each kind.
const std::vector<const char*>& extensionsOf(int kind) {
  // Rows follow the kind numbers, like kKinds. A few extensions represent each kind; they only
  // serve to find content types and do not decide which files belong to it.
  static const std::vector<const char*> table[] = {
      {"jpg", "png", "tif"}, {"dng", "cr2", "nef", "arw"},
      {"svg", "ai", "eps"},  {"pdf"},
      {"idml", "indd"},      {"psd"},
  };
  static const std::vector<const char*> none;
  return kind >= 0 && kind <= 5 ? table[kind] : none;
}

// Decides between the two forms of an application. Any slash makes it a path, so
// "/opt/viewer.desktop" counts as an executable, and ".desktop" alone has no name and is no id.
bool isDesktopId(const std::string& application) {
  constexpr std::string_view suffix = ".desktop";
  return application.find('/') == std::string::npos && application.size() > suffix.size() &&
         application.compare(application.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The caller owns the returned reference and must unref it; null when the id does not resolve.
GDesktopAppInfo* desktopApp(const std::string& id) {
  return id.empty() ? nullptr : g_desktop_app_info_new(id.c_str());
}

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string resolvedPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Whether the desktop application starts this program's own executable.
bool isOwnProgram(GAppInfo* app, const std::string& ownExecutable) {
  if (ownExecutable.empty()) return false;
  const char* executable = g_app_info_get_executable(app);
  if (!executable || !*executable) return false;
  // The desktop file may give a bare command name, which is looked up on PATH here. Resolving
  // links afterwards lets a symlink to this program match as well.
  gchar* found = g_find_program_in_path(executable);
  const std::string resolved = found ? resolvedPath(found) : std::string();
  g_free(found);
  return !resolved.empty() && resolved == ownExecutable;
}

std::string caseFolded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), -1);
  std::string out = folded ? folded : text;
  g_free(folded);
  return out;
}

// Reaps a started executable once it ends (on the UI thread's main loop).
void reapWhenDone(GPid pid) {
  // The watch collects the child's exit status, without which an ended child would stay a zombie.
  // Nothing else may wait for this pid. On Unix g_spawn_close_pid itself does nothing.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

bool spawnExecutable(const std::string& executable, const std::vector<std::string>& paths,
                     std::string* error) {
  struct stat st {};
  // posix_spawn does not search PATH, so only absolute paths are accepted. Folders pass
  // applicationExists but are refused here.
  if (executable.empty() || executable.front() != '/' || stat(executable.c_str(), &st) != 0 ||
      S_ISDIR(st.st_mode)) {
    if (error) *error = "no executable at " + executable;
    return false;
  }
  std::vector<char*> argv;
  // The vector borrows the strings of executable and paths, which outlive the call; posix_spawn
  // does not modify them, hence the casts. "/opt/viewer" with "my photo.png" becomes
  // {"/opt/viewer", "my photo.png", null}, the space needing no quoting.
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& p : paths) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno. Success means that the process
  // started, not that it could read the files.
  if (const int failed = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ)) {
    if (error) *error = std::strerror(failed);
    return false;
  }
  reapWhenDone(pid);
  return true;
}

bool launchDesktopApp(const std::string& id, const std::vector<std::string>& paths, std::string* failure) {
  GDesktopAppInfo* app = desktopApp(id);
  if (!app) {
    if (failure) *failure = "no application " + id;
    return false;
  }
  GList* files = nullptr;
  // Appending keeps the caller's order. The list owns one reference per GFile, released together
  // with it below.
  for (const std::string& p : paths) files = g_list_append(files, g_file_new_for_path(p.c_str()));
  GError* error = nullptr;
  const bool started = g_app_info_launch(G_APP_INFO(app), files, nullptr, &error);
  if (error) {
    if (failure) *failure = error->message ? error->message : "";
    g_error_free(error);
  }
  g_list_free_full(files, g_object_unref);
  g_object_unref(app);
  return started;
}

} // namespace open_with_apps_detail

// An id must resolve to a desktop file; anything else only has to be there. stat follows links, so
// a dangling symlink counts as missing.
bool applicationExists(const std::string& application) {
  namespace d = open_with_apps_detail;
  if (application.empty()) return false;
  if (d::isDesktopId(application)) {
    GDesktopAppInfo* app = d::desktopApp(application);
    if (app) g_object_unref(app);
    return app != nullptr;
  }
  struct stat st {};
  return stat(application.c_str(), &st) == 0;
}

std::string displayName(const std::string& application) {
  namespace d = open_with_apps_detail;
  if (d::isDesktopId(application)) {
    if (GDesktopAppInfo* app = d::desktopApp(application)) {
      const char* name = g_app_info_get_display_name(G_APP_INFO(app));
      std::string out = name ? name : "";
      g_object_unref(app);
      // A desktop file without a usable name falls through to the stem, so "viewer.desktop" shows
      // as "viewer".
      if (!out.empty()) return out;
    }
  }
  return pm::path::stem(pm::path::lastComponent(application));
}

// Guesses a content type for each extension of the kind, collects the applications recommended for
// it, drops repeats and this program, then sorts by name. An unknown kind gives an empty list.
std::vector<Application> applicationsFor(int kind) {
  namespace d = open_with_apps_detail;
  const std::string own = ownExecutable();
  std::vector<Application> out;
  std::set<std::string> seen; // lower-cased ids, across the kind's extensions: the first wins
  for (const char* ext : d::extensionsOf(kind)) {
    gboolean uncertain = FALSE;
    // Guessed from the made-up name alone, such as "file.jpg"; no file has to exist.
    gchar* type = g_content_type_guess((std::string("file.") + ext).c_str(), nullptr, 0, &uncertain);
    if (!type) continue;
    GList* apps = g_app_info_get_recommended_for_type(type);
    g_free(type);
    for (GList* it = apps; it; it = it->next) {
      GAppInfo* app = G_APP_INFO(it->data);
      const char* id = g_app_info_get_id(app);
      if (!id || !*id) continue;
      const std::string lowered = d::asciiLower(id);
      // This program is recognised by its id or by its executable; the id still works when own is
      // empty.
      if (seen.count(lowered) || lowered == "plovermark.desktop" || d::isOwnProgram(app, own)) continue;
      seen.insert(lowered);
      const char* name = g_app_info_get_display_name(app);
      // Copies the id and name, because both pointers belong to app, which is released with the
      // list below.
      out.push_back({id, name && *name ? std::string(name) : displayName(id)});
    }
    g_list_free_full(apps, g_object_unref);
  }
  std::sort(out.begin(), out.end(), [](const Application& a, const Application& b) {
    return d::caseFolded(a.name) < d::caseFolded(b.name);
  });
  return out;
}

// Returns a form that launch accepts either way: "quendry.desktop" comes back unchanged when it
// resolves, else "quendry" is searched on PATH and its full path returned.
std::string appPathFromRegistry(const std::string& name) {
  namespace d = open_with_apps_detail;
  if (name.empty()) return {};
  if (d::isDesktopId(name) && applicationExists(name)) return name;
  const std::string stem = pm::path::stem(pm::path::lastComponent(name));
  if (stem.empty()) return {};
  gchar* found = g_find_program_in_path(stem.c_str());
  std::string out = found ? found : "";
  g_free(found);
  return out;
}

// An id goes through GIO, anything else is spawned directly. Both branches write *error only on
// failure.
bool launch(const std::string& application, const std::vector<std::string>& paths, std::string* error) {
  namespace d = open_with_apps_detail;
  if (d::isDesktopId(application)) return d::launchDesktopApp(application, paths, error);
  return d::spawnExecutable(application, paths, error);
}

bool openWithSystem(const std::string& path, std::string* failure) {
  return pm::app::openWithDefaultApplication(path, failure);
}

} // namespace pm::browser::openwith
