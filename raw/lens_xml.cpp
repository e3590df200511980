// SPDX-License-Identifier: GPL-3.0-or-later
// The lens-database XML reader: tags, texts, entities and attribute numbers.
#include "raw/lens_xml.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lens_xml_detail {

// The six white-space bytes of the tag grammar (trimming is wider: every byte <= 32).
bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t skipXmlSpace(std::string_view s, size_t k) {
  while (k < s.size() && isXmlSpace(s[k])) ++k;
  return k;
}

// A letter is first valued as a hexadecimal digit and the range test then rejects it for smaller
// bases: 'a' gives 10 in base 16 and -1 in base 10.
int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

// A standard string-to-integer conversion (leading white space, a sign, "0x" in base 16, reading
// up to the first non-digit, 0 without digits), written out so no locale takes part. Names are at
// most nine bytes, so the value cannot overflow.
long referenceNumber(std::string_view s, int base) {
  size_t k = skipXmlSpace(s, 0);
  bool negative = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  // The prefix is skipped only with a hexadecimal digit behind it, and the length test comes first
  // so that s[k + 2] stays inside the text.
  if (base == 16 && k + 2 < s.size() && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X') &&
      digitValue(s[k + 2], 16) >= 0)
    k += 2;
  long value = 0;
  for (; k < s.size(); ++k) {
    const int d = digitValue(s[k], base);
    if (d < 0) break;
    value = value * base + d;
  }
  return negative ? -value : value;
}

// Longest reference name read: "&" and ";" at most ten bytes apart.
constexpr size_t kMaxEntitySpan = 10;

} // namespace lens_xml_detail

std::string_view JWLensXmlTrim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string JWLensXmlDecodeEntities(std::string_view s) {
  if (s.empty() || s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    const size_t j = s.find(';', i + 1);
    // An "&" with no ";" close enough is plain text. Only that one byte is written and the scan
    // resumes right behind it, so "Zoom & Macro" comes out unchanged.
    if (j == std::string_view::npos || j - i > lens_xml_detail::kMaxEntitySpan) {
      out.push_back('&');
      ++i;
      continue;
    }
    const std::string_view name = s.substr(i + 1, j - i - 1);
    const char* named = nullptr;
    if (name == "amp")
      named = "&";
    else if (name == "lt")
      named = "<";
    else if (name == "gt")
      named = ">";
    else if (name == "quot")
      named = "\"";
    else if (name == "apos")
      named = "'";
    if (named) {
      out += named;
    } else if (!name.empty() && name[0] == '#') {
      const bool hex = name.size() >= 2 && name[1] == 'x';
      const long value = lens_xml_detail::referenceNumber(name.substr(hex ? 2 : 1), hex ? 16 : 10);
      // "&#65;" gives "A", while "&#233;" is copied as written, because a value above 127 would
      // need a text encoding that this reader does not choose. Zero, negative and digitless
      // references take the same path.
      if (value >= 1 && value <= 127)
        out.push_back(static_cast<char>(value));
      else
        out.append(s.substr(i, j - i + 1));
    } else {
      out.append(s.substr(i, j - i + 1));
    }
    // Decoded output is never scanned again: "&amp;lt;" ends as "&lt;", not as "<".
    i = j + 1;
  }
  return out;
}

bool JWLensXmlReadTag(std::string_view d, size_t& cursor, JWLensXmlTag& tag) {
  using lens_xml_detail::isXmlSpace;
  using lens_xml_detail::skipXmlSpace;
  const size_t n = d.size();
  const size_t p = cursor;
  if (p >= n || d[p] != '<') {
    // At the largest cursor value, adding 1 would wrap to 0 and send the caller back to the start
    // of the document.
    cursor = p == SIZE_MAX ? p : p + 1;
    return false;
  }
  // Comments are tested before the other "<!" forms because they may contain ">": "<!-- a > b -->"
  // must be skipped to its "-->". An unclosed comment swallows the rest of the document. Like the
  // other false returns, this one leaves tag as the caller passed it.
  if (n - p >= 4 && d.substr(p, 4) == "<!--") {
    const size_t end = d.find("-->", p + 4);
    cursor = end == std::string_view::npos ? n : end + 3;
    return false;
  }
  if (n - p >= 2 && (d[p + 1] == '!' || d[p + 1] == '?')) {
    const size_t end = d.find('>', p);
    cursor = end == std::string_view::npos ? n : end + 1;
    return false;
  }
  tag.name.clear();
  tag.isClosing = false;
  tag.isSelfClosing = false;
  tag.attributes.clear();
  size_t q = p + 1;
  if (q < n && d[q] == '/') {
    tag.isClosing = true;
    q = p + 2;
  }
  size_t k = q;
  while (k < n && !isXmlSpace(d[k]) && d[k] != '>' && d[k] != '/') ++k;
  tag.name.assign(d.substr(q, k - q));
  // Each turn either stops or consumes at least one byte (a "/", a name or a "="), which is what
  // makes the loop end on malformed input.
  while (k < n) {
    if (d[k] == '>') break;
    k = skipXmlSpace(d, k);
    if (k < n && d[k] == '/') {
      tag.isSelfClosing = true;
      ++k;
      continue;
    }
    if (k >= n || d[k] == '>') break;
    const size_t nameStart = k;
    while (k < n && d[k] != '=' && d[k] != '>' && !isXmlSpace(d[k])) ++k;
    std::string_view attrName = d.substr(nameStart, k - nameStart);
    k = skipXmlSpace(d, k);
    // A name without "=" is kept with an empty value, so a lookup can tell it from an absent
    // attribute. The white space behind it is already skipped, and k stands on whatever comes
    // next.
    if (k >= n || d[k] != '=') {
      if (!attrName.empty()) tag.attributes.emplace_back(std::string(attrName), std::string());
      continue;
    }
    k = skipXmlSpace(d, k + 1);
    std::string_view value;
    // A quoted value ends only at the same quote character, so it may hold ">", "/" and the other
    // quote. Without a closing quote it runs to the end of the document.
    if (k < n && (d[k] == '"' || d[k] == '\'')) {
      const char quote = d[k];
      const size_t start = k + 1;
      size_t end = d.find(quote, start);
      if (end == std::string_view::npos) end = n;
      value = d.substr(start, end - start);
      k = end < n ? end + 1 : n;
    } else {
      const size_t start = k;
      while (k < n && !isXmlSpace(d[k]) && d[k] != '>') ++k;
      value = d.substr(start, k - start);
    }
    // A stray "=" yields an empty name. Its value is still consumed but not stored: in <a ="x"
    // b="1"> only b remains.
    if (!attrName.empty()) tag.attributes.emplace_back(std::string(attrName), JWLensXmlDecodeEntities(value));
  }
  cursor = k < n ? k + 1 : n;
  return true;
}

std::string JWLensXmlReadText(std::string_view d, size_t& cursor) {
  if (cursor >= d.size()) return {};
  size_t end = d.find('<', cursor);
  if (end == std::string_view::npos) end = d.size();
  const std::string_view span = d.substr(cursor, end - cursor);
  // When the cursor already stands on "<", the span is empty and the cursor does not move, so the
  // caller must go on with JWLensXmlReadTag there.
  cursor = end;
  // Trimming comes before decoding, so white space written as a reference, such as "&#32;",
  // survives at the ends.
  return JWLensXmlDecodeEntities(JWLensXmlTrim(span));
}

std::optional<std::string> JWLensXmlAttribute(const JWLensXmlTag& tag, std::string_view name) {
  for (const auto& [n, v] : tag.attributes)
    if (n == name) return v;
  return std::nullopt;
}

float JWLensXmlFloat(std::string_view text, float fallback) {
  // Spelled out instead of strtod: no locale, no hexadecimal, "inf" or "nan" spellings, and a
  // value beyond the float range narrows to an infinity instead of an undefined conversion.
  const size_t start = lens_xml_detail::skipXmlSpace(text, 0);
  size_t k = start;
  bool negative = false;
  // The sign is taken here because std::from_chars accepts no "+". A second sign is not skipped,
  // so "+-5" finds no digits and gives the fallback.
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
  const size_t mantissa = k;
  size_t digits = 0;
  while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++digits;
  if (k < text.size() && text[k] == '.') {
    ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++digits;
  }
  // Digits on both sides of the point count together: ".5" and "5." pass, "." and "-" do not. This
  // test also keeps "inf" and "nan" away from std::from_chars, which would accept them.
  if (digits == 0) return fallback;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    size_t e = k + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    // The exponent joins the number only if it has a digit; otherwise k stays before the "e", and
    // "35em" reads as 35.
    if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
      while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
      k = e;
    }
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + mantissa, text.data() + k, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the exponent's sign, as strtod would.
    const size_t e = text.find_first_of("eE", mantissa);
    // std::from_chars leaves value untouched when out of range, so it is set here: "1e-400" gives
    // 0 and "1e400" infinity. The comparison with k ignores an "e" that stands behind the number.
    const bool tiny = e != std::string_view::npos && e < k && e + 1 < k && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return fallback;
  }
  if (negative) value = -value;
  // A value such as 1e39 fits a double but not a float, so it has to be caught before the cast.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

float JWLensXmlFloatAttribute(const JWLensXmlTag& tag, std::string_view name, float fallback) {
  const auto value = JWLensXmlAttribute(tag, name);
  // The fallback serves both a missing attribute and one whose text starts with no number.
  return value ? JWLensXmlFloat(*value, fallback) : fallback;
}
