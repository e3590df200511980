// SPDX-License-Identifier: GPL-3.0-or-later
// The XML entity and character-reference decoder shared by the tokenizer and every text reader.
#include "xmp/entities.h"

#include <algorithm>

namespace pm::xmp {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Value of a numeric reference body after '#' ("x41" or "65"); 0 means invalid.
char32_t numericReference(std::string_view body) {
  bool hex = !body.empty() && body[0] == 'x';
  if (hex) body.remove_prefix(1);
  if (body.empty()) return 0;
  char32_t value = 0;
  for (char c : body) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > kMaxCodePoint) return 0; // checked per digit, so no overflow
  }
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return value;
}

} // namespace

void appendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool decodeEntities(std::string_view raw, DecodeMode mode, std::string& out) {
  const bool attribute = mode == DecodeMode::attribute;
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\r') {
      out.push_back(attribute ? ' ' : '\n');
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '&') {
      out.push_back(attribute && (c == '\t' || c == '\n') ? ' ' : c);
      ++i;
      continue;
    }
    // The ';' must come within kMaxEntityNameLength + 1 bytes of the '&'.
    size_t limit = std::min(raw.size(), i + 2 + kMaxEntityNameLength);
    size_t semi = std::string_view::npos;
    for (size_t j = i + 1; j < limit; ++j) {
      if (raw[j] == ';') {
        semi = j;
        break;
      }
    }
    if (semi == std::string_view::npos) return false;
    std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (name.size() < 2) return false;
    if (name == "lt")
      out.push_back('<');
    else if (name == "gt")
      out.push_back('>');
    else if (name == "amp")
      out.push_back('&');
    else if (name == "quot")
      out.push_back('"');
    else if (name == "apos")
      out.push_back('\'');
    else if (name[0] == '#') {
      char32_t cp = numericReference(name.substr(1));
      if (cp == 0) return false;
      appendUtf8(cp, out);
    } else {
      return false;
    }
    i = semi + 1;
  }
  return true;
}

std::optional<std::string> decodeEntities(std::string_view raw, DecodeMode mode) {
  std::string out;
  out.reserve(raw.size());
  if (!decodeEntities(raw, mode, out)) return std::nullopt;
  return out;
}

std::string decodeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // A reference name is at most kMaxEntityNameLength bytes; the shared decoder judges it.
    const size_t limit = std::min(text.size(), amp + 2 + kMaxEntityNameLength);
    const size_t semi = text.substr(0, limit).find(';', amp + 1);
    if (semi != std::string_view::npos) {
      const size_t before = out.size();
      if (decodeEntities(text.substr(amp, semi + 1 - amp), DecodeMode::text, out)) {
        i = semi + 1;
        continue;
      }
      out.resize(before);
    }
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

} // namespace pm::xmp
