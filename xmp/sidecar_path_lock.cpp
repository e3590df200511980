// SPDX-License-Identifier: GPL-3.0-or-later
// One lock per sidecar path inside the process, held from reading a sidecar to replacing it.
#include "xmp/sidecar_path_lock.h"

#include "foundation/path.h"

#include <map>
#include <memory>
#include <mutex>

namespace pm::xmp {
namespace {

struct Entry {
  std::recursive_mutex mutex;
  int users = 0; // threads holding or waiting for the lock; the entry goes at 0
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Entry>> entries;
};

Registry& registry() {
  static auto* r = new Registry; // lives to the end of the process
  return *r;
}

} // namespace

SidecarPathLock::SidecarPathLock(const std::string& sidecarPath) : key_(pm::path::key(sidecarPath)) {
  Entry* entry;
  {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    auto& slot = r.entries[key_];
    if (!slot) slot = std::make_unique<Entry>();
    ++slot->users;
    entry = slot.get();
  }
  entry->mutex.lock();
}

SidecarPathLock::~SidecarPathLock() {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  const auto it = r.entries.find(key_);
  it->second->mutex.unlock();
  if (--it->second->users == 0) r.entries.erase(it);
}

} // namespace pm::xmp
