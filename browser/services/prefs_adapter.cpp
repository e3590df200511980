// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/prefs_adapter.h"

#include "foundation/json.h"
#include "foundation/settings_file.h"

namespace pm::browser {

// A missing key and a value of another kind both give nullopt, so the caller cannot tell them
// apart. A stored number 5 is not turned into text.
std::optional<std::string> PrefsAdapter::getString(std::string_view key) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(std::string(key), &value)) return std::nullopt;
  if (value.kind != vxjson::JsonValue::Kind::String) return std::nullopt;
  return value.string;
}

std::optional<bool> PrefsAdapter::getBool(std::string_view key) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(std::string(key), &value)) return std::nullopt;
  if (value.kind == vxjson::JsonValue::Kind::Bool) return value.boolean;
  // A number stored by hand: exactly 0 or 1 only.
  if (value.kind == vxjson::JsonValue::Kind::Number) {
    // Any other number, such as 0.5 or 2, falls through to nullopt instead of counting as true.
    if (value.number == 0.0) return false;
    if (value.number == 1.0) return true;
  }
  return std::nullopt;
}

// The kind written decides which getter finds the value: after setString with the text true,
// getBool on that key gives nullopt.
void PrefsAdapter::setString(std::string_view key, std::string_view value) {
  pm::SettingsFile::set(std::string(key), vxjson::JsonValue::makeString(value));
}

void PrefsAdapter::setBool(std::string_view key, bool value) {
  pm::SettingsFile::set(std::string(key), vxjson::JsonValue::makeBool(value));
}

void PrefsAdapter::remove(std::string_view key) {
  pm::SettingsFile::remove(std::string(key));
}

} // namespace pm::browser
