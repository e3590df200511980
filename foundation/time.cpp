// SPDX-License-Identifier: GPL-3.0-or-later
// Wall-clock time as seconds since 1970-01-01T00:00:00Z and its ISO 8601 texts.
#include "foundation/time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace pm::time {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPerEra = 146097;      // days in 400 Gregorian years
constexpr int64_t kEpochFromMarch0 = 719468; // days from 0000-03-01 to 1970-01-01

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (eras of 400 years from 0000-03-01).
CivilDate civilFromDays(int64_t z) {
  z += kEpochFromMarch0;
  const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const unsigned doe = unsigned(z - era * kDaysPerEra);                       // [0, 146096]
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100); // [0, 365]
  const unsigned mp = (5 * doy + 2) / 153;                      // [0, 11], March first
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {m <= 2 ? y + 1 : y, m, d};
}

// The inverse of civilFromDays; a day past the month's end simply counts on.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + int64_t(doe) - kEpochFromMarch0;
}

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string format(double t, bool withMillis) {
  if (!std::isfinite(t)) t = 0;
  // Keep the arithmetic inside int64 for absurd inputs; years stay far beyond any real use.
  constexpr double kLimit = 1e15;
  if (t > kLimit) t = kLimit;
  if (t < -kLimit) t = -kLimit;
  double whole = std::floor(t);
  int64_t s = int64_t(whole);
  int64_t ms = int64_t(std::llround((t - whole) * 1000.0)); // fraction is >= 0: half rounds up
  if (ms >= 1000) {
    ++s;
    ms = 0;
  }
  const int64_t days = floorDiv(s, kSecondsPerDay);
  const int64_t sod = s - days * kSecondsPerDay;
  const CivilDate c = civilFromDays(days);
  const int hh = int(sod / 3600), mm = int((sod / 60) % 60), ss = int(sod % 60);
  char buf[48];
  if (withMillis) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", (long long)c.year, c.month, c.day,
                  hh, mm, ss, int(ms));
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", (long long)c.year, c.month, c.day, hh,
                  mm, ss);
  }
  return buf;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads `count` digits at `pos`; false when any is not an ASCII digit.
bool digits(std::string_view s, size_t pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!isDigit(s[pos + i])) return false;
    value = value * 10 + (s[pos + i] - '0');
  }
  return true;
}

} // namespace

double now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Counted in 100 ns units first so the value matches the resolution of stored times.
  const int64_t ticks = int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  return double(ticks) / 10000000.0;
}

std::string isoString(double t) {
  return format(t, false);
}

std::string isoStringWithMillis(double t) {
  return format(t, true);
}

std::optional<double> parseIso(std::string_view s) {
  if (s.size() < 19) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  size_t pos = 19;
  double fraction = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    if (pos >= s.size() || !isDigit(s[pos])) return std::nullopt;
    double scale = 0.1;
    while (pos < s.size() && isDigit(s[pos])) {
      fraction += (s[pos] - '0') * scale;
      scale *= 0.1;
      ++pos;
    }
  }
  int offset = 0; // seconds east of UTC
  if (pos < s.size()) {
    const char z = s[pos];
    if (z == 'Z' || z == 'z') {
      ++pos;
    } else if (z == '+' || z == '-') {
      int oh, om;
      if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && s[pos] == ':') ++pos;
      if (!digits(s, pos, 2, om)) return std::nullopt;
      pos += 2;
      offset = (oh * 3600 + om * 60) * (z == '-' ? -1 : 1);
    } else {
      return std::nullopt;
    }
  }
  if (pos != s.size()) return std::nullopt;
  const int64_t days = daysFromCivil(year, unsigned(month), unsigned(day));
  const int64_t secs = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
  return double(secs) + fraction;
}

} // namespace pm::time
