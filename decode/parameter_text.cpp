// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter text of OpenFX values: encoding, decoding and the percent escapes.
#include "decode/parameter_text.h"

#include "decode/develop_map.h"

#include <cmath>
#include <vector>

namespace pm::decode {

namespace parameter_text_detail {

// Escapes are written with capital digits, while hexValue accepts either case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The percent sign has to be escaped as well, or a literal "%41" would read back as "A". The
// parameter is unsigned so that UTF-8 bytes from 0x80 up don't compare as negative and fall under
// the control-byte test.
bool mustEscape(unsigned char c) {
  return c < 0x20 || c == '%' || c == ',' || c == ';' || c == '=';
}

void appendEscaped(unsigned char c, std::string& out) {
  out.push_back('%');
  // High digit first: '=' is 0x3D and becomes "%3D".
  out.push_back(kHexDigits[c >> 4]);
  out.push_back(kHexDigits[c & 0xF]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An item that begins with a letter, a space or a percent sign is a string, whatever the number
// reader would make of it.
bool startsLikeNumber(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.front();
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An item as written reads as a number: the decoder then makes it a double.
bool readsAsNumber(std::string_view item, double& value) {
  // The encoder and the decoder both use this test, so they agree on which items are numbers.
  return startsLikeNumber(item) && readWholeFiniteNumber(item, value);
}

bool isNumberKind(const ns::Any& item) {
  using K = ns::Any::Kind;
  // The text does not record which of these kinds an item had, so booleans and integers come back
  // as doubles.
  return item.kind == K::Bool || item.kind == K::Int || item.kind == K::UInt || item.kind == K::Double;
}

std::string itemText(const ns::Any& item) {
  if (isNumberKind(item)) return formatParameterNumber(item.doubleValue());
  std::string text = escapeParameterText(item.stringValue());
  double ignored = 0;
  // The test looks at the escaped text because that is what the decoder will see. The string "12"
  // is written as "%312": it starts with a percent sign, so it stays a string, and unescaping
  // gives "12" again.
  if (readsAsNumber(text, ignored)) {
    // Escaping the first byte keeps a number-like string a string when read back.
    std::string guarded;
    // The first byte exists here, since empty text does not read as a number.
    appendEscaped(static_cast<unsigned char>(text[0]), guarded);
    guarded.append(text, 1);
    return guarded;
  }
  return text;
}

} // namespace parameter_text_detail

std::string escapeParameterText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (parameter_text_detail::mustEscape(c))
      parameter_text_detail::appendEscaped(c, out);
    else
      out.push_back(ch);
  }
  return out;
}

std::string unescapeParameterText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Two more bytes must follow the percent sign. An incomplete or non-hex escape, such as "50%"
    // or "%zz", is kept literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = parameter_text_detail::hexValue(text[i + 1]);
      const int lo = parameter_text_detail::hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this passes the whole escape. The decoded byte is not
        // looked at again, so "%2541" gives "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string formatParameterNumber(double value) {
  // Four decimals are kept, so a round trip can lose precision: 0.123456 is written as 0.1235.
  return std::isfinite(value) ? JWNumberText(value, 4) : "0";
}

std::string encodeParameterText(const ns::Dict& parameters) {
  std::string out;
  for (const auto& [name, value] : parameters) {
    if (value.kind != ns::Any::Kind::Array) continue;
    const auto& items = value.arrayValue();
    if (items.empty()) continue;
    // The separator depends on what has been written, not on the position in the dictionary, so
    // skipped entries leave no stray ';'.
    if (!out.empty()) out.push_back(';');
    out += escapeParameterText(name);
    out.push_back('=');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += parameter_text_detail::itemText(items[i]);
    }
  }
  return out;
}

ns::Dict decodeParameterText(std::string_view text) {
  ns::Dict parameters;
  // Splitting comes before unescaping, so an escaped ';', ',' or '=' inside a name or value is not
  // taken for a separator.
  for (std::string_view segment : splitText(text, ';')) {
    // The first '=' ends the name; a later unescaped one belongs to the value, so "a=b=c" gives
    // the item "b=c".
    const size_t equals = segment.find('=');
    if (equals == std::string_view::npos) continue;
    std::string name = unescapeParameterText(segment.substr(0, equals));
    if (name.empty()) continue;
    std::vector<ns::Any> items;
    for (std::string_view item : splitText(segment.substr(equals + 1), ',')) {
      double number = 0;
      // The number test runs on the raw item. After unescaping, a guarded "%312" would look like
      // the number 12.
      if (parameter_text_detail::readsAsNumber(item, number))
        items.emplace_back(number);
      else
        items.emplace_back(unescapeParameterText(item));
    }
    parameters.set(name, ns::Any(std::move(items)));
  }
  return parameters;
}

} // namespace pm::decode
