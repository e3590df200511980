// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's JSON form (history versions, preset files, the MCP tools').
#include "editor/develop_sidecar.h"

#include "editor/mcp_develop_read.h"
#include "foundation/json.h"

#include <cmath>

namespace pm::editor {

// The saved text goes through the same converter as the tools' form, so both hold the same
// members. Kinds are not kept: an Int or a Bool goes out through doubleValue() as a plain number,
// and developFromJSON cannot tell which it was.
std::string developToJSON(const ns::Dict& develop) {
  return vxjson::serialize(mcp::developToJson(develop), true);
}

std::optional<ns::Dict> developFromJSON(std::string_view text) {
  vxjson::JsonValue root;
  if (!vxjson::parse(text, &root) || root.kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  ns::Dict develop;
  for (const vxjson::JsonMember& member : root.members) {
    // A foreign member is skipped without failing the text: "cr.adj.3" passes, while "cropL" and
    // "crs" are left out.
    const bool wanted = member.key == "pm.chain" || member.key.compare(0, 3, "cr.") == 0;
    if (!wanted) continue;
    switch (member.value.kind) {
    case vxjson::JsonValue::Kind::Number:
      develop.set(member.key, member.value.number);
      break;
    case vxjson::JsonValue::Kind::Bool:
      // A JSON true is stored as the integer 1, which isNumber() accepts like any other number.
      develop.set(member.key, int64_t(member.value.boolean ? 1 : 0));
      break;
    case vxjson::JsonValue::Kind::String:
      develop.set(member.key, member.value.string);
      break;
    // Null, arrays and nested objects leave no key behind, so readers see the value as missing.
    default:
      break;
    }
  }
  return develop;
}

} // namespace pm::editor

namespace pm::editor::mcp {

vxjson::JsonValue developToJson(const ns::Dict& develop) {
  vxjson::JsonValue root = vxjson::JsonValue::object();
  for (const auto& [key, value] : develop) {
    switch (value.kind) {
    case ns::Any::Kind::String:
      root.appendMember(key, vxjson::JsonValue::makeString(value.text));
      break;
    case ns::Any::Kind::Bool:
    case ns::Any::Kind::Int:
    case ns::Any::Kind::UInt:
    case ns::Any::Kind::Double: {
      // JSON has no infinity or NaN: such a value (a damaged sidecar's) reads as 0.
      const double number = value.doubleValue();
      root.appendMember(key, vxjson::JsonValue::makeNumber(std::isfinite(number) ? number : 0.0));
      break;
    }
    // Values that are neither text nor number have no member in the object.
    default:
      break;
    }
  }
  return root;
}

} // namespace pm::editor::mcp
