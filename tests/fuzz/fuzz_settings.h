// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings for a fuzz target that reads them through the process-wide store: the
// per-user folders point into the target's scratch folder, where a folder stands in the settings
// file's place, so the store reads nothing and keeps every change in memory; each input then
// replaces what the store holds.
#pragma once

#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/fuzz/fuzz_scratch.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_settings {

// Points the per-user folders below the scratch folder "<name>" (once, before the store is made).
inline void useMemoryStore(const char* name) {
  static const bool done = [name] {
    const std::string root = fuzz_scratch::folder(name) + "/home";
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const std::string folder = root + "/" + variable;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      setenv(variable, folder.c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::create_directories(pm::SettingsFile::path(), ec); // not a file: never written
    return true;
  }();
  (void)done;
}

// Makes the store hold exactly the members of root (an object; anything else empties it).
inline void replaceStore(const vxjson::JsonValue& root) {
  static std::vector<std::string> held;
  for (const std::string& key : held) pm::SettingsFile::remove(key);
  held.clear();
  if (root.kind != vxjson::JsonValue::Kind::Object) return;
  for (const vxjson::JsonMember& member : root.members) {
    pm::SettingsFile::set(member.key, member.value);
    held.push_back(member.key);
  }
}

} // namespace fuzz_settings
