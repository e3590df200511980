// SPDX-License-Identifier: GPL-3.0-or-later
// JSON values: makers, member lookup and changes, equality.
#include "foundation/json.h"

#include <utility>

namespace vxjson {

JsonValue JsonValue::makeBool(bool b) {
  JsonValue v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

JsonValue JsonValue::makeNumber(double x) {
  JsonValue v;
  v.kind = Kind::Number;
  v.number = x;
  return v;
}

JsonValue JsonValue::makeString(std::string_view s) {
  JsonValue v;
  v.kind = Kind::String;
  v.string.assign(s.data(), s.size());
  return v;
}

JsonValue JsonValue::array() {
  JsonValue v;
  v.kind = Kind::Array;
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.kind = Kind::Object;
  return v;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const JsonMember& m : members) {
    if (m.key.size() == key.size() && std::string_view(m.key) == key) return &m.value;
  }
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
  return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

void JsonValue::set(std::string_view key, JsonValue value) {
  kind = Kind::Object;
  if (JsonValue* present = find(key)) {
    *present = std::move(value);
    return;
  }
  members.push_back(JsonMember{std::string(key), std::move(value)});
}

void JsonValue::appendMember(std::string_view key, JsonValue value) {
  kind = Kind::Object;
  members.push_back(JsonMember{std::string(key), std::move(value)});
}

void JsonValue::push(JsonValue value) {
  kind = Kind::Array;
  elements.push_back(std::move(value));
}

std::string JsonValue::dumpSorted() const {
  return serialize(*this, true);
}

bool JsonValue::operator==(const JsonValue& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
  case Kind::Null:
    return true;
  case Kind::Bool:
    return boolean == other.boolean;
  case Kind::Number:
    return number == other.number;
  case Kind::String:
    return string == other.string;
  case Kind::Array:
    return elements == other.elements;
  case Kind::Object:
    if (members.size() != other.members.size()) return false;
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i].key != other.members[i].key || !(members[i].value == other.members[i].value))
        return false;
    }
    return true;
  }
  return false;
}

bool JsonValue::has(std::string_view key) const {
  return find(key) != nullptr;
}

std::string JsonValue::getString(std::string_view key, std::string_view fallback) const {
  const JsonValue* v = find(key);
  return v && v->kind == Kind::String ? v->string : std::string(fallback);
}

int64_t JsonValue::getInteger(std::string_view key, int64_t fallback) const {
  // Below 2^63 in magnitude, so the conversion is defined.
  constexpr double kLimit = 9.2e18;
  const JsonValue* v = find(key);
  if (!v || v->kind != Kind::Number || !(v->number > -kLimit && v->number < kLimit)) return fallback;
  return static_cast<int64_t>(v->number);
}

} // namespace vxjson
