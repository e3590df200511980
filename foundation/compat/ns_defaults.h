// SPDX-License-Identifier: GPL-3.0-or-later
// ns::defaults: typed preferences over the settings file ("settings.json"), as ns::Any values.
//
// Keys are used unchanged as keys of the settings object. Every operation goes through the
// settings store, which serialises them with its own lock: callable from any thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ns::defaults {

// The stored value, or Null when the key is absent.
Any objectForKey(std::string_view key);
// The typed reads answer with the accessors of ns::Any: an absent key gives "", false, 0,
// 0.0 or an empty container.
std::string stringForKey(std::string_view key);
bool boolForKey(std::string_view key);
int64_t integerForKey(std::string_view key);
double doubleForKey(std::string_view key);
std::vector<Any> arrayForKey(std::string_view key);
Dict dictionaryForKey(std::string_view key);

// Stores the value as JSON; Null removes the key. The settings file is rewritten.
void setObjectForKey(const Any& value, std::string_view key);
// Stores the number 1 or 0 (not a JSON boolean), which reads back as Int.
void setBoolForKey(bool flag, std::string_view key);
// Stores the number; a whole number reads back as Int.
void setDoubleForKey(double value, std::string_view key);

} // namespace ns::defaults
