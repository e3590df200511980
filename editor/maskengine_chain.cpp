// SPDX-License-Identifier: GPL-3.0-or-later
// The mask engine's chain document: parsing and writing it, its layer list, and the operations
// that change its shape (insert, remove, move, switch on or off).
#include "editor/maskengine.h"
#include "editor/maskengine_detail.h"
#include "editor/new_mask_lists.h"

#include "decode/develop_slots.h"
#include "foundation/crypto.h"

#include <algorithm>
#include <cmath>

namespace pm::editor::maskengine {
namespace detail {

using Kind = JsonValue::Kind;

// Elements that are not objects are dropped, so positions used elsewhere count objects only, and a
// later serializeChain leaves the dropped ones out for good. Empty text gives no nodes but is not
// unreadable; "{}" parses yet is unreadable, because its root is no array.
Chain parseChain(const std::string& text, bool create) {
  Chain chain;
  if (!text.empty()) {
    JsonValue root;
    if (!vxjson::parse(text, &root) || root.kind != Kind::Array) {
      chain.unreadable = true;
    } else {
      for (JsonValue& e : root.elements)
        if (e.kind == Kind::Object) chain.nodes.push_back(std::move(e));
    }
  }
  // An unreadable text is never replaced by a fresh chain: committing that would drop it.
  if (chain.nodes.empty() && create && !chain.unreadable) {
    // Reached for empty text, "[]" or an array without objects. The base node takes position 0,
    // which the layer operations skip, so a first inserted layer lands at position 1.
    JsonValue base = JsonValue::object();
    base.set("nodeID", JsonValue::fromString(pm::crypto::uuidString()));
    base.set("title", JsonValue::fromString("Divaza Duz"));
    base.set("enabled", JsonValue::fromBool(true));
    base.set("cr", neutralLayerSettings());
    chain.nodes.push_back(std::move(base));
  }
  return chain;
}

std::string serializeChain(const std::vector<JsonValue>& nodes) {
  JsonValue root = JsonValue::array();
  root.elements = nodes;
  return vxjson::serialize(root, true);
}

// A missing or non-string "kind" counts as develop; the nodes built here carry no "kind" and
// depend on that to be found as layers.
bool isDevelopNode(const JsonValue& node) {
  const JsonValue* kind = node.find("kind");
  return !kind || kind->kind != Kind::String || kind->string == "develop";
}

std::string stringMember(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v && v->kind == Kind::String ? v->string : std::string();
}

std::string outputRefOf(const JsonValue& node) {
  std::string ref = stringMember(node, "nodeID");
  if (const JsonValue* kind = node.find("kind");
      kind && kind->kind == Kind::String && kind->string == "splitter")
    ref += "#0";
  return ref;
}

long findLayerPosition(const std::vector<JsonValue>& nodes, const std::string& id) {
  if (id.empty()) return -1;
  // Starts at 1, so the base node is out of reach for edits by id, and a result other than -1 has
  // a node before it, which removeLayer relies on.
  for (size_t i = 1; i < nodes.size(); ++i)
    if (isDevelopNode(nodes[i]) && stringMember(nodes[i], "nodeID") == id) return static_cast<long>(i);
  return -1;
}

JsonValue settingsOf(const JsonValue& node) {
  const JsonValue* cr = node.find("cr");
  return cr && cr->kind == Kind::Object ? *cr : JsonValue::object();
}

void eraseMember(JsonValue& object, std::string_view key) {
  auto& m = object.members;
  m.erase(std::remove_if(m.begin(), m.end(), [&](const vxjson::JsonMember& x) { return x.key == key; }),
          m.end());
}

JsonValue neutralLayerSettings() {
  JsonValue s = JsonValue::object();
  const auto num = [&](const char* key, double x) { s.set(key, JsonValue::fromNumber(x)); };
  num("cr.v", 2);
  const auto& defaults = defaultSlots();
  // Only the first kDevelopSlotShortCount defaults are stored; readSlots fills the slots past the
  // stored count from the same table, so the short list reads back as all 101 defaults.
  writeIndexedArray(
      s, "cr.adj.",
      std::vector<double>(defaults.begin(), defaults.begin() + pm::editor::kDevelopSlotShortCount));
  writeIndexedArray(s, "cr.tc.", {0, 0, 1, 1});
  writeIndexedArray(s, "cr.cw.", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22});
  writeIndexedArray(s, "cr.hsl.", {});
  num("cr.wheels", 1);
  num("cr.hslOn", 1);
  num("cr.bypass", 0);
  num("cr.ph", 1);
  num("cr.pc", 1);
  num("cr.print", 0);
  num("cr.cmyk", 0);
  num("cr.denoise", 0);
  num("cr.straighten", 0);
  num("cr.cropL", 0);
  num("cr.cropT", 0);
  num("cr.cropR", 1);
  num("cr.cropB", 1);
  num("cr.lutOn", 1);
  num("cr.lutDomain", 0);
  num("cr.ofxOn", 1);
  for (const char* key : {"cr.lutPath", "cr.lutName", "cr.lensName"}) s.set(key, JsonValue::fromString(""));
  num("cr.lensAuto", 1);
  s.set("cr.preset", JsonValue::fromString(""));
  num("cr.lensOn", 0);
  return s;
}

} // namespace detail

using namespace detail;
using Kind = JsonValue::Kind;

namespace {

// Off only for false or the number 0; a missing member, null or a string reads as on.
bool readEnabled(const JsonValue& node) {
  const JsonValue* v = node.find("enabled");
  if (!v) return true;
  if (v->kind == Kind::Bool) return v->boolean;
  if (v->kind == Kind::Number) return v->number != 0; // a NaN is unequal to 0: on
  return true;
}

LayerEntry entryOf(const JsonValue& node, size_t position) {
  LayerEntry e;
  e.index = static_cast<int32_t>(position);
  e.id = stringMember(node, "nodeID");
  e.title = stringMember(node, "title");
  e.enabled = readEnabled(node);
  const JsonValue cr = settingsOf(node);
  e.masks = stringMember(cr, "cr.masks");
  // editSpots takes the presence of spots as its permission to edit, so a layer with mask text
  // does not pass as a spot-removal layer, even if it also stores "cr.spots".
  if (e.masks.empty())
    if (const JsonValue* spots = cr.find("cr.spots"); spots && spots->kind == Kind::String)
      e.spots = spots->string;
  return e;
}

// One node with "inputs" marks the whole chain as explicitly wired; appendLayer and moveLayer then
// write "inputs" too, and otherwise add none.
bool hasInputs(const std::vector<JsonValue>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const JsonValue& n) { return n.has("inputs"); });
}

// One number is shared by the three kinds: with "Mask 1" and "Layer 2" present, a new spot layer
// becomes "Remove 3". The loop ends because a finite list of titles can block only as many numbers
// as it has entries.
std::string uniqueLayerTitle(const std::vector<JsonValue>& nodes, const char* base) {
  std::vector<std::string> titles;
  for (const JsonValue& n : nodes) titles.push_back(stringMember(n, "title"));
  const auto taken = [&](const std::string& t) {
    return std::find(titles.begin(), titles.end(), t) != titles.end();
  };
  for (unsigned long n = 1;; ++n) {
    const std::string number = std::to_string(n);
    if (!taken("Mask " + number) && !taken("Layer " + number) && !taken("Remove " + number))
      return std::string(base) + " " + number;
  }
}

// fill runs on neutral settings before the node is built and gets the final title, so that it can
// write the title into the settings.
std::optional<std::pair<std::string, std::string>>
appendLayer(const std::string& text, const char* base,
            const std::function<void(JsonValue&, const std::string&)>& fill) {
  Chain chain = parseChain(text, true);
  if (chain.unreadable) return std::nullopt;
  // With create set and an unreadable text ruled out, the chain holds at least the base node, so
  // back() is valid.
  const JsonValue last = chain.nodes.back();
  const std::string title = uniqueLayerTitle(chain.nodes, base);
  JsonValue settings = neutralLayerSettings();
  fill(settings, title);
  JsonValue node = JsonValue::object();
  const std::string id = pm::crypto::uuidString();
  node.set("nodeID", JsonValue::fromString(id));
  node.set("title", JsonValue::fromString(title));
  node.set("enabled", JsonValue::fromBool(true));
  node.set("cr", std::move(settings));
  // The new node reads from the node that was last in the chain, whatever its kind, so it joins a
  // wired chain at the end.
  if (hasInputs(chain.nodes)) {
    JsonValue inputs = JsonValue::array();
    inputs.push(JsonValue::fromString(outputRefOf(last)));
    node.set("inputs", std::move(inputs));
  }
  chain.nodes.push_back(std::move(node));
  return std::pair{serializeChain(chain.nodes), id};
}

} // namespace

std::vector<LayerEntry> listLayers(const std::string& text) {
  const Chain chain = parseChain(text, false);
  std::vector<LayerEntry> out;
  // The reported index is the chain position, not a count of layers: base, develop, splitter,
  // develop gives 1 and 3. moveLayer's position counts layers from 0 instead.
  for (size_t i = 1; i < chain.nodes.size(); ++i)
    if (isDevelopNode(chain.nodes[i])) out.push_back(entryOf(chain.nodes[i], i));
  return out;
}

std::optional<LayerEntry> findLayer(const std::string& text, const std::string& id) {
  const Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  return entryOf(chain.nodes[static_cast<size_t>(pos)], static_cast<size_t>(pos));
}

bool isPlainLayerChain(const std::string& text) {
  const Chain chain = parseChain(text, false);
  if (chain.unreadable) return false;
  for (const JsonValue& n : chain.nodes) {
    if (!isDevelopNode(n)) return false;
    const std::string title = stringMember(n, "title");
    if (title == "Mask Join") return false;
    constexpr std::string_view outside = " Outside";
    // " Outside" has 8 characters with its leading space, so the length test keeps the subtraction
    // from wrapping below zero. "Mask 1 Outside" is caught; a bare "Outside" is not.
    if (title.size() >= 8 && std::string_view(title).substr(title.size() - outside.size()) == outside)
      return false;
  }
  return true;
}

std::optional<std::pair<std::string, std::string>> insertLayer(const std::string& chain,
                                                               const std::optional<std::string>& masks) {
  return appendLayer(chain, masks ? "Mask" : "Layer", [&](JsonValue& s, const std::string& title) {
    if (!masks) return;
    // The list is renamed to the title just chosen; when renameMaskList returns nothing, the text
    // goes in as given.
    const auto renamed = pm::editor::renameMaskList(*masks, title);
    s.set("cr.masks", JsonValue::fromString(renamed ? *renamed : *masks));
    s.set("cr.maskLimitsNode", JsonValue::fromNumber(1));
  });
}

std::optional<std::pair<std::string, std::string>> insertSpotsLayer(const std::string& chain) {
  // "[]" is a string and there is no "cr.masks", which is what entryOf needs to report spots and
  // so what lets editSpots work on the new layer.
  return appendLayer(chain, "Remove", [](JsonValue& s, const std::string&) {
    s.set("cr.maskLimitsNode", JsonValue::fromNumber(1));
    s.set("cr.spots", JsonValue::fromString("[]"));
  });
}

std::optional<std::string> removeLayer(const std::string& text, const std::string& id) {
  Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  const JsonValue& removed = chain.nodes[static_cast<size_t>(pos)];
  // Nodes that read from the removed layer are joined to its source: its own first input if that
  // is a string, else the node before it. With base, A and B wired in line, removing A leaves B
  // reading from base.
  std::string replacement = outputRefOf(chain.nodes[static_cast<size_t>(pos) - 1]);
  if (const JsonValue* in = removed.find("inputs");
      in && in->kind == Kind::Array && !in->elements.empty() && in->elements[0].kind == Kind::String)
    replacement = in->elements[0].string;
  // Copied before the erase, which invalidates the reference removed.
  const std::string removedId = stringMember(removed, "nodeID");
  chain.nodes.erase(chain.nodes.begin() + pos);
  for (JsonValue& n : chain.nodes) {
    JsonValue* in = n.find("inputs");
    if (!in || in->kind != Kind::Array) continue;
    for (JsonValue& e : in->elements)
      if (e.kind == Kind::String && e.string == removedId) e.string = replacement;
  }
  return serializeChain(chain.nodes);
}

std::optional<std::string> moveLayer(const std::string& text, const std::string& id, int32_t position) {
  Chain chain = parseChain(text, false);
  if (!std::all_of(chain.nodes.begin(), chain.nodes.end(), isDevelopNode)) return std::nullopt;
  std::vector<size_t> slots; // chain positions of the layers
  long d = -1;
  for (size_t i = 1; i < chain.nodes.size(); ++i) {
    // The first node with the id wins. d counts among the layers, as position does, so the layer
    // at chain position 3 has d = 2.
    if (d < 0 && !id.empty() && stringMember(chain.nodes[i], "nodeID") == id)
      d = static_cast<long>(slots.size());
    slots.push_back(i);
  }
  if (d < 0 || position < 0 || static_cast<size_t>(position) >= slots.size() || position == d)
    return std::nullopt;
  std::vector<JsonValue> layers;
  for (size_t s : slots) layers.push_back(std::move(chain.nodes[s]));
  // position is where the layer ends up, counted after it is taken out: with A, B, C and A moved
  // to 2, the list becomes B, C and then B, C, A.
  JsonValue moving = std::move(layers[static_cast<size_t>(d)]);
  layers.erase(layers.begin() + d);
  layers.insert(layers.begin() + position, std::move(moving));
  for (size_t k = 0; k < slots.size(); ++k) chain.nodes[slots[k]] = std::move(layers[k]);

  // The stored references still describe the old order, so every node is rewired in one line: the
  // base reads "root", each later node reads the one before it. Earlier inputs and "fork" members
  // are discarded.
  if (hasInputs(chain.nodes)) {
    std::string previous = "root";
    for (JsonValue& n : chain.nodes) {
      JsonValue inputs = JsonValue::array();
      inputs.push(JsonValue::fromString(previous));
      n.set("inputs", std::move(inputs));
      eraseMember(n, "fork");
      previous = outputRefOf(n);
    }
  }
  return serializeChain(chain.nodes);
}

std::optional<std::string> setLayerEnabled(const std::string& text, const std::string& id, bool on) {
  Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  JsonValue& node = chain.nodes[static_cast<size_t>(pos)];
  // Compares the value as read, so switching on a layer with no "enabled" member is no change and
  // the chain text is not rewritten.
  if (readEnabled(node) == on) return std::nullopt;
  node.set("enabled", JsonValue::fromBool(on));
  return serializeChain(chain.nodes);
}

std::optional<std::string> setLayerTitle(const std::string& text, const std::string& id, const std::string& title) {
  Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0 || title.empty()) return std::nullopt;
  JsonValue& node = chain.nodes[static_cast<size_t>(pos)];
  if (node.getString("title") == title) return std::nullopt;
  node.set("title", JsonValue::fromString(title));
  return serializeChain(chain.nodes);
}

} // namespace pm::editor::maskengine
