// SPDX-License-Identifier: GPL-3.0-or-later
// What the mask engine's chain, settings and curve operations share: parsing and writing the
// chain, the layer lookup, the two settings frames and the indexed number lists.
#pragma once

#include "foundation/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor::maskengine::detail {

using vxjson::JsonValue;

struct Chain {
  std::vector<JsonValue> nodes;
  // A non-empty text that does not parse or whose root is not an array.
  bool unreadable = false;
};

// The object elements of the root array. With create, a chain without nodes (and not unreadable)
// becomes one new base node.
Chain parseChain(const std::string& text, bool create);
std::string serializeChain(const std::vector<JsonValue>& nodes);

bool isDevelopNode(const JsonValue& node);
std::string stringMember(const JsonValue& object, std::string_view key);
std::string outputRefOf(const JsonValue& node);
// The chain position of the first layer (develop node at position 1 or later) with the id; -1
// when none or the id is empty.
long findLayerPosition(const std::vector<JsonValue>& nodes, const std::string& id);
// A copy of the node's "cr" object; an empty object when it has none.
JsonValue settingsOf(const JsonValue& node);
// Removes every member with the key.
void eraseMember(JsonValue& object, std::string_view key);

JsonValue neutralLayerSettings();

// The frames every settings edit runs through.
std::optional<std::string> editNodeSettings(const std::string& chain, const std::string& id,
                                            const std::function<bool(JsonValue&)>& step);
std::optional<std::string> rewriteNodeSettings(const std::string& chain, const std::string& id,
                                               bool dropCurveMode,
                                               const std::function<void(JsonValue&)>& step);

// A count member's value: numbers as they are, booleans as 1 or 0; nothing for any other kind.
std::optional<double> countOf(const JsonValue* v);
// Deletes prefix + i for every decimal index i below the old count, in one pass over the members,
// then writes the count and the values.
void writeIndexedArray(JsonValue& object, std::string_view prefix, const std::vector<double>& values);

} // namespace pm::editor::maskengine::detail
