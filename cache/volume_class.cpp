// SPDX-License-Identifier: GPL-3.0-or-later
// The volume class of a root, read from the volume's timestamp policy.
#include "cache/file_status_cache.h"
#include "cache/timestamp_policy.h"

namespace pm::cache {

int FileStatusCache::volumeClass(std::string_view root) {
  // The trust levels are numbered as the classes: Local 0, Remote 1, Untrusted 2.
  return static_cast<int>(timestampPolicy(root).trust);
}

} // namespace pm::cache
