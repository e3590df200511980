// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a cache file whose absence is as good as its removal.
#pragma once

#include <string_view>

namespace pm::cache {

// Unlinks the file; every error (missing, busy, a folder) is ignored.
void removeFileQuietly(std::string_view path);

} // namespace pm::cache
