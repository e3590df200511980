// SPDX-License-Identifier: GPL-3.0-or-later
// Checked number conversions shared by ns::Any, the formatter and the text utilities.
#include "foundation/compat/number_conversion.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ns::detail {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr uint64_t kTwoTo63Int = uint64_t{1} << 63;

bool isCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads white space, sign and digits; magnitude saturates at UINT64_MAX with overflow set.
struct Digits {
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

Digits scanDigits(std::string_view text) {
  Digits d;
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (d.overflow) continue;
    if (d.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      d.overflow = true;
      d.magnitude = std::numeric_limits<uint64_t>::max();
    } else {
      d.magnitude = d.magnitude * 10 + digit;
    }
  }
  return d;
}

locale_t cLocale() {
  // Created once and kept for the process: number texts never follow the user's locale.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

} // namespace

int64_t parseInt64(std::string_view text) {
  Digits d = scanDigits(text);
  if (d.negative) {
    if (d.overflow || d.magnitude > kTwoTo63Int) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(0 - d.magnitude); // two's complement wrap is defined in C++20
  }
  if (d.overflow || d.magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(d.magnitude);
}

uint64_t parseUInt64(std::string_view text) {
  Digits d = scanDigits(text);
  if (d.overflow) return std::numeric_limits<uint64_t>::max();
  return d.negative ? 0 - d.magnitude : d.magnitude;
}

double parseDouble(const std::string& text) {
  locale_t loc = cLocale();
  if (loc == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, loc);
}

int64_t doubleToInt64(double x) {
  if (!(x >= -kTwoTo63 && x < kTwoTo63)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

uint64_t doubleToUInt64(double x) {
  if (std::isnan(x)) return kTwoTo63Int;
  if (x < 0) return 0;
  if (x >= kTwoTo64) return kTwoTo63Int;
  return static_cast<uint64_t>(x);
}

uint64_t doubleToUInt64Wrapping(double x) {
  if (!(x >= -kTwoTo63 && x < kTwoTo64)) return kTwoTo63Int;
  if (x >= 0) return static_cast<uint64_t>(x);
  return static_cast<uint64_t>(static_cast<int64_t>(x));
}

int32_t roundToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  // Within the range, x - floor(x) is exact, so the tie test sees true halves only.
  double whole = std::floor(x);
  const double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<int32_t>(whole);
}

} // namespace ns::detail
