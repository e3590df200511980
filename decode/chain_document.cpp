// SPDX-License-Identifier: GPL-3.0-or-later
// The chain document's reader and writer.
#include "decode/chain_document.h"

#include "foundation/compat/ns_json.h"
#include "foundation/crypto.h"
#include "foundation/json.h"

#include <cmath>

namespace pm::decode {

namespace chain_document_detail {

// Turns chain text into shared step records and back, and digests develop settings. Reading parses
// the text, picks the node array and builds one step per object through stepFromNode; writing
// sends each step through nodeObject. Both directions and the digest keep the same settings: texts
// plus finite numbers and booleans. The digest makes that choice with its own tests, so it has to
// follow any change to the filter in JWStepSettingsFromAny.
constexpr std::string_view kNotAChain = "vorsk:Chain is not a JSON array";

using K = ns::Any::Kind;

bool isNumberKind(const ns::Any& value) {
  return value.kind == K::Bool || value.kind == K::Int || value.kind == K::UInt || value.kind == K::Double;
}

ns::Any parseJson(std::string_view text) {
  if (text.empty()) return {};
  vxjson::JsonValue document;
  if (!vxjson::parse(text, &document)) return {};
  return ns::anyFromJson(document);
}

// Absent, null and the container kinds switch a step on; numbers and booleans by their value
// (NaN is on); a text by its leading decimal integer.
bool enabledFromAny(const ns::Any* value) {
  if (!value) return true;
  switch (value->kind) {
  case K::Bool:
  case K::Int:
    return value->integer != 0;
  case K::UInt:
    return value->unsignedInteger != 0;
  case K::Double:
    return value->real != 0; // NaN != 0
  case K::String:
    return value->integerValue() != 0;
  default:
    return true;
  }
}

std::optional<std::string> textMember(const ns::Dict& node, std::string_view key) {
  const ns::Any* value = node.find(key);
  if (!value || value->kind != K::String) return std::nullopt;
  return value->text;
}

// An opacity list: finite booleans and numbers as they are, anything else the integer 1.
std::vector<ns::Any> opacityList(const ns::Any& value) {
  // Each element yields exactly one entry, because opacities belong to inputs by position: [0.5,
  // "x", true] becomes [0.5, 1, true].
  std::vector<ns::Any> out;
  for (const ns::Any& element : value.arrayValue()) {
    if (isNumberKind(element) && std::isfinite(element.doubleValue()))
      out.push_back(element);
    else
      out.push_back(ns::Any(int64_t{1}));
  }
  return out;
}

ChainStep stepFromNode(const ns::Dict& node) {
  const ns::Any* cr = node.find("cr");
  // A null "cr" counts as absent and lets "settings" take over; when both hold a value, "cr" wins.
  const ns::Any* settingsValue = cr && !cr->isNull() ? cr : node.find("settings");
  const bool enabled = enabledFromAny(node.find("enabled"));
  std::optional<std::string> nodeID = textMember(node, "nodeID");
  std::optional<std::string> title = textMember(node, "title");
  std::optional<std::vector<std::string>> inputs;
  if (const ns::Any* value = node.find("inputs")) inputs = JWStringListFromAny(*value);

  const ns::Any* kindValue = node.find("kind");
  const JWChainNodeKind kind = kindValue ? JWChainNodeKindFromAny(*kindValue) : JWChainNodeKind::develop;
  // Graph nodes leave here without the settings and the switch read above, so the "enabled": false
  // that nodeObject writes for them does not come back as a disabled step.
  if (kind != JWChainNodeKind::develop) {
    std::optional<std::vector<ns::Any>> opacity;
    if (const ns::Any* value = node.find("opacity"); value && value->kind == K::Array)
      opacity = opacityList(*value);
    std::optional<std::vector<std::string>> blend;
    if (const ns::Any* value = node.find("blend")) blend = JWStringListFromAny(*value);
    return JWMakeGraphNodeStep(kind, nodeID.value_or(std::string()), std::move(title),
                               inputs.value_or(std::vector<std::string>()), textMember(node, "fork"),
                               std::move(blend), std::move(opacity));
  }
  ns::Dict settings = settingsValue ? JWStepSettingsFromAny(*settingsValue) : ns::Dict();
  ChainStep step = JWMakeDevelopStep(settings, enabled, std::move(nodeID), std::move(title));
  // A missing list leaves inputs unset, while [] sets an empty one. nodeObject keeps that
  // difference by writing just the members that are set.
  if (inputs) step = JWStepWithInputs(step, std::move(inputs));
  return step;
}

ns::Any stringListAny(const std::vector<std::string>& list) {
  std::vector<ns::Any> out;
  out.reserve(list.size());
  for (const auto& s : list) out.emplace_back(s);
  return ns::Any(std::move(out));
}

ns::Dict nodeObject(const JWRawDevelopChainStep& step) {
  ns::Dict node;
  if (step.nodeID) node.set("nodeID", *step.nodeID);
  if (step.title) node.set("title", *step.title);
  if (step.inputs) node.set("inputs", stringListAny(*step.inputs));
  if (step.kind == JWChainNodeKind::develop) {
    node.set("enabled", step.enabled);
    // Filtering on the way out matters for steps built in code, whose settings may hold NaN or
    // nested values that the reader would drop.
    node.set("cr", JWStepSettingsFromAny(ns::Any(step.settings)));
    return node;
  }
  // A reader that ignores "kind" sees a disabled develop step without settings.
  node.set("kind", JWChainNodeKindName(step.kind));
  node.set("enabled", false);
  node.set("cr", ns::Dict());
  if (step.fork) node.set("fork", *step.fork);
  if (step.blend) node.set("blend", stringListAny(*step.blend));
  if (step.opacity) node.set("opacity", ns::Any(*step.opacity));
  return node;
}

} // namespace chain_document_detail

std::optional<ChainStepList> JWChainStepsFromJSON(std::string_view text, ns::Error* error) {
  namespace d = chain_document_detail;
  ns::Any root = d::parseJson(text);
  if (root.kind == d::K::Dictionary) {
    const ns::Dict& object = root.dictionaryValue();
    ns::Any list;
    for (std::string_view key : {"chain", "nodes", "steps"}) {
      if (const ns::Any* member = object.find(key); member && member->kind == d::K::Array) {
        // The array is copied out because object refers into root, which is overwritten below.
        // With {"chain": 5, "nodes": []} the loop passes over chain and takes nodes. If nothing
        // matches, list stays empty and the kind test reports the error.
        list = *member;
        break;
      }
    }
    root = std::move(list);
  }
  if (root.kind != d::K::Array) {
    if (error) *error = JWChainError(kChainErrorNotAChain, d::kNotAChain);
    return std::nullopt;
  }
  ChainStepList steps;
  for (const ns::Any& element : root.arrayValue()) {
    // Elements that are not objects vanish without a placeholder, so [7, {}] gives one step, at
    // index 0.
    if (element.kind != d::K::Dictionary) continue;
    steps.push_back(d::stepFromNode(element.dictionaryValue()));
  }
  return steps;
}

std::string JWChainStepsToJSON(const ChainStepList& steps) {
  namespace d = chain_document_detail;
  std::vector<ns::Any> nodes;
  for (const ChainStep& step : steps) {
    if (!step || step->kind == JWChainNodeKind::imageFile) continue;
    nodes.emplace_back(d::nodeObject(*step));
  }
  const std::vector<uint8_t> bytes = ns::jsonDataFromAny(ns::Any(std::move(nodes)));
  std::string text(bytes.begin(), bytes.end());
  return text.empty() ? std::string("[]") : text;
}

std::string JWDevelopSettingsDigest(const ns::Dict& settings) {
  namespace d = chain_document_detail;
  std::string bytes;
  bytes.reserve(settings.size() * 24);
  const auto add = [&bytes](const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  for (const auto& [key, member] : settings) {
    char tag = 0;
    if (member.kind == d::K::String) {
      tag = 's';
    } else if (member.kind == d::K::Bool) {
      // Tested before the numbers because isNumberKind accepts booleans too; true and the integer
      // 1 thus get different digests.
      tag = 'b';
    } else if (d::isNumberKind(member) && std::isfinite(member.doubleValue())) {
      tag = 'n';
    } else {
      continue;
    }
    const uint64_t keySize = key.size();
    // Length prefixes keep entries apart: without them a text could contain bytes that read as the
    // next key, and two different maps could feed the hash the same input. Key "ab" with the
    // integer 3 adds 8 + 2 + 1 + 8 = 19 bytes.
    add(&keySize, sizeof keySize);
    bytes += key;
    bytes += tag;
    if (tag == 's') {
      const uint64_t textSize = member.text.size();
      add(&textSize, sizeof textSize);
      bytes += member.text;
    } else if (tag == 'b') {
      bytes += member.integer != 0 ? '1' : '0';
    } else {
      // Integers become doubles so that 2 and 2.0 give the same bytes. Negative zero compares
      // equal to 0 and is replaced, since its sign bit would otherwise change the digest.
      const double value = member.doubleValue() == 0 ? 0.0 : member.doubleValue();
      add(&value, sizeof value);
    }
  }
  return pm::crypto::sha256Hex(bytes);
}

JWChainNodeKind JWChainNodeKindFromAny(const ns::Any& value) {
  if (value.kind != ns::Any::Kind::String) return JWChainNodeKind::develop;
  // JWChainNodeKindName gives an empty name for develop and imageFile; adding either to this list
  // would make an empty text match it.
  for (auto kind : {JWChainNodeKind::parallelMixer, JWChainNodeKind::layerMixer, JWChainNodeKind::splitter,
                    JWChainNodeKind::combiner}) {
    if (value.text == JWChainNodeKindName(kind)) return kind;
  }
  return JWChainNodeKind::develop;
}

ns::Dict JWStepSettingsFromAny(const ns::Any& value) {
  namespace d = chain_document_detail;
  // The parse result is a named local so that the reference below stays valid through the loop.
  // Text is parsed once only: JSON text that itself holds a string yields no settings.
  const ns::Any parsed = value.kind == d::K::String ? d::parseJson(value.text) : ns::Any();
  const ns::Any& object = value.kind == d::K::String ? parsed : value;
  ns::Dict settings;
  if (object.kind != d::K::Dictionary) return settings;
  for (const auto& [key, member] : object.dictionaryValue()) {
    if (member.kind == d::K::String || (d::isNumberKind(member) && std::isfinite(member.doubleValue())))
      settings.set(key, member);
  }
  return settings;
}

std::optional<std::vector<std::string>> JWStringListFromAny(const ns::Any& value) {
  if (value.kind != ns::Any::Kind::Array) return std::nullopt;
  std::vector<std::string> out;
  // Elements that are not texts keep their place as empty strings, so later entries stay at their
  // index: ["a", 5, "b"] gives ["a", "", "b"].
  for (const ns::Any& element : value.arrayValue())
    out.push_back(element.kind == ns::Any::Kind::String ? element.text : std::string());
  return out;
}

std::string JWChainNodeName(const ChainStepList& nodes, size_t index) {
  // The tests run from bounds to pointer to nodeID, so an index past the end or a null step still
  // gets a "#step" name instead of being dereferenced.
  if (index < nodes.size() && nodes[index] && nodes[index]->nodeID && !nodes[index]->nodeID->empty())
    return *nodes[index]->nodeID;
  return "#step" + std::to_string(index);
}

} // namespace pm::decode
