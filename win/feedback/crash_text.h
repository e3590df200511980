// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting for the crash path: a fixed buffer filled with texts and numbers, written to up to
// two descriptors. No heap, no locale, no stdio: safe inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm::feedback::crashtext {

// One line of at most 1023 bytes; what does not fit is cut.
class Line {
public:
  Line& text(const char* s);
  Line& text(const char* s, size_t n);
  // Decimal, padded on the left with `pad` to at least width characters.
  Line& dec(uint64_t value, int width = 0, char pad = '0');
  // Signed decimal.
  Line& sdec(int64_t value);
  // Hexadecimal without prefix, upper or lower case, zero-padded to at least width digits.
  Line& hex(uint64_t value, int width = 0, bool upper = true);
  // The text padded on the right with blanks to at least width characters.
  Line& left(const char* s, int width);
  // Terminated by a zero byte.
  const char* data() const {
    buffer_[used_] = '\0';
    return buffer_;
  }
  size_t size() const { return used_; }
  void clear() { used_ = 0; }

private:
  mutable char buffer_[1024];
  size_t used_ = 0;
};

// Writes all bytes to fd (retrying short writes and interruptions); false on failure. A negative
// fd is skipped and counts as success.
bool writeAll(int fd, const char* data, size_t size);

// The civil date and time of a count of seconds since 1970 (already shifted to local time).
struct CivilTime {
  int year, month, day, hour, minute, second;
};
CivilTime civilFromSeconds(int64_t seconds);

// Copies s into out (capacity bytes, always terminated); the length copied.
size_t copyText(char* out, size_t capacity, const char* s);

} // namespace pm::feedback::crashtext
