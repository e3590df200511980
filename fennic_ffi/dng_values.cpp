// SPDX-License-Identifier: GPL-3.0-or-later
// Value conversions for DNG tags: rationals from reals, UTF-8 checking and repair.
#include "fennic_ffi/dng_values.h"

#include <cmath>
#include <cstring>

namespace fennic {

int64_t roundClamp(double x, int64_t lo, int64_t hi) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x); // halves away from zero
  if (r <= double(lo)) return lo;
  if (r >= double(hi)) return hi;
  return int64_t(r);
}

// Takes the largest denominator whose numerator still fits 32 bits: 0.004 becomes 4000/1000000,
// while 5000 becomes 500000000/100000. Zero, negative and non-finite input gives 0/1000000; values
// above 4294967295 saturate over 1.
std::pair<uint32_t, uint32_t> rational_from_real(double x) {
  if (!(x > 0) || !std::isfinite(x)) x = 0;
  constexpr uint32_t kDenominators[] = {1000000, 100000, 10000, 1000, 100, 10};
  uint32_t den = 1;
  for (uint32_t d : kDenominators) {
    if (x * double(d) <= 4294967295.0) {
      den = d;
      break;
    }
  }
  return {uint32_t(roundClamp(x * double(den), 0, 4294967295LL)), den};
}

namespace {

// Length of the valid UTF-8 sequence starting at p (1-4), or 0 when it is not valid.
size_t utf8SequenceLength(const uint8_t* p, size_t left) {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // Rejects overlong forms such as E0 80 80 and values past U+10FFFF such as F4 90 80 80.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

} // namespace

std::string text_from_c(const char* p) {
  if (p == nullptr) return {};
  const auto* data = reinterpret_cast<const uint8_t*>(p);
  const size_t size = std::strlen(p);
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const size_t n = utf8SequenceLength(data + i, size - i);
    if (n == 0) {
      // Replaces a single bad byte with U+FFFD and resumes at the next one, so valid text after it
      // survives.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(p + i, n);
      i += n;
    }
  }
  return out;
}

} // namespace fennic
