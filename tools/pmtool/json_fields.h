// SPDX-License-Identifier: GPL-3.0-or-later
// A JSON object that the sub-commands fill field by field, leaving out what a record does not
// know: empty texts, absent numbers, and numbers JSON cannot carry (NaN, infinities).
#pragma once

#include "foundation/json.h"

#include <cmath>
#include <optional>
#include <string>

namespace pmtool {

struct JsonFields {
  vxjson::JsonValue value = vxjson::JsonValue::object();
  void text(const char* key, const std::string& s) {
    if (!s.empty()) value.set(key, vxjson::JsonValue::fromString(s));
  }
  template <typename T> void number(const char* key, const std::optional<T>& v) {
    if (v && std::isfinite(double(*v))) value.set(key, vxjson::JsonValue::fromNumber(double(*v)));
  }
};

} // namespace pmtool
