// SPDX-License-Identifier: GPL-3.0-or-later
// The length caps of path, name and query arguments, checked before a call reaches its tool.
#include "mcp/argument_caps.h"

#include <array>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;
using Kind = JsonValue::Kind;

// Names are matched exactly, and a list is listed under its own plural because its elements are
// checked under the list's name, not a name of their own.
constexpr std::array<std::string_view, 12> kPathNames = {
    "path", "paths", "folder", "folders", "destination", "from", "to", "root", "uri", "file", "files", "photo"};
constexpr std::array<std::string_view, 16> kNameNames = {
    "name",  "names", "undo_name", "title", "label", "subfolder", "suffix", "preset",
    "tag",   "tags",  "keyword",   "keywords", "id", "key",       "group",  "collection"};
constexpr std::array<std::string_view, 5> kQueryNames = {"text", "query", "pattern", "filter", "search"};

template <size_t N> bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// The schema's maxLength of a property (or of the items of a list property), 0 when none.
size_t declaredCap(const JsonValue* properties, std::string_view name) {
  // A missing schema, or a property it does not name, gives 0, and the caller then falls back to
  // the cap by name.
  const JsonValue* p = properties ? properties->find(name) : nullptr;
  if (!p) return 0;
  const JsonValue* items = p->find("items");
  // The property's own maxLength wins over that of its items: a list whose items declare 200 gives
  // 200 for each element.
  for (const JsonValue* v : {p, items}) {
    const JsonValue* m = v ? v->find("maxLength") : nullptr;
    if (m && m->kind == Kind::Number && m->number >= 0) return size_t(m->number);
  }
  return 0;
}

// The first text over its cap below value (reached under name), as "where: N bytes, at most M".
std::string overCap(const JsonValue& value, std::string_view name, const std::string& where, size_t cap,
                    const JsonValue* properties) {
  switch (value.kind) {
  case Kind::String:
    // The size counts bytes, not characters, so a two-byte UTF-8 letter counts twice. A text
    // exactly at the cap passes, and cap 0 means no limit.
    if (cap > 0 && value.string.size() > cap)
      return where + " has " + std::to_string(value.string.size()) + " bytes, at most " + std::to_string(cap);
    return {};
  case Kind::Array:
    // Elements inherit the list's cap, and the index joins the place: a third path of 5000 bytes
    // gives "paths[2] has 5000 bytes, at most 4096".
    for (size_t i = 0; i < value.elements.size(); ++i) {
      std::string found =
          overCap(value.elements[i], name, where + "[" + std::to_string(i) + "]", cap, nullptr);
      if (!found.empty()) return found;
    }
    return {};
  case Kind::Object:
    for (const vxjson::JsonMember& m : value.members) {
      // The schema comes first, so a declared maxLength can raise the limit as well as lower it.
      // Objects further down get no schema and go by member names alone.
      size_t memberCap = declaredCap(properties, m.key);
      if (memberCap == 0) memberCap = textArgumentCap(m.key);
      std::string found = overCap(m.value, m.key, where.empty() ? m.key : where + "." + m.key, memberCap, nullptr);
      if (!found.empty()) return found;
    }
    return {};
  default:
    return {};
  }
}

} // namespace

size_t textArgumentCap(std::string_view name) {
  if (among(kPathNames, name)) return kMaxPathArgumentBytes;
  if (among(kNameNames, name)) return kMaxNameArgumentBytes;
  if (among(kQueryNames, name)) return kMaxQueryArgumentBytes;
  return 0;
}

std::string textArgumentRefusal(std::string_view tool, const JsonValue& arguments, const JsonValue* schema) {
  // The walk starts with cap 0 and an empty place, so limits begin at the members. It stops at the
  // first text over its cap, so a refusal names just one argument.
  const std::string found = overCap(arguments, {}, {}, 0, schema ? schema->find("properties") : nullptr);
  if (found.empty()) return {};
  return std::string(tool) + " refused (nothing done): " + found + ".";
}

} // namespace pm::mcp
