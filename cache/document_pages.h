// SPDX-License-Identifier: GPL-3.0-or-later
// How the pages after the first of a multi-page document are named in a cache entry folder.
#pragma once

#include <cstdint>
#include <string>

namespace pm::cache {

// "" for page 1 and below, else "_p" and the page number ("_p2"): what follows the level size in
// a page level's file name, and "metadata" in its metadata file's name.
std::string pageSuffix(int32_t page);

} // namespace pm::cache
