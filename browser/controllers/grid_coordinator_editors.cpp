// SPDX-License-Identifier: GPL-3.0-or-later
// Handing photos to applications outside the program: Photoshop (found among the installed
// desktop applications), the maker's image editor, and the Open With choices. UI thread only.
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "browser/controllers/open_with.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <gio/gio.h>

#include <unistd.h>

namespace pm::browser {

namespace grid_editors_detail {

// ASCII letter case ignored.
bool holdsPhotoshop(const char* text) {
  // GIO may give no id for an application, so null is accepted and counts as no match.
  if (!text) return false;
  std::string lower(text);
  // Only the bytes A to Z are changed, so multi-byte UTF-8 characters in a name stay intact.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower.find("photoshop") != std::string::npos;
}

// The executable of an application as a full path, empty when it cannot be found or run.
std::string existingExecutable(GAppInfo* app) {
  // Returns a path only if the program is found and this user may execute it. A desktop entry can
  // outlive the program it starts, and such an entry yields an empty string.
  const char* executable = g_app_info_get_executable(app);
  if (!executable || !*executable) return {};
  gchar* found = g_find_program_in_path(executable);
  std::string path = found ? found : "";
  // g_find_program_in_path returns an allocated string, which is copied above and freed here.
  // g_free accepts null.
  g_free(found);
  if (path.empty() || access(path.c_str(), X_OK) != 0) return {};
  return path;
}

// The first installed application that is Photoshop, with a reference the caller drops.
GAppInfo* findPhotoshop(std::string* executable) {
  GList* apps = g_app_info_get_all();
  GAppInfo* chosen = nullptr;
  for (GList* l = apps; l && !chosen; l = l->next) {
    GAppInfo* app = G_APP_INFO(l->data);
    if (!holdsPhotoshop(g_app_info_get_id(app)) && !holdsPhotoshop(g_app_info_get_name(app))) continue;
    const std::string path = existingExecutable(app);
    // A matching entry that cannot be run does not end the search; a later one may still work.
    if (path.empty()) continue;
    // The extra reference keeps the chosen application alive when the whole list is released
    // below.
    chosen = G_APP_INFO(g_object_ref(app));
    if (executable) *executable = path;
  }
  g_list_free_full(apps, g_object_unref);
  return chosen;
}

} // namespace grid_editors_detail

std::string GridCoordinator::photoshopPath() {
  std::string executable;
  // Only the path is wanted here, so the reference from findPhotoshop is dropped at once.
  // photoMenuItems takes an empty result as "not installed".
  if (GAppInfo* app = grid_editors_detail::findPhotoshop(&executable)) {
    g_object_unref(app);
    return executable;
  }
  return {};
}

void GridCoordinator::openInPhotoshop(const std::string& path) {
  // The search is repeated at launch, so an application removed after the menu was built is
  // noticed.
  GAppInfo* app = grid_editors_detail::findPhotoshop(nullptr);
  if (app) {
    GFile* file = g_file_new_for_path(path.c_str());
    GList* files = g_list_append(nullptr, file);
    GError* error = nullptr;
    const bool started = g_app_info_launch(app, files, nullptr, &error);
    // g_list_free releases only the list node. The file it points to has its own reference,
    // dropped on the next line.
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(app);
    if (started) return;
    pm::log::write("app",
                   std::string("Error opening in Photoshop: ") + (error ? error->message : "launch failed"));
    if (error) g_error_free(error);
  } else {
    pm::log::write("app", "Adobe Photoshop not found (no installed application named Photoshop)");
  }
  showAlert(pm::l10n::tr("Adobe Photoshop is not installed"),
            pm::l10n::format("No version of Photoshop on this PC can open “%s”.",
                             pm::path::lastComponent(path).c_str()),
            true, false);
}

void GridCoordinator::openInQuendry(const std::string& path) {
  if (pm::browser::openwith::quendryPath().empty()) {
    notice(pm::l10n::tr("Quendry Photo Editor is not installed on this PC."), true);
    return;
  }
  if (!pm::browser::openwith::launchQuendry(path))
    notice(pm::l10n::tr("Quendry Photo Editor did not start."), true);
}

void GridCoordinator::openWithTargets(const std::string& clickedPath) {
  // openFiles returns a path only on failure, and the notice names that one file. The clicked
  // photo is passed along with the selection's targets.
  if (const std::optional<std::string> failed = pm::browser::openwith::openFiles(commandTargets(clickedPath)))
    notice(pm::l10n::format("No app is set to open “%s”.", pm::path::lastComponent(*failed).c_str()), true);
}

} // namespace pm::browser
