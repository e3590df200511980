// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/develop_pixels.h"

#include "editor/develop_function.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "foundation/path.h"

namespace pm::editor::mcp {

ns::Dict developWithChangeSet(const ns::Dict& develop, const vxjson::JsonValue& changeSet) {
  using Kind = vxjson::JsonValue::Kind;
  ns::Dict out = develop;
  if (changeSet.kind != Kind::Object) return out;
  for (const vxjson::JsonMember& m : changeSet.members) {
    switch (m.value.kind) {
    case Kind::Null:
      out.erase(m.key);
      break;
    case Kind::Number:
      out.set(m.key, ns::Any(m.value.number));
      break;
    case Kind::Bool:
      out.set(m.key, ns::Any(m.value.boolean ? 1.0 : 0.0));
      break;
    case Kind::String:
      out.set(m.key, ns::Any(m.value.string));
      break;
    default:
      break;
    }
  }
  return out;
}

vxjson::JsonValue developToJson(const ns::Dict& develop) {
  vxjson::JsonValue out = vxjson::JsonValue::object();
  for (const auto& [key, value] : develop) {
    switch (value.kind) {
    case ns::Any::Kind::String:
      out.appendMember(key, vxjson::JsonValue::fromString(value.text));
      break;
    case ns::Any::Kind::Bool:
    case ns::Any::Kind::Int:
    case ns::Any::Kind::UInt:
    case ns::Any::Kind::Double:
      out.appendMember(key, vxjson::JsonValue::fromNumber(value.doubleValue()));
      break;
    default:
      break;
    }
  }
  return out;
}

ns::Dict currentDevelop(const std::string& path) {
  if (pm::editor::detail::isOpen() && pm::path::samePath(pm::editor::detail::openPath(), path))
    if (pm::editor::detail::Controller* c = pm::editor::detail::Controller::existing()) return c->develop;
  return pm::editor::developFromSidecar(pm::editor::readSidecarText(path));
}

bool developPixels(const std::string& path, const vxjson::JsonValue* changeSet, int64_t longEdge,
                   std::vector<uint8_t>& pixels, int64_t& width, int64_t& height, std::string& error) {
  std::string reason;
  if (!pm::editor::canOpen(path, &reason)) {
    error = reason;
    return false;
  }
  ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readSidecarText(path));
  if (changeSet) develop = developWithChangeSet(develop, *changeSet);
  int64_t w = 0, h = 0;
  std::optional<std::vector<uint8_t>> rendered = pm::editor::renderDevelopPreview(path, develop, longEdge, w, h);
  if (!rendered || rendered->empty() || w < 1 || h < 1 ||
      rendered->size() < size_t(w) * size_t(h) * 4) {
    error = "the engine could not develop " + pm::path::lastComponent(path) + " (the log says why)";
    return false;
  }
  pixels = std::move(*rendered);
  width = w;
  height = h;
  return true;
}

} // namespace pm::editor::mcp
