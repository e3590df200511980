// SPDX-License-Identifier: GPL-3.0-or-later
// The "%@"-aware formatter and the text form (description) of ns::Any values.
#include "foundation/compat/ns_format.h"

#include "foundation/compat/number_conversion.h"
#include "foundation/json.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace ns {

namespace {

// One conversion prints at most this many bytes (the buffer keeps room for the NUL).
constexpr size_t kConversionBuffer = 512;
// Number texts of descriptions are short; this holds any 64-bit integer with its sign.
constexpr size_t kNumberBuffer = 64;

constexpr std::string_view kFlags = "-+ #0'";
// These are skipped, not copied: the integer cases of format() add "ll" themselves to fit the
// 64-bit value they pass.
constexpr std::string_view kLengthModifiers = "hlLqjzt";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Prints one conversion with snprintf and appends at most kConversionBuffer - 1 bytes.
// The specification is built by us from a fixed set of bytes and always ends in a
// conversion that matches the argument's C type, so the call is well-formed.
template <class... T>
void appendPrinted(std::string& out, const std::string& spec, bool starWidth, int width, bool starPrecision,
                   int precision, T... value) {
  char buffer[kConversionBuffer];
  int n;
  // Each star in the specification consumes one int before the value. The arguments must match the
  // stars exactly, or the printf call is undefined, hence one call for each combination.
  if (starWidth && starPrecision)
    n = std::snprintf(buffer, sizeof buffer, spec.c_str(), width, precision, value...);
  else if (starWidth)
    n = std::snprintf(buffer, sizeof buffer, spec.c_str(), width, value...);
  else if (starPrecision)
    n = std::snprintf(buffer, sizeof buffer, spec.c_str(), precision, value...);
  else
    n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value...);
  if (n <= 0) return; // nothing printed, or a width beyond what printf can express
  // snprintf returns the length the full text would have had, which can exceed the buffer: "%600d"
  // returns 600, but only 511 bytes were written and may be appended.
  out.append(buffer, std::min<size_t>(static_cast<size_t>(n), kConversionBuffer - 1));
}

std::string signedText(int64_t v) {
  char buffer[kNumberBuffer];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
  return buffer;
}

std::string unsignedText(uint64_t v) {
  char buffer[kNumberBuffer];
  std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v));
  return buffer;
}

// The "%@" text of an argument record.
std::string objectText(const FormatArg& a) {
  // The default covers Signed, so a missing argument, which is a Signed zero, prints as "0". A
  // pointer gives a fixed text, not its address.
  switch (a.kind) {
  case FormatArg::Text:
    return a.text;
  case FormatArg::Real:
    return vxjson::formatNumber(a.real);
  case FormatArg::Unsigned:
    return unsignedText(a.unsignedInteger);
  case FormatArg::Pointer:
    return "<ptr>";
  default:
    return signedText(a.integer);
  }
}

} // namespace

// Walks the format once, copying literal runs and rebuilding each conversion as a specification
// that fits the argument's stored type. Arguments are consumed left to right, so "%*d" with 5 and
// 42 takes 5 as the width and prints 42 after three spaces.
std::string format(const char* fmt, std::span<const FormatArg> args) {
  std::string out;
  if (!fmt) return out;
  size_t cursor = 0;
  // Past the last record this gives null and leaves the cursor alone, so it can be called any
  // number of times.
  auto next = [&]() -> const FormatArg* { return cursor < args.size() ? &args[cursor++] : nullptr; };

  const char* p = fmt;
  while (*p) {
    if (*p != '%') {
      const char* start = p;
      while (*p && *p != '%') ++p;
      out.append(start, p);
      continue;
    }
    // Handled before any specification is parsed, because "%%" must not consume an argument.
    // Reading p[1] is within the text, as it is at worst the closing NUL.
    if (p[1] == '%') {
      out.push_back('%');
      p += 2;
      continue;
    }
    ++p;
    std::string spec = "%";
    while (*p && kFlags.find(*p) != std::string_view::npos) spec.push_back(*p++);
    bool starWidth = false;
    if (*p == '*') {
      starWidth = true;
      spec.push_back(*p++);
      while (isDigit(*p)) ++p; // digits after "*" would make a malformed printf format
    } else {
      while (isDigit(*p)) spec.push_back(*p++);
    }
    bool starPrecision = false;
    if (*p == '.') {
      // The dot is kept even without digits, since printf reads a lone dot as precision zero.
      spec.push_back(*p++);
      if (*p == '*') {
        starPrecision = true;
        spec.push_back(*p++);
        while (isDigit(*p)) ++p;
      } else {
        while (isDigit(*p)) spec.push_back(*p++);
      }
    }
    while (*p && kLengthModifiers.find(*p) != std::string_view::npos) ++p;
    const char conversion = *p;
    if (!conversion) break; // an unfinished conversion at the end is dropped
    ++p;

    // printf order must be kept: width, then precision, then the value. A star without an argument
    // left uses 0.
    int width = 0, precision = 0;
    if (starWidth) {
      if (const FormatArg* a = next()) width = static_cast<int32_t>(a->integer);
    }
    if (starPrecision) {
      if (const FormatArg* a = next()) precision = static_cast<int32_t>(a->integer);
    }
    // The default record is a Signed zero with a null pointer, so a missing argument prints "0"
    // for "%d" and "%@" but "(?)" for "%s".
    static const FormatArg kMissing;
    const FormatArg* found = next();
    const FormatArg& value = found ? *found : kMissing;

    switch (conversion) {
    case '@': {
      std::string text = objectText(value);
      // Going through "%s" makes width and precision work on objects too: "%.2@" with "abc" prints
      // "ab". The text ends at its first NUL byte and is cut at 511 bytes like any other
      // conversion.
      appendPrinted(out, spec + "s", starWidth, width, starPrecision, precision, text.c_str());
      break;
    }
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      // Only the slot of the record's kind is filled, so the kind must pick the source; reading
      // `real` from an integer argument would give 0.
      double x = value.kind == FormatArg::Real       ? value.real
                 : value.kind == FormatArg::Unsigned ? static_cast<double>(value.unsignedInteger)
                                                     : static_cast<double>(value.integer);
      appendPrinted(out, spec + conversion, starWidth, width, starPrecision, precision, x);
      break;
    }
    case 's':
    case 'S': {
      // Only a Text record holds a string to point at. Other kinds print "(?)" here, while "%@"
      // would turn them into text.
      const char* text = value.kind == FormatArg::Text ? value.text.c_str() : "(?)";
      appendPrinted(out, spec + "s", starWidth, width, starPrecision, precision, text);
      break;
    }
    case 'd':
    case 'i': {
      // An Unsigned value keeps its bits, so the largest 64-bit one prints as -1.
      int64_t v = value.kind == FormatArg::Unsigned ? static_cast<int64_t>(value.unsignedInteger)
                  : value.kind == FormatArg::Real   ? detail::doubleToInt64(value.real)
                                                    : value.integer;
      appendPrinted(out, spec + "lld", starWidth, width, starPrecision, precision, static_cast<long long>(v));
      break;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      // A negative integer was widened to 64 bits when its record was made, so an int of -1 prints
      // as sixteen f digits with "%x".
      uint64_t v = value.kind == FormatArg::Signed ? static_cast<uint64_t>(value.integer)
                   : value.kind == FormatArg::Real ? detail::doubleToUInt64Wrapping(value.real)
                                                   : value.unsignedInteger;
      appendPrinted(out, spec + "ll" + conversion, starWidth, width, starPrecision, precision,
                    static_cast<unsigned long long>(v));
      break;
    }
    case 'c': {
      uint32_t low = value.kind == FormatArg::Unsigned ? static_cast<uint32_t>(value.unsignedInteger)
                                                       : static_cast<uint32_t>(value.integer);
      // printf expects an int for "%c" and converts it to unsigned char, so 321 prints "A" (321 -
      // 256 = 65).
      appendPrinted(out, spec + "c", starWidth, width, starPrecision, precision, static_cast<int>(low));
      break;
    }
    case 'p':
      appendPrinted(out, spec + "p", starWidth, width, starPrecision, precision, value.pointer);
      break;
    default:
      // Unknown conversions (and "%n", which would write through an argument) are copied.
      out += spec;
      // The copy lacks any length modifier, as those never entered the specification: "%5lk" comes
      // out as "%5k".
      out.push_back(conversion);
      break;
    }
  }
  return out;
}

std::string formatWithString(const char* fmt, std::string_view text) {
  // The span points at this local record, which is enough because format() returns a string of its
  // own. A second conversion finds no argument: "%@ %@" with "a" gives "a 0".
  const FormatArg arg(text);
  return format(fmt, std::span<const FormatArg>(&arg, 1));
}

std::string formatWithUnsigned(const char* fmt, uint32_t value) {
  const FormatArg arg(value);
  return format(fmt, std::span<const FormatArg>(&arg, 1));
}

// Containers call this again for each member. Strings are not quoted or escaped, so the result is
// for reading and cannot be parsed back reliably: an Array of 1 and "a" gives "(1, a)". Null gives
// "(null)" here but empty text from stringValue().
std::string Any::description() const {
  switch (kind) {
  case Kind::Null:
    return "(null)";
  case Kind::Bool:
  case Kind::Int:
    return signedText(integer);
  case Kind::UInt:
    return unsignedText(unsignedInteger);
  case Kind::Double:
    return vxjson::formatNumber(real);
  case Kind::String:
    return text;
  case Kind::Data: {
    char buffer[kNumberBuffer];
    // Only the byte count is shown, so Data of equal size but different content has the same text.
    std::snprintf(buffer, sizeof buffer, "<%zu bytes>", dataValue().size());
    return buffer;
  }
  case Kind::Array: {
    std::string out = "(";
    bool first = true;
    for (const Any& element : arrayValue()) {
      if (!first) out += ", ";
      first = false;
      out += element.description();
    }
    return out + ")";
  }
  case Kind::Dictionary: {
    std::string out = "{";
    // The dictionary is walked in key order, so the order of insertion does not affect the text.
    // Each entry ends in "; ", the last one too: a single a with 1 gives "{a = 1; }".
    for (const auto& [key, value] : dictionaryValue()) {
      out += key;
      out += " = ";
      out += value.description();
      out += "; ";
    }
    return out + "}";
  }
  default:
    return {};
  }
}

} // namespace ns
