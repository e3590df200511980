// SPDX-License-Identifier: GPL-3.0-or-later
// The crash path's formatting helpers.
#include "win/feedback/crash_text.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace pm::feedback::crashtext {

// Formats text and numbers into a Line's fixed buffer, writes bytes out through a raw system call
// and turns seconds into a calendar date, without allocating. The appending methods return the
// Line, so calls chain, and they stop at 1023 bytes to leave the last one for the terminator that
// data() sets. A null text is shown as (null) here.
Line& Line::text(const char* s) {
  if (!s) s = "(null)";
  while (*s && used_ < sizeof buffer_ - 1) buffer_[used_++] = *s++;
  return *this;
}

Line& Line::text(const char* s, size_t n) {
  for (size_t i = 0; i < n && used_ < sizeof buffer_ - 1; ++i) buffer_[used_++] = s[i];
  return *this;
}

// Digits come out lowest first and are copied back in reverse; the do-while gives 0 its one digit.
// dec(7, 2) makes 07.
Line& Line::dec(uint64_t value, int width, char pad) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width && used_ < sizeof buffer_ - 1; ++i) buffer_[used_++] = pad;
  while (n > 0 && used_ < sizeof buffer_ - 1) buffer_[used_++] = digits[--n];
  return *this;
}

Line& Line::sdec(int64_t value) {
  if (value < 0) {
    text("-");
    // Negating as unsigned also handles the smallest int64_t, whose magnitude does not fit the
    // signed type.
    return dec(uint64_t(0) - uint64_t(value));
  }
  return dec(uint64_t(value));
}

Line& Line::hex(uint64_t value, int width, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[20];
  int n = 0;
  do {
    digits[n++] = set[value & 15];
    value >>= 4;
  } while (value);
  for (int i = n; i < width && used_ < sizeof buffer_ - 1; ++i) buffer_[used_++] = '0';
  while (n > 0 && used_ < sizeof buffer_ - 1) buffer_[used_++] = digits[--n];
  return *this;
}

Line& Line::left(const char* s, int width) {
  const size_t before = used_;
  text(s);
  while (used_ - before < size_t(width) && used_ < sizeof buffer_ - 1) buffer_[used_++] = ' ';
  return *this;
}

bool writeAll(int fd, const char* data, size_t size) {
  if (fd < 0) return true;
  while (size > 0) {
    // The system call itself: a sanitizer's write wrapper would check the bytes (a stack copy
    // holds its poisoned guard zones).
    const ssize_t n = ::syscall(SYS_write, fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, or the loop might never end.
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

CivilTime civilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 borrow a day: -1 becomes day -1 with 86399
  // seconds, the last second of 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to the proleptic Gregorian date (the era-based conversion).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // The year is counted from March here, so January and February belong to the next calendar year.
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilTime{int(y), int(m), int(d), int(rest / 3600), int(rest % 3600 / 60), int(rest % 60)};
}

size_t copyText(char* out, size_t capacity, const char* s) {
  size_t n = 0;
  if (capacity == 0) return 0;
  while (s && s[n] && n + 1 < capacity) {
    out[n] = s[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

} // namespace pm::feedback::crashtext
