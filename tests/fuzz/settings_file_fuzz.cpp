// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the settings file layer: the bytes are settings.json as the program finds it.
// A store over the file takes every member of a JSON object and nothing of anything else; a file
// it cannot read stays exactly as it was after a change, and a file it can read is rewritten
// with the change and every member it held (a number beyond the double range excepted). The typed preferences
// read over the same members give finite numbers and never fail.
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/fuzz/fuzz_settings.h"
#include "win/shell/preferences.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxInputBytes = 256u << 10;
constexpr const char* kChangedKey = "PMFuzzChangedKey";

using fuzz_support::require;

// False for a value holding a number beyond the double range anywhere: the JSON reader takes
// such a number as infinity and the writer writes infinity as 0, so it cannot come back whole.
bool finiteThroughout(const vxjson::JsonValue& value) {
  if (value.kind == vxjson::JsonValue::Kind::Number) return std::isfinite(value.number);
  for (const vxjson::JsonValue& element : value.elements)
    if (!finiteThroughout(element)) return false;
  for (const vxjson::JsonMember& member : value.members)
    if (!finiteThroughout(member.value)) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  fuzz_settings::useMemoryStore("settings_file_fuzz");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string folder = fuzz_scratch::folder("settings_file_fuzz") + "/store";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/settings.json";
  if (!fuzz_scratch::writeFile(path, bytes)) return 0;

  vxjson::JsonValue parsed;
  const bool object = vxjson::parse(bytes, &parsed) && parsed.kind == vxjson::JsonValue::Kind::Object;
  {
    pm::SettingsStore store([&] { return path; });
    require(store.writable() == object);
    if (object) {
      for (const vxjson::JsonMember& member : parsed.members) {
        vxjson::JsonValue value;
        require(store.get(member.key, &value) && value == member.value);
      }
    }
    store.set(kChangedKey, vxjson::JsonValue::fromString("changed"));
    if (!object) {
      require(fuzz_scratch::readFile(path) == bytes);
    } else {
      pm::SettingsStore reread([&] { return path; });
      require(reread.writable());
      vxjson::JsonValue value;
      require(reread.get(kChangedKey, &value) && value.string == "changed");
      for (const vxjson::JsonMember& member : parsed.members) {
        if (member.key == kChangedKey) continue;
        require(reread.get(member.key, &value));
        // The file is written with its keys sorted at every level: compared in that order.
        if (finiteThroughout(member.value))
          require(vxjson::serialize(value, true) == vxjson::serialize(member.value, true));
      }
    }
  }

  fuzz_settings::replaceStore(parsed);
  for (const pm::prefs::Entry& entry : pm::prefs::catalogue()) {
    switch (entry.kind) {
    case pm::prefs::Kind::Bool:
      (void)pm::prefs::boolForKey(entry.key, false);
      break;
    case pm::prefs::Kind::Integer:
      (void)pm::prefs::integerForKey(entry.key, 0);
      break;
    case pm::prefs::Kind::Double:
      require(std::isfinite(pm::prefs::doubleForKey(entry.key, 0)));
      break;
    default:
      (void)pm::prefs::stringForKey(entry.key, {});
      break;
    }
  }
  return 0;
}
