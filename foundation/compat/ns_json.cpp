// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion between ns::Any and vxjson values, and JSON text to and from values.
#include "foundation/compat/ns_json.h"

#include "foundation/crypto.h"

#include <cmath>
#include <string>
#include <string_view>

namespace ns {

namespace {

// Whole numbers below this magnitude come back as Int: every such integer is exact in a double.
constexpr double kLargestIntFromJson = 9e15;

} // namespace

vxjson::JsonValue jsonFromAny(const Any& value) {
  using vxjson::JsonValue;
  switch (value.kind) {
  case Any::Kind::Bool:
    return JsonValue::makeBool(value.boolValue());
  case Any::Kind::Int:
  case Any::Kind::UInt:
  case Any::Kind::Double:
    return JsonValue::makeNumber(value.doubleValue());
  case Any::Kind::String:
    return JsonValue::makeString(value.text);
  case Any::Kind::Data: {
    const auto& bytes = value.dataValue();
    return JsonValue::makeString(
        pm::crypto::base64Encode(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
  case Any::Kind::Array: {
    JsonValue out = JsonValue::array();
    for (const Any& element : value.arrayValue()) out.push(jsonFromAny(element));
    return out;
  }
  case Any::Kind::Dictionary: {
    JsonValue out = JsonValue::object();
    for (const auto& [key, member] : value.dictionaryValue()) out.set(key, jsonFromAny(member));
    return out;
  }
  default:
    return JsonValue(); // Null and kind numbers outside the table
  }
}

Any anyFromJson(const vxjson::JsonValue& json) {
  using Kind = vxjson::JsonValue::Kind;
  switch (json.kind) {
  case Kind::Bool:
    return Any(json.boolean);
  case Kind::Number: {
    double x = json.number;
    // The range test comes first, so the cast below only sees exact, in-range values.
    if (std::fabs(x) < kLargestIntFromJson && std::floor(x) == x) return Any(static_cast<int64_t>(x));
    return Any(x);
  }
  case Kind::String:
    return Any(json.string);
  case Kind::Array: {
    std::vector<Any> elements;
    elements.reserve(json.elements.size());
    for (const auto& element : json.elements) elements.push_back(anyFromJson(element));
    return Any(std::move(elements));
  }
  case Kind::Object: {
    Dict dictionary;
    for (const auto& member : json.members) dictionary[member.key] = anyFromJson(member.value);
    return Any(std::move(dictionary));
  }
  default:
    return Any();
  }
}

Any anyFromJsonData(const std::vector<uint8_t>& bytes, Error* error) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  vxjson::JsonValue document;
  std::string message;
  if (!vxjson::parse(text, &document, &message)) {
    if (error) *error = Error{std::move(message), 0, {}};
    return Any();
  }
  return anyFromJson(document);
}

std::vector<uint8_t> jsonDataFromAny(const Any& value) {
  std::string text = vxjson::serialize(jsonFromAny(value), true);
  return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace ns
