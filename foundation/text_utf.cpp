// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8/UTF-16 conversion, UTF-8 validation and white-space trimming (no ICU needed).
#include "foundation/text.h"

namespace pm::text {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Appends one code point (already known to be a scalar value) as UTF-8.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool isWhite(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

} // namespace

std::u16string utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(char16_t(b));
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    char32_t smallest;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, smallest = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, smallest = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, smallest = 0x10000;
    } else {
      out.push_back(kReplacement); // stray continuation byte or F8..FF
      ++i;
      continue;
    }
    if (i + len > n) {
      out.push_back(kReplacement); // cut short by the end of the input
      ++i;
      continue;
    }
    bool broken = false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (broken) {
      out.push_back(kReplacement); // resume at the byte that broke the sequence
      ++i;
      continue;
    }
    i += len;
    if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      out.push_back(kReplacement);
    } else if (cp >= 0x10000) {
      out.push_back(char16_t(0xD7C0 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string wideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  const size_t n = wide.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = wide[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00));
        ++i;
      } else {
        appendUtf8(out, kReplacement);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    char32_t smallest;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, smallest = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, smallest = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

std::string trimWhitespace(std::string_view utf8) {
  // Trimmed on the UTF-8 bytes so that the inner text stays byte-exact even when it is not
  // valid UTF-8 (file names are arbitrary bytes); a broken byte is never white space.
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t first = n; // start of the first non-white code point
  size_t last = 0;  // end of the last non-white code point
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    size_t len = 1;
    char32_t cp = 0xFFFD;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      len = 2, cp = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      len = 3, cp = (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800)) cp = 0xFFFD; // overlong: not white
    // Longer sequences hold no white space: they are skipped one byte at a time, which is
    // harmless since their continuation bytes are not white space either.
    if (!isWhite(cp)) {
      if (first == n) first = i;
      last = i + len;
    }
    i += len;
  }
  if (first == n) return {};
  return std::string(utf8.substr(first, last - first));
}

} // namespace pm::text
