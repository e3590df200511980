// SPDX-License-Identifier: GPL-3.0-or-later
// Small shared helpers of the bridge library: path checks, 64-byte text fields, byte buffers.
#include "fennic_ffi/internal.h"

#include "fennic_ffi/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fennic {

// Largest data length a byte buffer may carry (its 8-byte prefix must still fit).
constexpr uint64_t kMaxBufferBytes = (uint64_t(1) << 63) - 16;

unsigned workerThreadCount() {
  return availableProcessors();
}

// Decodes each character to its code point, because the range checks need the value as well as the
// byte pattern. Empty text is valid.
bool validUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    // The lead byte gives the length and the top bits of the code point; each continuation byte
    // adds six more. E2 82 AC starts as 2, becomes 0x82, then 0x20AC. C0, C1 and F5 upwards can
    // start no valid character and are refused here.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A character cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Null is refused first, since building a string_view from it is undefined.
bool validPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  return validUtf8(path);
}

// Keeps at most 63 bytes, so the zero fill leaves a terminator. If a three-byte character starts
// at byte 62, the cut at 63 falls inside it and only 62 bytes are copied.
void copyText64(char (&field)[64], std::string_view text) {
  std::memset(field, 0, sizeof field);
  size_t n = std::min<size_t>(text.size(), 63);
  // When the cut falls inside a character, move back to that character's first byte.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, text.data(), n);
}

// The length sits in the 8 bytes before the returned pointer, so the buffer must go back through
// releaseBytes and not straight to free. Null means zero length, too large a length or no memory.
uint8_t* allocateBytes(const uint8_t* data, uint64_t n) {
  if (n == 0 || n > kMaxBufferBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 8));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &n, 8);
  std::memcpy(block + 8, data, static_cast<size_t>(n));
  return block + 8;
}

void releaseBytes(uint8_t* data) {
  if (data == nullptr) return;
  uint8_t* block = data - 8;
  uint64_t n = 0;
  std::memcpy(&n, block, 8);
  if (n > kMaxBufferBytes) return; // not a block of ours: leaking beats freeing a wild pointer
  std::free(block);
}

// The levels repeat over the image as a black_rows by black_cols tile. In a 2x2 tile, y = 3 and x
// = 4 give row 1, column 0, index 2. An index past the list falls back to the first level, so a
// single entry serves the whole image.
float blackAt(const RawImage& raw, uint32_t y, uint32_t x) {
  if (raw.black_levels.empty()) return 0.0f;
  const uint32_t rows = std::max<uint32_t>(raw.black_rows, 1);
  const uint32_t cols = std::max<uint32_t>(raw.black_cols, 1);
  const size_t i = size_t(y % rows) * cols + (x % cols);
  const URational& r = i < raw.black_levels.size() ? raw.black_levels[i] : raw.black_levels[0];
  return static_cast<float>(r.value());
}

float ShotFacts::iso() const {
  if (iso_ratings) return float(*iso_ratings);
  if (iso_speed) return float(*iso_speed);
  if (recommended_exposure_index) return float(*recommended_exposure_index);
  return 0.0f;
}

float ShotFacts::exposureTime() const {
  return exposure_time && exposure_time->den != 0 ? float(exposure_time->value()) : 0.0f;
}

// Without a usable f-number, the APEX aperture value A is converted as 2^(A/2): A = 4 gives f/4, A
// = 5 about f/5.66. Zero means unknown.
float ShotFacts::fNumber() const {
  if (f_number && f_number->den != 0 && f_number->num != 0) return float(f_number->value());
  if (aperture_value && aperture_value->den != 0) {
    const double a = aperture_value->value();
    if (a > 0) return float(std::pow(2.0, a / 2.0));
  }
  return 0.0f;
}

float ShotFacts::focalLength() const {
  return focal_length && focal_length->den != 0 ? float(focal_length->value()) : 0.0f;
}

} // namespace fennic
