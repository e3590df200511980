// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8/UTF-16 conversion, UTF-8 validation and white-space trimming (no ICU needed).
#include "foundation/text.h"

#include <algorithm>
#include <utility>

namespace pm::text {

namespace {

// Converts text between UTF-8, UTF-16 and Latin-1, checks and repairs UTF-8, and trims, splits and
// escapes byte strings. Three loops (to UTF-16, validation, trimming) step by the length decodeAt
// returns, which is never 0, so they always advance; appendUtf8 is the encoder behind the way back
// from UTF-16. validUtf8 decodes on its own and groups broken bytes differently: a cut E2 82
// becomes one U+FFFD there but two in utf8ToWide. No function keeps state between calls.
constexpr char16_t kReplacement = 0xFFFD;

// One decoded UTF-8 sequence. `valid` is false for a broken sequence (a stray or F8..FF
// byte, a sequence cut short or interrupted: length 1) and for a complete but ill-formed
// one (overlong, surrogate or above U+10FFFF: length of the whole sequence).
struct Decoded {
  char32_t cp;
  size_t length;
  bool valid;
};

// Needs i < n, since s[i] is read unchecked. The lead byte gives the length and the top bits, and
// each continuation byte shifts in six more: E2 82 AC goes 0x2, 0x82, 0x20AC.
Decoded decodeAt(const unsigned char* s, size_t n, size_t i) {
  const unsigned char b = s[i];
  if (b < 0x80) return {b, 1, true};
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
    return {kReplacement, 1, false};
  }
  if (i + len > n) return {kReplacement, 1, false};
  for (size_t k = 1; k < len; ++k) {
    // Length 1 makes the caller decode the interrupting byte afresh, so C3 41 gives U+FFFD and
    // then "A" instead of swallowing the letter.
    if ((s[i + k] & 0xC0) != 0x80) return {kReplacement, 1, false};
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // The bit patterns alone let overlong forms through: C0 80 decodes to 0, below the 0x80 a
  // two-byte form must reach.
  if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {kReplacement, len, false};
  return {cp, len, true};
}

bool isWhite(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

} // namespace

void appendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so the output gains well-formed bytes
  // for any cp.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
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

std::u16string utf8ToWide(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    const Decoded d = decodeAt(s, utf8.size(), i);
    i += d.length;
    if (d.cp >= 0x10000) {
      // 0xD7C0 is 0xD800 less 0x10000 >> 10, which folds the subtraction of 0x10000 into the
      // constant. U+1F600 gives D83D here and DE00 for the low half.
      out.push_back(char16_t(0xD7C0 + (d.cp >> 10)));
      out.push_back(char16_t(0xDC00 | (d.cp & 0x3FF)));
    } else {
      out.push_back(char16_t(d.cp));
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
        // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00));
        // The low half is used up; without this step it would be read again as a lone surrogate
        // and add a U+FFFD.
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
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decodeAt(s, bytes.size(), i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[cut] is the first byte dropped, and it exists because the text is longer than maxBytes.
  // While it is a continuation byte the cut would split a sequence, so it moves back: 61 C3 A9
  // with maxBytes 2 keeps only 61. The result views the caller's bytes.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Latin-1 values equal their code points, so two bytes always suffice: E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

namespace {
// Where the text without its leading and trailing white space starts and how long it is.
std::pair<size_t, size_t> trimmedBounds(std::string_view utf8) {
  // Trimmed on the UTF-8 bytes so that the inner text stays byte-exact even when it is not
  // valid UTF-8 (file names are arbitrary bytes); an ill-formed sequence is never white space.
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  // n doubles as "none found yet", as no code point starts there.
  size_t first = n; // start of the first non-white code point
  size_t last = 0;  // end of the last non-white code point
  for (size_t i = 0; i < n;) {
    const Decoded d = decodeAt(s, n, i);
    if (!(d.valid && isWhite(d.cp))) {
      if (first == n) first = i;
      last = i + d.length;
    }
    i += d.length;
  }
  if (first == n) return {0, 0};
  return {first, last - first};
}
} // namespace

std::string trimWhitespace(std::string_view utf8) {
  const auto [first, length] = trimmedBounds(utf8);
  return std::string(utf8.substr(first, length));
}

void trimWhitespaceInPlace(std::string& utf8) {
  const auto [first, length] = trimmedBounds(utf8);
  // The tail goes first because both offsets refer to the untrimmed string; erasing the front
  // would shift them.
  utf8.erase(first + length);
  utf8.erase(0, first);
}

std::string trimSpaces(std::string_view utf8) {
  // Narrower than trimWhitespace: only these four ASCII characters go, so a no-break space or
  // vertical tab stays.
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = utf8.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(utf8.substr(first, utf8.find_last_not_of(kBlanks) - first + 1));
}

std::string tagFromPosixLocale(std::string_view value) {
  value = value.substr(0, value.find('@'));
  value = value.substr(0, value.find('.'));
  // Compared after the modifier and charset are cut, so "C.UTF-8" gives "en" too, while
  // "de_DE.UTF-8@euro" ends as "de-DE". An empty value stays empty.
  if (value == "C" || value == "POSIX") return "en";
  std::string tag(value);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) break;
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The rest after the last separator is a piece even when empty, so n separators give n + 1
  // pieces: "a,,b" gives "a", "", "b", and empty text gives one empty piece.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string validUtf8(std::string_view s) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    // C0, C1 and F5 to FF match no range, leave len at 0 and are replaced one byte at a time.
    if (c >= 0xC2 && c <= 0xDF)
      len = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, cp = c & 0x07, min = 0x10000;
    bool ok = len != 0 && i + len <= s.size();
    size_t consumed = 1;
    if (len != 0) {
      // Take continuation bytes as far as they go, so a cut sequence becomes one replacement.
      for (size_t k = 1; k < len && i + k < s.size(); ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
        // Counts the lead and the continuation bytes that followed it, even when ok is already
        // false, so E2 82 41 becomes one U+FFFD and then "A".
        consumed = k + 1;
      }
      if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      i += consumed;
    }
  }
  return out;
}

std::string escapedBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // The backslash is escaped as well, as \x5C, so a backslash in the output always begins an
    // escape.
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

} // namespace pm::text
