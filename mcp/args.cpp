// SPDX-License-Identifier: GPL-3.0-or-later
// Argument coercion and photo path resolution for tool calls.
#include "mcp/args.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/folders.h"
#include "foundation/text.h"

#include "foundation/path.h"
#include "mcp/confinement.h"
#include "mcp/registry.h"
#include "mcp/tool_result.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::mcp {

namespace {

using Kind = vxjson::JsonValue::Kind;

// Integers are taken from doubles only below this magnitude, so the conversion is defined.
constexpr double kIntegerLimit = 9e18;
// How many names a selection note shows before "and N more".
constexpr size_t kSelectionNoteNames = 6;

// Guards the stored SelectionSource. It is held only while callbacks are copied or replaced, never
// while one runs, so a callback that comes back into this file cannot deadlock.
std::mutex& selectionLock() {
  static std::mutex m;
  return m;
}
SelectionSource& selectionSource() {
  static SelectionSource s;
  return s;
}

// The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. NaN, infinities and
// magnitudes from 9e18 up give nothing, because casting a double outside int64_t's range is
// undefined.
std::optional<int64_t> integerOf(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= kIntegerLimit) return std::nullopt;
  return static_cast<int64_t>(x);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// Anything but an object, such as a list or null, becomes an empty object. The getters then give
// their fallbacks, and code that walks json().members needs no check of its own.
Args::Args(vxjson::JsonValue value) : value_(std::move(value)) {
  if (value_.kind != Kind::Object) value_ = vxjson::JsonValue::object();
}

const vxjson::JsonValue* Args::find(std::string_view key) const {
  return value_.find(key);
}

// An explicit null counts as not given. The typed getters agree: null lands in their default
// branch and yields the fallback.
bool Args::has(std::string_view key) const {
  const vxjson::JsonValue* v = find(key);
  return v && v->kind != Kind::Null;
}

const vxjson::JsonValue* Args::getObject(std::string_view key) const {
  const vxjson::JsonValue* v = find(key);
  return v && v->kind == Kind::Object ? v : nullptr;
}

// Accepts the loose forms clients send: a non-zero number is true, and so are the words below in
// any ASCII case. A string outside both lists, such as "2", gives the fallback, not false.
bool Args::getBool(std::string_view key, bool fallback) const {
  const vxjson::JsonValue* v = find(key);
  if (!v) return fallback;
  switch (v->kind) {
  case Kind::Bool:
    return v->boolean;
  case Kind::Number:
    return v->number != 0 || std::isnan(v->number);
  case Kind::String: {
    const std::string s = pm::text::asciiLowercase(v->string);
    if (s == "true" || s == "yes" || s == "on" || s == "1") return true;
    if (s == "false" || s == "no" || s == "off" || s == "0") return false;
    return fallback;
  }
  default:
    return fallback;
  }
}

// Fractions are cut off, so "12.7" gives 12. A value out of range, such as 1e19, gives the
// fallback and is not clamped. integerArgumentRefusal is what reports a fraction, so it has to
// look at the arguments before a tool reads them here.
int64_t Args::getInt(std::string_view key, int64_t fallback) const {
  const vxjson::JsonValue* v = find(key);
  if (!v) return fallback;
  double x = 0;
  switch (v->kind) {
  case Kind::Bool:
    return v->boolean ? 1 : 0;
  case Kind::Number:
    x = v->number;
    break;
  case Kind::String:
    if (!parseNumber(v->string, &x)) return fallback;
    break;
  default:
    return fallback;
  }
  return integerOf(x).value_or(fallback);
}

double Args::getNumber(std::string_view key, double fallback) const {
  const vxjson::JsonValue* v = find(key);
  if (!v) return fallback;
  double x = 0;
  switch (v->kind) {
  case Kind::Bool:
    return v->boolean ? 1 : 0;
  case Kind::Number:
    return v->number;
  case Kind::String:
    return parseNumber(v->string, &x) ? x : fallback;
  default:
    return fallback;
  }
}

std::string Args::getString(std::string_view key, std::string_view fallback) const {
  const vxjson::JsonValue* v = find(key);
  if (!v) return std::string(fallback);
  switch (v->kind) {
  case Kind::Bool:
    return v->boolean ? "true" : "false";
  case Kind::Number:
    return vxjson::formatNumber(v->number);
  case Kind::String:
    return v->string;
  default:
    return std::string(fallback);
  }
}

// A single string stands for a list of one, so a caller may pass a path where a list is expected.
// An empty single string gives an empty list, but empty strings inside an array are kept. Elements
// that are neither strings nor numbers are dropped.
std::vector<std::string> Args::getStringList(std::string_view key) const {
  std::vector<std::string> out;
  const vxjson::JsonValue* v = find(key);
  if (!v) return out;
  if (v->kind == Kind::String) {
    if (!v->string.empty()) out.push_back(v->string);
  } else if (v->kind == Kind::Array) {
    for (const auto& e : v->elements) {
      if (e.kind == Kind::String)
        out.push_back(e.string);
      else if (e.kind == Kind::Number)
        out.push_back(vxjson::formatNumber(e.number));
    }
  }
  return out;
}

namespace {

// Whether a schema takes integers but no other numbers: "type" integer (alone or in a list
// without "number"), or alternatives of which none takes a number that is not whole.
bool integerOnly(const vxjson::JsonValue& schema) {
  const vxjson::JsonValue* type = schema.find("type");
  // ["integer","null"] counts as integer only, while ["integer","number"] does not, since "number"
  // already admits fractions.
  if (type && type->kind == Kind::String) return type->string == "integer";
  if (type && type->kind == Kind::Array) {
    bool integer = false;
    for (const auto& t : type->elements) {
      if (t.kind != Kind::String) continue;
      if (t.string == "number") return false;
      integer = integer || t.string == "integer";
    }
    return integer;
  }
  for (const char* key : {"anyOf", "oneOf"}) {
    const vxjson::JsonValue* branches = schema.find(key);
    if (!branches || branches->kind != Kind::Array) continue;
    bool integer = false;
    for (const auto& b : branches->elements) {
      const vxjson::JsonValue* t = b.find("type");
      const bool takesNumbers =
          t && ((t->kind == Kind::String && (t->string == "number" || t->string == "integer")) ||
                t->kind == Kind::Array);
      // Alternatives that take no numbers have no say: a string beside an integer still leaves
      // integers as the only numbers allowed.
      if (!takesNumbers) continue;
      if (!integerOnly(b)) return false;
      integer = true;
    }
    return integer;
  }
  return false;
}

// The first value below where (its name in the message) that the schema wants whole but is not.
std::string fractionIn(const vxjson::JsonValue& value, const vxjson::JsonValue& schema,
                       const std::string& where) {
  if (value.kind == Kind::Number || value.kind == Kind::String) {
    // Text that reads as a number is judged like a number, because getInt would accept it and cut
    // its fraction. 3.0 equals its floor and passes; 2.5 does not.
    double x = 0;
    const bool number = value.kind == Kind::Number ? (x = value.number, true) : parseNumber(value.string, &x);
    if (number && x != std::floor(x) && integerOnly(schema))
      return where + " is a whole number, not " + vxjson::formatNumber(x);
    return {};
  }
  if (value.kind == Kind::Object) {
    const vxjson::JsonValue* properties = schema.find("properties");
    if (!properties || properties->kind != Kind::Object) return {};
    for (const auto& [name, member] : value.members) {
      const vxjson::JsonValue* property = properties->find(name);
      // Members the schema does not know are passed over here; unknownArguments is what lists
      // them.
      if (!property) continue;
      // The name grows on the way down. A 1.5 in member x of the argument crop is reported as
      // "`crop`.x is a whole number, not 1.5", and the second element of ids as "`ids`[1]".
      std::string found =
          fractionIn(member, *property, where.empty() ? "`" + name + "`" : where + "." + name);
      if (!found.empty()) return found;
    }
    return {};
  }
  if (value.kind == Kind::Array) {
    const vxjson::JsonValue* items = schema.find("items");
    if (!items || items->kind != Kind::Object) return {};
    for (size_t i = 0; i < value.elements.size(); ++i) {
      std::string found = fractionIn(value.elements[i], *items, where + "[" + std::to_string(i) + "]");
      if (!found.empty()) return found;
    }
  }
  return {};
}

} // namespace

const vxjson::JsonValue* inputSchemaOf(std::string_view tool) {
  for (const ToolEntry& e : toolEntries())
    if (e.name == tool) return e.descriptor.find("inputSchema");
  return nullptr;
}

// An empty result means the call may go on. That includes a tool without a schema, as there is
// nothing to check against. Only the first fraction found is named.
std::string integerArgumentRefusal(std::string_view tool, const Args& args) {
  const vxjson::JsonValue* schema = inputSchemaOf(tool);
  if (!schema) return {};
  const std::string found = fractionIn(args.json(), *schema, "");
  if (found.empty()) return {};
  return std::string(tool) + " refused (nothing done): " + found + " (its schema says integer).";
}

// A schema without properties declares no arguments, so every name given is returned as unknown.
std::vector<std::string> unknownArguments(const Args& args, const vxjson::JsonValue& schema) {
  std::vector<std::string> out;
  const vxjson::JsonValue* properties = schema.find("properties");
  for (const auto& [name, member] : args.json().members)
    if (!properties || !properties->find(name)) out.push_back(name);
  return out;
}

// Succeeds only when the whole trimmed text is one finite number: "1e3" gives 1000, while "12px",
// "nan" and "1e400" fail. On failure *out is left as it was.
bool parseNumber(std::string_view text, double* out) {
  const std::string t = pm::text::trimSpaces(text);
  if (t.empty()) return false;
  // strtod follows the process locale, where the decimal sign may be a comma and "1.5" would stop
  // at the point. The C locale object is made once and kept; plain strtod serves only if it could
  // not be made.
  static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  char* end = nullptr;
  double x = cLocale ? strtod_l(t.c_str(), &end, cLocale) : std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(x)) return false;
  *out = x;
  return true;
}

// Malformed escapes are copied as they stand, so "100%" and "%zz" come through unchanged. Each
// escape is decoded once: "%2541" becomes "%41", not "A".
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> resolvePath(std::string_view input) {
  std::string text = pm::text::trimSpaces(input);
  if (text.size() > 6 && text.compare(0, 7, "file://") == 0) {
    text = percentDecode(std::string_view(text).substr(7));
    if (text.compare(0, 10, "localhost/") == 0) text.erase(0, 9);
    // A URL naming another host has no local path.
    if (text.empty() || text[0] != '/') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // Only the user's own home is expanded. "~/x" keeps its slash after the home folder, while
  // "~name/x" falls through and is refused below as not absolute.
  if (text == "~" || text.compare(0, 2, "~/") == 0) {
    const std::string home = pm::folders::homeFolder();
    if (home.empty()) return std::nullopt;
    text = home + text.substr(1);
  }
  if (text[0] != '/') return std::nullopt;
  return pm::path::normalized(text);
}

// Paths and problem can both be filled: good paths are returned while the refused ones are
// described, so callers must look at both. The selection is used only when no path was given. If
// paths were given and all refused, the list stays empty and fromSelection false.
PathList resolvePaths(const Args& args, std::string_view key, bool mustExist) {
  PathList list;
  std::vector<std::string> given = args.getStringList(key);
  if (given.empty() && key != "path") given = args.getStringList("path");
  if (given.empty()) {
    list.fromSelection = true;
    std::function<std::vector<std::string>()> targets;
    {
      std::lock_guard<std::mutex> g(selectionLock());
      // Only the callback is copied under the lock; it is called after the lock is released.
      targets = selectionSource().commandTargets;
    }
    std::vector<std::string> selected;
    if (targets) selected = targets();
    if (selected.empty()) {
      list.nothingSelected = true;
      list.problem = "No photo given and none selected in the grid: pass `paths` (absolute paths or ~).";
      return list;
    }
    // The selection is held to the library as a given path is, now, as the tool acts: what it
    // holds may have been selected in the window, or have changed on the disk since.
    const LibraryRoots roots = resolvedLibraryRoots();
    PathRefusals refused;
    for (std::string& path : selected) {
      if (std::string why = confinementReason(path, PathUse::photo, roots); !why.empty())
        refused.confined(path, why);
      else
        list.paths.push_back(std::move(path));
    }
    list.problem = refused.text(PathUse::photo);
    return list;
  }
  PathRefusals refused;
  std::optional<LibraryRoots> roots; // resolved once, for the first path that needs them
  std::set<std::string> seen;
  for (const std::string& text : given) {
    std::optional<std::string> path = resolvePath(text);
    if (!path) {
      refused.other(text, "not an absolute path");
      continue;
    }
    if (mustExist) {
      if (!roots) roots = resolvedLibraryRoots();
      if (std::string why = confinementReason(*path, PathUse::photo, *roots); !why.empty()) {
        refused.confined(*path, why);
        continue;
      }
    }
    // Duplicates are judged by path key, and the first spelling given is the one kept, in the
    // order given.
    if (seen.insert(pm::path::key(*path)).second) list.paths.push_back(*path);
  }
  list.problem = refused.text(PathUse::photo);
  return list;
}

// Goes by the number of paths alone and does not look at fromSelection, so it suits only lists
// that came from the selection.
std::string selectionNote(const PathList& list) {
  if (list.paths.size() >= 2)
    return "No paths given: used the " + std::to_string(list.paths.size()) + " selected photos (" +
           namesList(list.paths, kSelectionNoteNames) + ").";
  if (list.paths.size() == 1) return "No path given: used the selected photo " + list.paths[0] + ".";
  return {};
}

// An empty result has two meanings, told apart by refusal: left empty, there is no photo to speak
// of; filled, there is one but it may not be used. It is cleared first so that an old text cannot
// be mistaken for the second case.
std::string focusedPhoto(std::string* refusal) {
  if (refusal) refusal->clear();
  SelectionSource source;
  {
    std::lock_guard<std::mutex> g(selectionLock());
    source = selectionSource();
  }
  // browserRunning is asked before commandTargets is called, so the selection is not queried when
  // no browser runs.
  if (!source.commandTargets || !source.browserRunning || !source.browserRunning()) return {};
  std::vector<std::string> targets = source.commandTargets();
  std::string photo = targets.empty() ? std::string() : targets.front();
  // The remembered image wins over the first target, but only while it is among the targets. With
  // targets a, b, c and b remembered, the result is b; with a remembered d it stays a.
  if (source.rememberedImage) {
    const std::string remembered = source.rememberedImage();
    if (!remembered.empty())
      for (const auto& t : targets)
        if (pm::path::samePath(t, remembered)) {
          photo = t;
          break;
        }
  }
  if (photo.empty()) return {};
  // The photo the grid or the viewer shows is checked as a given path is, as the tool acts.
  std::string refused = confinementRefusal(photo, PathUse::photo);
  if (refused.empty()) return photo;
  if (refusal) *refusal = std::move(refused);
  return {};
}

// Replaces all callbacks together under the lock, so a reader never sees a mixture of two sources.
void setSelectionSource(SelectionSource source) {
  std::lock_guard<std::mutex> g(selectionLock());
  selectionSource() = std::move(source);
}

} // namespace pm::mcp
