// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Any: construction, conversions across kinds, equality and selector answers.
#include "foundation/compat/ns_any.h"

#include "foundation/compat/number_conversion.h"

#include <cstring>
#include <utility>

namespace ns {

namespace {

// String is left out although it converts to numbers: operator== compares these four kinds by
// value across kinds, so Int 1 equals Double 1.0 but never the text "1", and respondsTo has to
// name String separately.
bool isNumberKind(Any::Kind k) {
  return k == Any::Kind::Bool || k == Any::Kind::Int || k == Any::Kind::UInt || k == Any::Kind::Double;
}

// The payload's container when the kind matches and a payload is present (the fields are
// public, so a hand-made value may carry a container kind without one).
template <class T> const T* payloadAs(const Any& v, Any::Kind expected) {
  // The payload is typed as void, so the kind is the only record of what it holds. The kind must
  // match before the cast below is valid, which is why the constructors set the two together.
  if (v.kind != expected || !v.payload) return nullptr;
  return static_cast<const T*>(v.payload.get());
}

} // namespace

// A null pointer leaves the member defaults, which is Null, while "" makes a String with empty
// text. The two stay different: only the String answers respondsTo("length").
Any::Any(const char* value) {
  if (value) {
    kind = Kind::String;
    text = value;
  }
}

// The shared pointer remembers how to destroy the real vector even after it is converted to a
// pointer to void, so no destructor is needed for the container kinds.
Any::Any(std::vector<uint8_t> bytes)
    : kind(Kind::Data), payload(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

Any::Any(std::vector<Any> elements)
    : kind(Kind::Array), payload(std::make_shared<const std::vector<Any>>(std::move(elements))) {}

Any::Any(const Dict& dictionary)
    : kind(Kind::Dictionary), payload(std::make_shared<const Dict>(dictionary)) {}

Any::Any(Dict&& dictionary)
    : kind(Kind::Dictionary), payload(std::make_shared<const Dict>(std::move(dictionary))) {}

// The kind and the numbers are copied, not reset, so a moved-from Array still says Array but has
// no payload. The null check in payloadAs then makes arrayValue() give the empty container.
Any::Any(Any&& other) noexcept
    : kind(other.kind), integer(other.integer), unsignedInteger(other.unsignedInteger), real(other.real),
      text(std::move(other.text)), payload(std::move(other.payload)) {}

Any& Any::operator=(Any&& other) noexcept {
  // Moving a string onto itself leaves its content unspecified, so a self-move must stop before
  // the slots are touched.
  if (this == &other) return *this;
  kind = other.kind;
  integer = other.integer;
  unsignedInteger = other.unsignedInteger;
  real = other.real;
  text = std::move(other.text);
  payload = std::move(other.payload); // releases the payload this value held
  return *this;
}

int64_t Any::integerValue() const {
  switch (kind) {
  case Kind::Bool:
  case Kind::Int:
    return integer;
  case Kind::UInt:
    // The 64 bits are kept, so 2^63 and above read as negative: 18446744073709551615 gives -1.
    return static_cast<int64_t>(unsignedInteger);
  case Kind::Double:
    return detail::doubleToInt64(real);
  case Kind::String:
    return detail::parseInt64(text);
  default:
    return 0;
  }
}

uint64_t Any::unsignedIntegerValue() const {
  switch (kind) {
  case Kind::Bool:
  case Kind::Int:
    return static_cast<uint64_t>(integer);
  case Kind::UInt:
    return unsignedInteger;
  case Kind::Double:
    return detail::doubleToUInt64(real);
  case Kind::String:
    return detail::parseUInt64(text);
  default:
    return 0;
  }
}

double Any::doubleValue() const {
  switch (kind) {
  case Kind::Bool:
  case Kind::Int:
    // Beyond 2^53 not every integer has an exact double, so large values are rounded here and in
    // the UInt case.
    return static_cast<double>(integer);
  case Kind::UInt:
    return static_cast<double>(unsignedInteger);
  case Kind::Double:
    return real;
  case Kind::String:
    return detail::parseDouble(text);
  default:
    return 0.0;
  }
}

bool Any::boolValue() const {
  // NaN and 0.4 are true: a Double is judged by its value, not by its integer part.
  if (kind == Kind::Double) return real != 0.0;
  // A String is judged by the integer parsed from it. A container gives 0 and so is false even
  // when it has elements.
  return integerValue() != 0;
}

std::string Any::stringValue() const {
  // description() would give "(null)" here, so Null is answered first to read as empty text.
  if (kind == Kind::Null) return {};
  if (kind == Kind::String) return text;
  return description();
}

const std::vector<Any>& Any::arrayValue() const {
  // The static outlives every value, so this fallback reference cannot dangle. A reference into a
  // payload lasts only while some value still shares that payload.
  static const std::vector<Any> empty;
  const auto* v = payloadAs<std::vector<Any>>(*this, Kind::Array);
  return v ? *v : empty;
}

const Dict& Any::dictionaryValue() const {
  static const Dict empty;
  const auto* v = payloadAs<Dict>(*this, Kind::Dictionary);
  return v ? *v : empty;
}

const std::vector<uint8_t>& Any::dataValue() const {
  static const std::vector<uint8_t> empty;
  const auto* v = payloadAs<std::vector<uint8_t>>(*this, Kind::Data);
  return v ? *v : empty;
}

Any Any::objectForKey(std::string_view key) const {
  return dictionaryValue().get(key);
}

Any Any::objectForKey(const char* key) const {
  return dictionaryValue().get(key);
}

Any Any::objectAtIndex(uint64_t index) const {
  const auto& elements = arrayValue();
  // The index is unsigned, so a negative number converted by the caller becomes huge and also
  // gives Null.
  if (index >= elements.size()) return {};
  return elements[index];
}

bool Any::respondsTo(const char* name) const {
  if (kind == Kind::Null) return false;
  // A null name becomes the empty name, which matches no accessor and ends in false.
  std::string_view n = name ? name : "";
  static constexpr std::string_view kNumberAccessors[] = {
      "boolValue",  "intValue",          "doubleValue",          "integerValue",
      "floatValue", "longLongValue",     "unsignedIntValue",     "unsignedLongLongValue",
      "longValue",  "unsignedLongValue", "unsignedIntegerValue",
  };
  for (std::string_view accessor : kNumberAccessors) {
    if (n == accessor) return isNumberKind(kind) || kind == Kind::String;
  }
  if (n == "length") return kind == Kind::String || kind == Kind::Data;
  if (n == "count") return kind == Kind::Array || kind == Kind::Dictionary;
  return false;
}

bool operator==(const Any& a, const Any& b) {
  if (isNumberKind(a.kind) && isNumberKind(b.kind)) {
    // With one Double involved both sides are compared as doubles: Int 3 equals 3.0, and NaN
    // equals nothing, itself included.
    if (a.kind == Any::Kind::Double || b.kind == Any::Kind::Double) return a.doubleValue() == b.doubleValue();
    return a.integerValue() == b.integerValue();
  }
  if (a.kind != b.kind) return false;
  switch (a.kind) {
  case Any::Kind::Null:
    return true;
  case Any::Kind::String:
    return a.text == b.text;
  case Any::Kind::Data:
    return a.dataValue() == b.dataValue();
  case Any::Kind::Array:
    return a.arrayValue() == b.arrayValue();
  case Any::Kind::Dictionary: {
    const Dict& da = a.dictionaryValue();
    const Dict& db = b.dictionaryValue();
    // With equal sizes, finding each key of one side in the other proves the key sets are the
    // same, so no second pass is needed.
    if (da.size() != db.size()) return false;
    for (const auto& [key, value] : da) {
      const Any* other = db.find(key);
      if (!other || !(value == *other)) return false;
    }
    return true;
  }
  default:
    return false; // a kind number outside the table
  }
}

} // namespace ns
