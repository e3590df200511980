// SPDX-License-Identifier: GPL-3.0-or-later
// masks: a photo's layer chain listed, and edited by the layer engine (add, remove, enable,
// set_slots, reorder), each edit one write and one undo step.
#include "editor/maskengine.h"
#include "editor/mcp_develop_read.h"
#include "editor/mcp_develop_write.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"
#include "mcp/registry.h"
#include "win/shell/l10n.h"

#include <cmath>
#include <map>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

// One edit's outcome: the new chain (none: the engine cannot change it so), its undo name and
// what it did.
struct LayerEdit {
  std::optional<std::string> chain;
  std::string undoName;
  std::string description;
};

// The layer at an index argument; null when negative or past the last.
const JsonValue* layerAt(const JsonValue& layers, int64_t index) {
  return index >= 0 && size_t(index) < layers.elements.size() ? &layers.elements[size_t(index)] : nullptr;
}

std::string quotedTitle(const JsonValue& layer) {
  return "\"" + layer.getString("title") + "\"";
}

} // namespace

ToolResult masksTool(const Args& args) {
  namespace engine = pm::editor::maskengine;
  std::string op;
  for (const char* name : {"add", "remove", "enable", "invert", "set_amount", "set_slots"})
    if (op.empty() && args.has(name)) op = name;
  if (op.empty() && args.getBool("reorder", false)) op = "reorder";
  const PathList photos = resolvePhotoPaths(args, true);
  if (!photos.problem.empty()) return errorResult("masks: " + photos.problem);
  const std::string& path = photos.paths.front();
  const std::string name = fileName(path);
  const std::string note = selectionNoteIfUsed(photos);
  std::string reason;
  const std::optional<JsonValue> develop = pm::editor::mcp::readDevelop(path, reason);
  if (!develop) return errorResult("masks: " + reason);
  const std::string chain = stringOr(*develop, "pm.chain");
  const JsonValue layers = pm::editor::mcp::layersJson(*develop);
  const size_t count = layers.elements.size();
  if (op.empty()) {
    ToolResult r;
    r.addText(name + " has " + std::to_string(count) + " layer" + plural(count) +
              " after the Global develop.");
    r.addJson(layers);
    return prependText(note, std::move(r));
  }
  if (op == "invert" || op == "set_amount")
    return errorResult(
        "masks invert / set_amount: a mask's own shape and amount are edited from the RAW editor's "
        "MASKS strip in Plovermark for Linux.");
  if (!chain.empty() && !engine::isPlainLayerChain(chain))
    return errorResult(
        "masks: this photo's layer chain was written by another app in a form Plovermark does not "
        "edit (it is kept as it is).");
  LayerEdit edit;
  if (op == "add") {
    const std::string kind = asciiLower(args.getString("add"));
    if (kind != "adjustment" && kind != "remove")
      return errorResult(
          "masks add: in Plovermark for Linux `add` takes adjustment or remove; a drawn or AI mask (" + kind +
          ") is added from the RAW editor's MASKS strip (+ Mask).");
    const auto made =
        kind == "adjustment" ? engine::insertLayer(chain, std::nullopt) : engine::insertSpotsLayer(chain);
    if (made) edit.chain = made->first;
    // The layer takes the name given (else the engine's "Layer N" or "Remove N").
    if (const std::string title = args.getString("name"); made && !title.empty())
      if (auto titled = engine::setLayerTitle(made->first, made->second, title)) edit.chain = std::move(*titled);
    edit.undoName = pm::l10n::tr(std::string("Add Layer"));
    edit.description = "Added a " + kind + " layer";
  } else if (op == "remove") {
    const JsonValue* layer = layerAt(layers, args.getInt("remove", -1));
    if (!layer)
      return errorResult("masks remove: no layer at that index (0…" + std::to_string(count) + " − 1).");
    // The Global develop (index 0) is never removed.
    if (layer->getInteger("index", 0) > 0) edit.chain = engine::removeLayer(chain, layer->getString("id"));
    edit.undoName = pm::l10n::tr(std::string("Delete Layer"));
    edit.description = "Removed the layer " + quotedTitle(*layer);
  } else if (op == "enable") {
    const JsonValue* layer = layerAt(layers, args.getInt("enable", -1));
    if (!layer) return errorResult("masks enable: no layer at that index.");
    const bool on = args.getBool("on", true);
    const JsonValue* enabled = layer->find("enabled");
    if (layer->getInteger("index", 0) > 0 && !(enabled && enabled->boolean == on))
      edit.chain = engine::setLayerEnabled(chain, layer->getString("id"), on);
    edit.undoName = pm::l10n::tr(std::string(on ? "Show Layer" : "Hide Layer"));
    edit.description = std::string(on ? "Showed" : "Hid") + " the layer " + quotedTitle(*layer);
  } else if (op == "set_slots") {
    const JsonValue* layer = layerAt(layers, args.getInt("set_slots", -1));
    const JsonValue* slots = args.find("slots");
    if (!layer || !slots || slots->kind != JsonValue::Kind::Object)
      return errorResult("masks set_slots needs a layer's index and `slots` {slot: value}.");
    std::map<int64_t, double> values;
    for (const vxjson::JsonMember& m : slots->members) {
      const int32_t slot = findSlot(m.key);
      // A number read as infinity (1e999) is no value a layer can hold.
      if (slot < 0 || m.value.kind != JsonValue::Kind::Number || !std::isfinite(m.value.number))
        return errorResult("masks set_slots: no slot named \"" + m.key + "\", or its value is not a number.");
      values[slot] = m.value.number;
    }
    if (layer->getInteger("index", 0) > 0)
      edit.chain = engine::setSlots(chain, layer->getString("id"), values);
    edit.undoName = pm::l10n::tr(std::string("Layer Adjustments"));
    edit.description = "Set " + std::to_string(values.size()) + " slot" + plural(values.size()) +
                       " on the layer " + quotedTitle(*layer);
  } else {
    const JsonValue* layer = layerAt(layers, args.getInt("from", -1));
    const int64_t to = args.getInt("to", -1);
    if (!layer || to < 0 || size_t(to) >= count)
      return errorResult("masks reorder needs `from` and `to`: two layer indexes.");
    const int64_t from = layer->getInteger("index", 0);
    // The engine counts positions among the layers after the Global develop, which stays first.
    if (from > 0 && to > 0 && to != from)
      edit.chain = engine::moveLayer(chain, layer->getString("id"), int32_t(to - 1));
    edit.undoName = pm::l10n::tr(std::string("Move Layer"));
    edit.description = "Moved the layer " + quotedTitle(*layer) + " to " + std::to_string(to);
  }
  if (!edit.chain)
    return errorResult("masks: the layer chain could not be changed that way (nothing written).");
  JsonValue changes = JsonValue::object();
  changes.set("pm.chain", JsonValue::fromString(*edit.chain));
  std::vector<std::string> failures;
  if (pm::editor::mcp::writeDevelop({path}, changes, edit.undoName, failures).empty())
    return errorResult("masks: not written — " +
                       (failures.empty() ? std::string("unknown reason") : failures[0]) + ".");
  log("masks on " + name + ": " + edit.description);
  ToolResult r;
  r.addText(edit.description + " of " + name + " (one write, one undo step «" + edit.undoName + "»).");
  if (const std::optional<JsonValue> after = pm::editor::mcp::readDevelop(path, reason))
    r.addJson(pm::editor::mcp::layersJson(*after));
  return prependText(note, std::move(r));
}

} // namespace pm::mcp
