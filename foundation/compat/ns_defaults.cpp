// SPDX-License-Identifier: GPL-3.0-or-later
// ns::defaults: typed preferences read and written through the settings file.
#include "foundation/compat/ns_defaults.h"

#include "foundation/compat/ns_json.h"
#include "foundation/settings_file.h"

namespace ns::defaults {

// The typed reads below all come through here. A failed lookup turns into Null, and the accessors
// of Null supply their empty answers, so none of them tests for a missing key.
Any objectForKey(std::string_view key) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value)) return Any();
  return anyFromJson(value);
}

std::string stringForKey(std::string_view key) {
  return objectForKey(key).stringValue();
}

bool boolForKey(std::string_view key) {
  return objectForKey(key).boolValue();
}

int64_t integerForKey(std::string_view key) {
  return objectForKey(key).integerValue();
}

double doubleForKey(std::string_view key) {
  return objectForKey(key).doubleValue();
}

std::vector<Any> arrayForKey(std::string_view key) {
  // The accessor returns a reference into a temporary value's payload. Returning by value copies
  // the elements before that temporary goes away.
  return objectForKey(key).arrayValue();
}

Dict dictionaryForKey(std::string_view key) {
  return objectForKey(key).dictionaryValue();
}

void setObjectForKey(const Any& value, std::string_view key) {
  // Null must leave before the store is written, so that the key is absent afterwards instead of
  // holding a stored null.
  if (value.kind == Any::Kind::Null) {
    pm::SettingsFile::remove(key);
    return;
  }
  pm::SettingsFile::set(key, jsonFromAny(value));
}

void setBoolForKey(bool flag, std::string_view key) {
  // The int64_t selects the Int constructor; passing the flag itself would make a Bool.
  setObjectForKey(Any(int64_t{flag ? 1 : 0}), key);
}

void setDoubleForKey(double value, std::string_view key) {
  setObjectForKey(Any(value), key);
}

} // namespace ns::defaults
