// SPDX-License-Identifier: GPL-3.0-or-later
// XMP date texts to seconds since 1970: zoned ISO 8601 date-times and the local-time forms.
#include "xmp/sidecar_parser.h"

#include "foundation/text.h"
#include "foundation/time.h"

#include <cmath>
#include <ctime>

namespace pm::xmp {

namespace {

struct DateFields {
  long long year = 0;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double fraction = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Matches pattern against the start of text. Y takes 1 to 6 digits; M, D, h, m, s 1 or 2; F one
// or more (a decimal fraction of a second); other pattern bytes must be equal. Returns the
// number of bytes consumed, or npos.
size_t matchPattern(std::string_view pattern, std::string_view text, DateFields& f) {
  size_t i = 0;
  for (char p : pattern) {
    auto digits = [&](size_t maxCount, long long& value) {
      size_t n = 0;
      value = 0;
      while (i < text.size() && isDigit(text[i]) && n < maxCount) value = value * 10 + (text[i++] - '0'), ++n;
      return n > 0;
    };
    long long v;
    switch (p) {
    case 'Y':
      if (!digits(6, v)) return std::string_view::npos;
      f.year = v;
      break;
    case 'M':
    case 'D':
    case 'h':
    case 'm':
    case 's':
      if (!digits(2, v)) return std::string_view::npos;
      (p == 'M'   ? f.month
       : p == 'D' ? f.day
       : p == 'h' ? f.hour
       : p == 'm' ? f.minute
                  : f.second) = static_cast<int>(v);
      break;
    case 'F': {
      size_t start = i;
      double scale = 0.1;
      f.fraction = 0;
      while (i < text.size() && isDigit(text[i])) f.fraction += (text[i++] - '0') * scale, scale /= 10;
      if (i == start) return std::string_view::npos;
      break;
    }
    default:
      if (i >= text.size() || text[i] != p) return std::string_view::npos;
      ++i;
    }
  }
  return i;
}

bool fieldsInRange(const DateFields& f) {
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour <= 23 && f.minute <= 59 &&
         f.second <= 59;
}

std::tm toTm(const DateFields& f) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(f.year - 1900);
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  return tm;
}

} // namespace

std::optional<double> parseXMPDate(std::string_view input, bool withColonForms) {
  std::string text = pm::text::trimWhitespace(input);
  if (text.empty()) return std::nullopt;
  if (text.size() > 19 && text[10] == 'T' &&
      (text.back() == 'Z' || text.back() == 'z' || text.find_first_of("+-", 19) != std::string::npos)) {
    if (auto zoned = pm::time::parseIso(text)) return zoned;
  }
  static constexpr std::string_view kLocalForms[] = {"Y-M-DTh:m:s.F", "Y-M-DTh:m:s", "Y-M-DTh:m",
                                                     "Y-M-D",         "Y:M:D h:m:s", "Y:M:D"};
  const size_t formCount = withColonForms ? 6 : 4;
  for (size_t k = 0; k < formCount; ++k) {
    DateFields f;
    if (matchPattern(kLocalForms[k], text, f) != text.size()) continue;
    if (!fieldsInRange(f)) return std::nullopt;
    std::tm tm = toTm(f);
    std::tm check = tm;
    time_t t = std::mktime(&tm); // local time; daylight saving decided by the system
    if (t == static_cast<time_t>(-1) || tm.tm_mday != check.tm_mday || tm.tm_mon != check.tm_mon)
      return std::nullopt;
    return static_cast<double>(t) + f.fraction;
  }
  return std::nullopt;
}

} // namespace pm::xmp
