// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's plain-text scanning of XML (update feeds and bundle manifests), not an XML parser.
#include "win/updater/xml_scan.h"

#include <algorithm>
#include <cstdlib>

namespace vxupdate {

namespace {

bool xmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The furthest an entity's ";" may be from its "&" in a feed: names of 0 to 7 characters.
constexpr size_t kEntityReach = 8;

// The value of a numeric reference's digits in base (an optional sign first), read up to the
// first character that is not a digit of the base, as strtol reads.
long xmlNumericValue(std::string_view digits, int base) {
  const std::string text(digits);
  return std::strtol(text.c_str(), nullptr, base);
}

} // namespace

std::string xml_entities(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char character;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t end = text.substr(0, std::min(text.size(), i + 1 + kEntityReach)).find(';', i + 1);
    if (end == std::string_view::npos) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    const std::string_view whole = text.substr(i, end - i + 1);
    bool named = false;
    for (const auto& entity : kEntities) {
      if (name == entity.name) {
        out.push_back(entity.character);
        named = true;
        break;
      }
    }
    if (!named) {
      long code = 0;
      bool numeric = false;
      if (name.size() >= 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X')) {
        code = xmlNumericValue(name.substr(2), 16);
        numeric = true;
      } else if (!name.empty() && name[0] == '#') {
        code = xmlNumericValue(name.substr(1), 10);
        numeric = true;
      }
      if (numeric && code >= 1 && code <= 127)
        out.push_back(char(code));
      else
        out.append(whole);
    }
    i = end + 1;
  }
  return out;
}

std::string text_trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && xmlSpace(text[begin])) ++begin;
  while (end > begin && xmlSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string xml_text(std::string_view body, std::string_view name) {
  const std::string open = "<" + std::string(name);
  size_t at = 0;
  size_t match = std::string_view::npos;
  while ((at = body.find(open, at)) != std::string_view::npos) {
    const size_t next = at + open.size();
    if (next < body.size() && (body[next] == '>' || xmlSpace(body[next]))) {
      match = at;
      break;
    }
    at = next;
  }
  if (match == std::string_view::npos) return {};
  const size_t close = body.find('>', match + open.size());
  if (close == std::string_view::npos) return {};
  if (body[close - 1] == '/') return {};
  const std::string closing = "</" + std::string(name) + ">";
  const size_t end = body.find(closing, close + 1);
  if (end == std::string_view::npos) return {};
  const std::string_view inner = body.substr(close + 1, end - close - 1);
  static constexpr std::string_view kCdata = "<![CDATA[";
  if (const size_t cdata = inner.find(kCdata); cdata != std::string_view::npos) {
    const size_t from = cdata + kCdata.size();
    const size_t to = inner.find("]]>", from);
    return text_trim(inner.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
  }
  return xml_entities(text_trim(inner));
}

std::string xml_attr(std::string_view tag, std::string_view name) {
  if (name.empty()) return {};
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    const size_t after = at + name.size();
    if (at == 0 || xmlSpace(tag[at - 1])) {
      size_t p = after;
      while (p < tag.size() && xmlSpace(tag[p])) ++p;
      if (p < tag.size() && tag[p] == '=') {
        ++p;
        while (p < tag.size() && xmlSpace(tag[p])) ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return {};
        const size_t end = tag.find(tag[p], p + 1);
        if (end == std::string_view::npos) return {};
        return xml_entities(tag.substr(p + 1, end - p - 1));
      }
    }
    at = after;
  }
  return {};
}

std::string xml_unescape(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char character;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const size_t end = text.find(';', i + 1);
      if (end != std::string_view::npos) {
        const std::string_view name = text.substr(i + 1, end - i - 1);
        bool known = false;
        for (const auto& entity : kEntities) {
          if (name == entity.name) {
            out.push_back(entity.character);
            i = end;
            known = true;
            break;
          }
        }
        if (known) continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

} // namespace vxupdate
