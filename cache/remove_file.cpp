// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a cache file, errors ignored.
#include "cache/remove_file.h"

#include <string>
#include <unistd.h>

namespace pm::cache {

void removeFileQuietly(std::string_view path) {
  if (path.empty()) return;
  const std::string name(path);
  (void)::unlink(name.c_str());
}

} // namespace pm::cache
