// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes text/uri-list drops into local paths with GLib's URI rules.
#include "win/shell/uri_list.h"

#include <glib.h>

#include <cstring>

namespace pm::stage {

std::vector<std::string> pathsFromUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  const std::string text(uriList); // GLib wants a terminated string; a NUL ends the list
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** u = uris; u && *u; ++u) {
    gchar* host = nullptr;
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(*u, &host, &error);
    const bool local = !host || !*host || std::strcmp(host, "localhost") == 0;
    if (path && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
    if (error) g_error_free(error);
  }
  g_strfreev(uris);
  return paths;
}

} // namespace pm::stage
