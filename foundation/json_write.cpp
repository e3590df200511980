// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON writer: compact text, numbers in their shortest exact form, byte-exact strings.
#include "foundation/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace vxjson {

namespace {

// Precisions tried when formatting a number: 17 significant digits always read back exactly.
constexpr int kMaxPrecision = 17;
// Plain decimals are used inside [kPlainMin, kPlainLimit); outside, the exponent form.
constexpr double kPlainMin = 0.000001;
constexpr double kPlainLimit = 1e21;
// Large enough for "%.17f" of any |x| < 1e21 and for "%.17g" of any double.
constexpr size_t kNumberBuffer = 64;

// True when text reads back as exactly x (locale-independent, like strtod in the C locale).
bool readsBackAs(const char* first, const char* last, double x) {
  double y = 0;
  auto [ptr, ec] = std::from_chars(first, last, y);
  return ec == std::errc() && ptr == last && y == x;
}

} // namespace

std::string formatNumber(double x) {
  if (!std::isfinite(x) || x == 0) return "0";
  char buf[kNumberBuffer];

  // The shortest round-trip digits bound the precisions worth trying: no text with fewer
  // significant digits than the shortest one can read back as x, so skipping the
  // precisions below that bound gives the same result as trying them all.
  auto shortest = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* e = std::find(buf, shortest.ptr, 'e');
  int digits = 0;
  for (const char* p = buf; p < e; ++p) digits += (*p >= '0' && *p <= '9');
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), shortest.ptr, exponent);

  const double ax = std::fabs(x);
  if (ax >= kPlainMin && ax < kPlainLimit) {
    // "%.*f" at precision p carries at most exponent + 2 + p significant digits (one more
    // leading digit when rounding carries); so p below digits - exponent - 2 cannot work.
    for (int p = std::max(0, digits - exponent - 3); p <= kMaxPrecision; ++p) {
      auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, p);
      if (r.ec == std::errc() && readsBackAs(buf, r.ptr, x)) return std::string(buf, r.ptr);
    }
  }
  // "%.*g" at precision p carries at most p significant digits.
  for (int p = std::max(1, digits - 1); p <= kMaxPrecision; ++p) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, p);
    if (r.ec == std::errc() && readsBackAs(buf, r.ptr, x)) return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, kMaxPrecision);
  return std::string(buf, r.ptr);
}

namespace {

void appendEscaped(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  size_t run = 0; // start of the pending run of bytes copied unchanged
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case 0x08:
      out += "\\b";
      break;
    case 0x09:
      out += "\\t";
      break;
    case 0x0A:
      out += "\\n";
      break;
    case 0x0C:
      out += "\\f";
      break;
    case 0x0D:
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
}

void write(std::string& out, const JsonValue& v, bool sortKeys) {
  switch (v.kind) {
  case JsonValue::Kind::Null:
    out += "null";
    return;
  case JsonValue::Kind::Bool:
    out += v.boolean ? "true" : "false";
    return;
  case JsonValue::Kind::Number:
    out += formatNumber(v.number);
    return;
  case JsonValue::Kind::String:
    out += '"';
    appendEscaped(out, v.string);
    out += '"';
    return;
  case JsonValue::Kind::Array:
    out += '[';
    for (size_t i = 0; i < v.elements.size(); ++i) {
      if (i) out += ',';
      write(out, v.elements[i], sortKeys);
    }
    out += ']';
    return;
  case JsonValue::Kind::Object: {
    // Sorting orders member indices, never the members themselves.
    std::vector<size_t> order(v.members.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (sortKeys) {
      // std::string compares as unsigned bytes, a shorter common prefix first.
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return v.members[a].key < v.members[b].key; });
    }
    out += '{';
    for (size_t i = 0; i < order.size(); ++i) {
      const JsonMember& m = v.members[order[i]];
      if (i) out += ',';
      out += '"';
      appendEscaped(out, m.key);
      out += "\":";
      write(out, m.value, sortKeys);
    }
    out += '}';
    return;
  }
  }
  out += "null"; // a kind outside the enumeration
}

} // namespace

std::string escapeString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s);
  return out;
}

std::string serialize(const JsonValue& value, bool sortKeys) {
  std::string out;
  write(out, value, sortKeys);
  return out;
}

} // namespace vxjson
