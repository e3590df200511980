// SPDX-License-Identifier: GPL-3.0-or-later
// Exposure times and lens names as the browser shows them.
#include "model/exposure_texts.h"

#include "foundation/text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace pm::model {

namespace exposure_texts_detail {

// Halves away from zero.
double nearestWhole(double v) {
  return std::round(v);
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool isAsciiSpace(char c) {
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// One or more "0", then optionally "." and one or more "0"; false when no zero starts here.
bool skipZeroNumber(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == start) return false;
  // The point is consumed only with a zero right behind it: "0.0" is taken whole, while "0.5"
  // stops at the point and the caller then fails on what is left.
  if (i + 1 < text.size() && text[i] == '.' && text[i + 1] == '0') {
    ++i;
    while (i < text.size() && text[i] == '0') ++i;
  }
  return true;
}

void skipSpace(std::string_view text, size_t& i) {
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
}

} // namespace exposure_texts_detail

std::string reciprocalText(double denominator) {
  // Outside the 64-bit range the conversion has no defined value: there is no text to give.
  if (!std::isfinite(denominator) || denominator >= 9223372036854775808.0 || denominator < -9223372036854775808.0)
    return {};
  char buffer[64];
  // The cast drops any fraction, so exposureTimeText rounds the denominator before it calls.
  std::snprintf(buffer, sizeof buffer, "1/%lld", static_cast<long long>(denominator));
  return buffer;
}

std::optional<std::string> exposureTimeText(double x) {
  namespace d = exposure_texts_detail;
  if (!std::isfinite(x) || x <= 0) return std::nullopt;
  if (x >= 1) {
    // Rounding comes before the choice of format, so 29.97 becomes 30 and prints as "30", not
    // "30.0"; 2.5 keeps its decimal.
    const double rounded = d::nearestWhole(10 * x) / 10;
    return d::formatted(rounded == std::floor(rounded) ? "%.0f" : "%.1f", rounded);
  }
  const double reciprocal = 1 / x;
  // Under 0.3 s the text is a fraction: 0.004 gives 250 and "1/250". From 0.3 s up it is one only
  // within 3% of a whole denominator: 0.5 gives "1/2", but 0.4 has the reciprocal 2.5, too far
  // from 3, and prints "0.4". Asking for n >= 2 keeps "1/1" out.
  const double n = d::nearestWhole(reciprocal);
  std::string text;
  if (x < 0.3) {
    text = reciprocalText(n);
  } else if (n >= 2 && std::fabs(reciprocal - n) / n < 0.03) {
    text = reciprocalText(n);
  } else {
    const double e = d::nearestWhole(10 * x) / 10;
    // A time just under a second can round up to it: 0.97 gives e = 1 and prints "1" rather than
    // "1.0".
    text = e >= 1 ? std::string("1") : d::formatted("%.1f", e);
  }
  // For an extremely small x the reciprocal overflows the 64-bit range and reciprocalText returns
  // an empty string.
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> exposureTimeTextWithUnit(double seconds) {
  std::optional<std::string> text = exposureTimeText(seconds);
  if (text) text->push_back('s');
  return text;
}

std::optional<std::string> lensText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return cleanLensText(*text);
}

std::optional<std::string> cleanLensText(std::string_view text) {
  std::string trimmed = pm::text::trimWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  // The lowercase copy serves the comparisons only; the name is returned in its own case.
  const std::string lower = pm::text::lowercase(trimmed);
  static constexpr std::array<std::string_view, 10> kPlaceholders = {
      "not selected", "unknown", "unknown lens", "n/a", "na", "none", "null", "(null)", "undefined", "no lens"};
  for (std::string_view placeholder : kPlaceholders)
    if (lower == placeholder) return std::nullopt;
  // Only dashes, dots, slashes, zeros, spaces and low lines: a filler, not a name.
  bool onlyFiller = true;
  for (size_t i = 0; i < trimmed.size() && onlyFiller;) {
    const char c = trimmed[i];
    if (c == '-' || c == ' ' || c == '.' || c == '/' || c == '0' || c == '_') {
      ++i;
    } else if (trimmed.compare(i, 3, "\xE2\x80\x93") == 0 || trimmed.compare(i, 3, "\xE2\x80\x94") == 0) {
      // En and em dashes take three UTF-8 bytes each, so the scan steps over the whole character.
      i += 3;
    } else {
      onlyFiller = false;
    }
  }
  if (onlyFiller) return std::nullopt;
  // isZeroLensText matches "mm" and "f" in lower case only, hence the lowercase copy.
  if (isZeroLensText(lower)) return std::nullopt;
  return trimmed;
}

bool isZeroLensText(std::string_view text) {
  namespace d = exposure_texts_detail;
  size_t i = 0;
  if (!d::skipZeroNumber(text, i)) return false;
  d::skipSpace(text, i);
  if (text.substr(i, 2) != "mm") return false;
  i += 2;
  if (i == text.size()) return true;
  d::skipSpace(text, i);
  if (i >= text.size() || text[i] != 'f') return false;
  ++i;
  d::skipSpace(text, i);
  if (i < text.size() && text[i] == '/') ++i;
  d::skipSpace(text, i);
  if (!d::skipZeroNumber(text, i)) return false;
  // Text after the zero aperture makes it a name again: "0mm f/0" is a placeholder, "0mm f/0 x" is
  // not.
  return i == text.size();
}

} // namespace pm::model
