// SPDX-License-Identifier: GPL-3.0-or-later
// Dropped files: a text/uri-list as sent by drag sources, decoded to local paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm::stage {

// The local paths of a text/uri-list, in order: comment lines and blank lines are skipped, lines
// end with CR LF or LF, escapes are decoded byte for byte (names need not be UTF-8). URIs that
// are not file URIs, name another host, or decode to a NUL byte are dropped.
std::vector<std::string> pathsFromUriList(std::string_view uriList);

} // namespace pm::stage
