// SPDX-License-Identifier: GPL-3.0-or-later
// The program's JSON value type with its reader and compact writer.
//
// Strings and keys are byte strings kept exactly as given (UTF-8 by convention, never
// validated). Numbers are doubles, read and written independently of the C locale.
// A value may be used from any thread; one value is not safe for concurrent changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxjson {

struct JsonMember;

class JsonValue {
public:
  enum class Kind : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  // All fields are always present; `kind` says which one holds the value.
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<JsonValue> elements; // array elements, in order
  std::vector<JsonMember> members; // object members, in insertion order, keys unique

  JsonValue() = default;

  static JsonValue makeBool(bool b);
  static JsonValue makeNumber(double x);
  static JsonValue makeString(std::string_view s);

  // Thin forms used across the program.
  static JsonValue null();
  static JsonValue fromBool(bool b);
  static JsonValue fromNumber(double x);
  static JsonValue fromString(std::string_view s);
  static JsonValue array();
  static JsonValue object();

  // The member's value, or null when this is not an object or has no such key (byte-exact).
  // The pointer is valid until the object changes.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);

  // True when this is an object with a member of that key (of any kind, null included).
  bool has(std::string_view key) const;
  // The member's string, or the fallback when it is absent or not a string.
  std::string getString(std::string_view key, std::string_view fallback = {}) const;
  // The member's number truncated toward zero when it is a finite number within the 64-bit
  // range, else the fallback.
  int64_t getInteger(std::string_view key, int64_t fallback = 0) const;

  // Makes this an object (other fields are left and no longer count) and stores the value
  // under the key: a present key keeps its place and gets the new value, a new one is appended.
  void set(std::string_view key, JsonValue value);
  // The same without looking for the key first: for members whose keys are known to differ (the
  // keys of a map, in its order), so that building n members costs n steps rather than n squared.
  // A key given twice would be written twice.
  void appendMember(std::string_view key, JsonValue value);

  // Makes this an array (other fields are left and no longer count) and appends the value.
  void push(JsonValue value);

  // serialize(*this, true).
  std::string dumpSorted() const;

  // Deep equality of the fields that count for the kind (members compared in order).
  bool operator==(const JsonValue& other) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

inline JsonValue JsonValue::null() {
  return JsonValue();
}
inline JsonValue JsonValue::fromBool(bool b) {
  return makeBool(b);
}
inline JsonValue JsonValue::fromNumber(double x) {
  return makeNumber(x);
}
inline JsonValue JsonValue::fromString(std::string_view s) {
  return makeString(s);
}

// Reads one JSON document. On failure returns false and, when `error` is given, sets it to
// the first fault as "<message> (offset N)". A null `out` returns false and leaves `error`.
bool parse(std::string_view text, JsonValue* out, std::string* error = nullptr);

// Compact text (no white space); with sortKeys, object keys in ascending byte order at every
// level. Infinite and not-a-number values are written as 0.
std::string serialize(const JsonValue& value, bool sortKeys = false);

// The shortest text that reads back as the same double, in plain decimals for
// 0.000001 <= |x| < 1e21, otherwise in exponent form ("1e+21", "1e-07").
std::string formatNumber(double x);

// The escaped body of a JSON string, without the quotes.
std::string escapeString(std::string_view s);

} // namespace vxjson
