// SPDX-License-Identifier: GPL-3.0-or-later
// A tool call's arguments with coercing accessors, and the resolution of photo paths.
//
// The accessors and the pure text and path functions may run on any thread; resolvePaths and
// focusedPhoto ask the grid or the library's roots (given photo paths are held to the library,
// mcp/confinement.h) and run on the UI thread.
#pragma once

#include "foundation/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

class Args {
public:
  Args() : value_(vxjson::JsonValue::object()) {}
  // Anything but an object becomes an empty object.
  explicit Args(vxjson::JsonValue value);

  const vxjson::JsonValue& json() const { return value_; }
  bool has(std::string_view key) const; // present and not null
  const vxjson::JsonValue* find(std::string_view key) const;
  const vxjson::JsonValue* getObject(std::string_view key) const;
  bool getBool(std::string_view key, bool fallback) const;
  int64_t getInt(std::string_view key, int64_t fallback) const;
  double getNumber(std::string_view key, double fallback) const;
  std::string getString(std::string_view key, std::string_view fallback = {}) const;
  std::vector<std::string> getStringList(std::string_view key) const;

private:
  vxjson::JsonValue value_;
};

// The tool's inputSchema from the catalogue; null for a tool it does not list.
const vxjson::JsonValue* inputSchemaOf(std::string_view tool);
// Empty when every argument the schema declares an integer (also inside objects and arrays) is a
// whole number; else the refusal naming the argument and the value given.
std::string integerArgumentRefusal(std::string_view tool, const Args& args);
// The arguments the schema's properties do not name, in the order given.
std::vector<std::string> unknownArguments(const Args& args, const vxjson::JsonValue& schema);

// strtod over the whole trimmed text (C locale), finite results only.
bool parseNumber(std::string_view text, double* out);

std::string percentDecode(std::string_view text);
// An absolute path from "/..." , "~", "~/..." or a file URL; none for anything else.
std::optional<std::string> resolvePath(std::string_view text);

struct PathList {
  std::vector<std::string> paths;
  bool fromSelection = false;
  std::string problem;
  bool nothingSelected = false; // from the selection, and it held no photo
};

// The paths given under key (else "path"), or the grid's selection when none is given, each held
// to the library (mcp/confinement.h) as the tool acts; problem names every one refused.
PathList resolvePaths(const Args& args, std::string_view key, bool mustExist);
std::string selectionNote(const PathList& list);
// The photo a single-photo tool works on when given none (the selected photo the grid or the
// viewer shows), held to the library: empty when there is none, or, with *refusal set, when the
// library's check refuses it.
std::string focusedPhoto(std::string* refusal);

// Where the grid's command targets and the remembered selected image come from; installed by the
// browser layer (no grid: none installed, the lists are empty).
struct SelectionSource {
  std::function<std::vector<std::string>()> commandTargets;
  std::function<std::string()> rememberedImage;
  std::function<bool()> browserRunning;
};
void setSelectionSource(SelectionSource source);

} // namespace pm::mcp
