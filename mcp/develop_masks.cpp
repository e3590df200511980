// SPDX-License-Identifier: GPL-3.0-or-later
// masks: a photo's layer chain and the Global develop's own masks listed; the chain edited by the
// layer engine (add, remove, enable, set_slots, reorder), the Global develop's masks by the
// editor's own mask edits (remove, enable, invert, set_amount, set_slots), each edit one write and
// one undo step; select picks the open editor's mask row.
#include "editor/base_masks.h"
#include "editor/maskengine.h"
#include "editor/mcp_base_masks.h"
#include "editor/mcp_develop_read.h"
#include "editor/mcp_develop_write.h"
#include "foundation/compat/ns_strings.h"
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

std::string quotedTitle(const JsonValue& layer) {
  return "\"" + layer.getString("title") + "\"";
}

// The layer at an index argument among the first count; null when negative or past the last.
const JsonValue* layerAt(const JsonValue& layers, size_t count, int64_t index) {
  return index >= 0 && size_t(index) < count && size_t(index) < layers.elements.size()
             ? &layers.elements[size_t(index)]
             : nullptr;
}

// The edit of a mask of the Global develop named by its index form ("cr.masks#N") in the
// operation's argument.
ToolResult baseMaskEdit(const Args& args, const std::string& op, const std::string& path, size_t index,
                        const JsonValue& develop) {
  using Change = pm::editor::mcp::BaseMaskChange;
  const std::string id = pm::editor::baseMaskId(index);
  const JsonValue masks = pm::editor::mcp::baseMasksJson(develop);
  if (index >= masks.elements.size())
    return errorResult("masks " + op + ": the Global develop has no mask " + id + " (it has " +
                       std::to_string(masks.elements.size()) + ").");
  const std::string object =
      "the Global develop's mask " + quotedTitle(masks.elements[index]) + " (" + id + ")";
  const std::string name = fileName(path);
  if (op == "select") {
    if (const std::string why = pm::editor::mcp::selectMaskRow(path, id); !why.empty())
      return errorResult("masks select: " + why + ".");
    return textResult("Selected " + object + " in the RAW editor.");
  }
  Change change;
  std::string description;
  if (op == "enable") {
    const bool on = args.getBool("on", true);
    change.kind = on ? Change::Kind::show : Change::Kind::hide;
    description = std::string(on ? "Showed " : "Hid ") + object;
  } else if (op == "remove") {
    change.kind = Change::Kind::remove;
    description = "Removed " + object;
  } else if (op == "invert") {
    change.kind = Change::Kind::invert;
    description = "Inverted " + object;
  } else if (op == "set_amount") {
    const JsonValue* amount = args.find("amount");
    if (!amount || amount->kind != JsonValue::Kind::Number || !(amount->number >= 0 && amount->number <= 100))
      return errorResult("masks set_amount needs `amount` 0…100.");
    change.kind = Change::Kind::amount;
    change.amount = amount->number;
    description = "Set the amount of " + object + " to " + vxjson::formatNumber(amount->number);
  } else {
    const JsonValue* slots = args.find("slots");
    if (!slots || slots->kind != JsonValue::Kind::Object || slots->members.empty())
      return errorResult("masks set_slots needs `slots` {adjustment: value}.");
    for (const vxjson::JsonMember& m : slots->members) {
      const std::string key = pm::editor::maskAdjustmentKey(m.key);
      if (key.empty() || m.value.kind != JsonValue::Kind::Number || !std::isfinite(m.value.number))
        return errorResult(
            "masks set_slots: a mask of the Global develop has no adjustment \"" + m.key +
            "\" (Exposure, Contrast, Shadows, Temp, Tint, Hue, Saturation), or its value is not a "
            "number.");
      change.adjustments[key] = m.value.number;
    }
    change.kind = Change::Kind::adjust;
    description = "Set " + std::to_string(change.adjustments.size()) + " adjustment" +
                  plural(change.adjustments.size()) + " on " + object;
  }
  std::string undoName;
  if (const std::string why = pm::editor::mcp::changeBaseMask(path, index, change, undoName); !why.empty())
    return errorResult("masks " + op + " on " + id + ": " + why + " (nothing written).");
  log("masks on " + name + ": " + description);
  ToolResult r;
  r.addText(description + " on " + name + " (one write, one undo step «" + undoName + "»).");
  std::string reason;
  if (const std::optional<JsonValue> after = pm::editor::mcp::readDevelop(path, reason))
    r.addJson(pm::editor::mcp::layersJson(*after));
  return r;
}

} // namespace

ToolResult masksTool(const Args& args) {
  namespace engine = pm::editor::maskengine;
  std::string op;
  for (const char* name : {"add", "remove", "enable", "invert", "set_amount", "set_slots", "select"})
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
  const size_t baseMasks = pm::editor::mcp::baseMasksJson(*develop).elements.size();
  const size_t count = layers.elements.size() - baseMasks; // the chain's, listed first
  if (op.empty()) {
    ToolResult r;
    std::string text =
        name + " has " + std::to_string(count) + " layer" + plural(count) + " after the Global develop.";
    if (baseMasks > 0)
      text +=
          " The Global develop holds " + std::to_string(baseMasks) + " mask" + plural(baseMasks) +
          " of its own, listed after the layers by index cr.masks#0…: remove, enable, invert, set_amount, "
          "set_slots and select take that index.";
    r.addText(std::move(text));
    r.addJson(layers);
    return prependText(note, std::move(r));
  }
  // A mask of the Global develop is named by its index form, a layer by its number.
  const std::string argument = op == "add" ? std::string() : op;
  if (const JsonValue* value = argument.empty() ? nullptr : args.find(argument);
      value && value->kind == JsonValue::Kind::String) {
    const std::optional<size_t> index = pm::editor::baseMaskIndex(value->string);
    if (!index)
      return errorResult("masks " + op +
                         ": a layer's index is a number, a mask of the Global develop's "
                         "cr.masks#N.");
    return prependText(note, baseMaskEdit(args, op, path, *index, *develop));
  }
  if (const JsonValue* from = args.find("from");
      op == "reorder" && from && from->kind == JsonValue::Kind::String)
    return errorResult("masks reorder: the Global develop's own masks keep their place.");
  if (op == "select") {
    const JsonValue* layer = layerAt(layers, count, args.getInt("select", -1));
    // Index 0, and no chain at all, is the Global develop.
    const bool global = args.getInt("select", -1) == 0;
    if (!layer && !global) return errorResult("masks select: no layer at that index.");
    const std::string id = global ? std::string() : layer->getString("id");
    if (const std::string why = pm::editor::mcp::selectMaskRow(path, id); !why.empty())
      return errorResult("masks select: " + why + ".");
    return prependText(
        note, textResult(global ? std::string("Selected the Global develop in the RAW editor.")
                                : "Selected the layer " + quotedTitle(*layer) + " in the RAW editor."));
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
    const std::string kind = pm::text::asciiLowercase(args.getString("add"));
    if (kind != "adjustment" && kind != "remove")
      return errorResult(
          "masks add: in Plovermark for Linux `add` takes adjustment or remove; a drawn or AI mask (" + kind +
          ") is added from the RAW editor's MASKS strip (+ Mask).");
    const auto made =
        kind == "adjustment" ? engine::insertLayer(chain, std::nullopt) : engine::insertSpotsLayer(chain);
    if (made) edit.chain = made->first;
    // The layer takes the name given (else the engine's "Layer N" or "Remove N").
    if (const std::string title = args.getString("name"); made && !title.empty())
      if (auto titled = engine::setLayerTitle(made->first, made->second, title))
        edit.chain = std::move(*titled);
    edit.undoName = pm::l10n::tr(std::string("Add Layer"));
    edit.description = "Added a " + kind + " layer";
  } else if (op == "remove") {
    const JsonValue* layer = layerAt(layers, count, args.getInt("remove", -1));
    if (!layer)
      return errorResult("masks remove: no layer at that index (0…" + std::to_string(count) + " − 1).");
    // The Global develop (index 0) is never removed.
    if (layer->getInteger("index", 0) > 0) edit.chain = engine::removeLayer(chain, layer->getString("id"));
    edit.undoName = pm::l10n::tr(std::string("Delete Layer"));
    edit.description = "Removed the layer " + quotedTitle(*layer);
  } else if (op == "enable") {
    const JsonValue* layer = layerAt(layers, count, args.getInt("enable", -1));
    if (!layer) return errorResult("masks enable: no layer at that index.");
    const bool on = args.getBool("on", true);
    const JsonValue* enabled = layer->find("enabled");
    if (layer->getInteger("index", 0) > 0 && !(enabled && enabled->boolean == on))
      edit.chain = engine::setLayerEnabled(chain, layer->getString("id"), on);
    edit.undoName = pm::l10n::tr(std::string(on ? "Show Layer" : "Hide Layer"));
    edit.description = std::string(on ? "Showed" : "Hid") + " the layer " + quotedTitle(*layer);
  } else if (op == "set_slots") {
    const JsonValue* layer = layerAt(layers, count, args.getInt("set_slots", -1));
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
    const JsonValue* layer = layerAt(layers, count, args.getInt("from", -1));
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
