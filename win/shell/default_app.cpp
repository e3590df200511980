// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's default application for a file or folder, passing over the program's own entry.
#include "win/shell/default_app.h"

#include "win/shell/l10n.h"

#include <gio/gio.h>

#include <strings.h>

namespace pm::app {
namespace {

// Finds the application for a path in two steps, content type first and then a GIO lookup that
// passes over the program's own desktop entry. Both public functions share these steps, so the id
// reported is that of the application that would be started. Each GObject obtained here is owned
// by the function holding it and released on every return path, and the chosen application comes
// back with a reference of its own. The id comparison ignores case, and an application without an
// id counts as foreign.
bool isOwnEntry(GAppInfo* app) {
  const char* id = app ? g_app_info_get_id(app) : nullptr;
  return id && strcasecmp(id, kOwnDesktopId) == 0;
}

// The path's content type, or empty with GIO's reason.
std::string contentTypeOf(GFile* file, std::string* failure) {
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, &error);
  std::string type;
  if (info) {
    const char* found = g_file_info_get_content_type(info);
    if (found) type = found;
    g_object_unref(info);
  }
  if (error) {
    if (failure) *failure = error->message ? error->message : "";
    g_error_free(error);
  }
  return type;
}

// The application to start, with a reference the caller drops; null when none. *skippedOwn
// tells whether the program's own entry was passed over.
GAppInfo* chooseApplication(const std::string& type, bool* skippedOwn) {
  *skippedOwn = false;
  // FALSE means the application need not support URIs, only files.
  GAppInfo* chosen = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (chosen && !isOwnEntry(chosen)) return chosen;
  if (chosen) {
    *skippedOwn = true;
    g_object_unref(chosen);
    // Reset to null so the loop below runs; it stops as soon as something is chosen.
    chosen = nullptr;
  }
  GList* recommended = g_app_info_get_recommended_for_type(type.c_str());
  for (GList* l = recommended; l && !chosen; l = l->next) {
    GAppInfo* app = G_APP_INFO(l->data);
    if (isOwnEntry(app)) {
      *skippedOwn = true;
      continue;
    }
    // Takes an extra reference, since freeing the list drops the one the list holds.
    chosen = G_APP_INFO(g_object_ref(app));
  }
  g_list_free_full(recommended, g_object_unref);
  return chosen;
}

// With other set, the program's own entry was passed over, so the wording says "other" instead of
// claiming that nothing opens the type. Folders get a sentence without a name.
std::string noApplicationText(const std::string& path, const std::string& type, bool other) {
  if (g_content_type_equals(type.c_str(), "inode/directory"))
    return pm::l10n::tr(other ? "No other application opens folders on this system."
                              : "No application opens folders on this system.");
  gchar* base = g_path_get_basename(path.c_str());
  const std::string name = base ? base : path;
  g_free(base);
  return other ? pm::l10n::format("No other application opens \u201c%s\u201d on this system.", name.c_str())
               : pm::l10n::format("No application opens \u201c%s\u201d on this system.", name.c_str());
}

} // namespace

std::string defaultApplicationFor(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  const std::string type = contentTypeOf(file, nullptr);
  g_object_unref(file);
  if (type.empty()) return {};
  bool skippedOwn = false;
  GAppInfo* app = chooseApplication(type, &skippedOwn);
  if (!app) return {};
  const char* id = g_app_info_get_id(app);
  std::string out = id ? id : "";
  g_object_unref(app);
  return out;
}

bool openWithDefaultApplication(const std::string& path, std::string* message) {
  GFile* file = g_file_new_for_path(path.c_str());
  const std::string type = contentTypeOf(file, message);
  if (type.empty()) {
    g_object_unref(file);
    return false;
  }
  bool skippedOwn = false;
  GAppInfo* app = chooseApplication(type, &skippedOwn);
  if (!app) {
    if (message) *message = noApplicationText(path, type, skippedOwn);
    g_object_unref(file);
    return false;
  }
  // The list only borrows file: g_list_free below frees the nodes, and the file's single reference
  // is dropped separately.
  GList* files = g_list_append(nullptr, file);
  GError* error = nullptr;
  const bool started = g_app_info_launch(app, files, nullptr, &error);
  if (error) {
    if (message) *message = error->message ? error->message : "";
    g_error_free(error);
  } else if (!started && message) {
    *message = "the application did not start";
  }
  g_list_free(files);
  g_object_unref(file);
  g_object_unref(app);
  return started;
}

} // namespace pm::app
