// SPDX-License-Identifier: GPL-3.0-or-later
// The mask engine: reads and edits the layered develop chain (the JSON text under "pm.chain"):
// its layers, each layer's masks, spots, slot values, bypassed sections and tone curves.
//
// Every operation is a pure function over text: chain text in, the complete new chain text (or
// nothing when there is nothing to change) out. No state but the slot defaults, computed once;
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::editor::maskengine {

// One layer as listLayers reports it.
struct LayerEntry {
  int32_t index = 0;                // position in the chain, 1 or more
  std::string id;                   // "nodeID"
  std::string title;                // "title"
  std::string masks;                // "cr.masks" text; empty when absent or not a string
  bool enabled = true;              // "enabled" as read leniently
  std::optional<std::string> spots; // "cr.spots", only when masks is empty and it is a string
};

// The develop nodes after the base node, in chain order.
std::vector<LayerEntry> listLayers(const std::string& chain);
// The first layer with the id; nothing for an empty id.
std::optional<LayerEntry> findLayer(const std::string& chain, const std::string& id);
// True when every node is a develop node and no title marks a joined or outside mask. A non-empty
// text that is no chain (unparsable, or not an array) is not plain: it is someone else's document.
bool isPlainLayerChain(const std::string& chain);

// A new layer at the end (titled "Mask N" with a mask list, else "Layer N"); the chain text and
// the new node's id. The empty text starts a chain with a base node; an unreadable one gives nothing.
std::optional<std::pair<std::string, std::string>> insertLayer(const std::string& chain,
                                                               const std::optional<std::string>& masks);
// A new spot-removal layer ("Remove N") with an empty spot list.
std::optional<std::pair<std::string, std::string>> insertSpotsLayer(const std::string& chain);
std::optional<std::string> removeLayer(const std::string& chain, const std::string& id);
// position counts among the layers, 0 the first.
std::optional<std::string> moveLayer(const std::string& chain, const std::string& id, int32_t position);
std::optional<std::string> setLayerEnabled(const std::string& chain, const std::string& id, bool on);
// The layer's title ("title"); nothing for an empty title or one the layer has already.
std::optional<std::string> setLayerTitle(const std::string& chain, const std::string& id, const std::string& title);

// An edit of a mask or spot list text: the new text, or nothing for no change.
using ListEdit = std::function<std::optional<std::string>(const std::string&)>;

std::optional<std::string> editMasks(const std::string& chain, const std::string& id, const ListEdit& edit);
// Only on a spot-removal layer; the edit gets "[]" when the layer has no spot list yet.
std::optional<std::string> editSpots(const std::string& chain, const std::string& id, const ListEdit& edit);
// Slot numbers 0 to 100 are set; others are ignored. Always a chain once the layer is found.
std::optional<std::string> setSlots(const std::string& chain, const std::string& id,
                                    const std::map<int64_t, double>& values);
// The layer's 101 slot values, defaults where it stores none.
std::optional<std::vector<double>> getSlots(const std::string& chain, const std::string& id);
std::optional<std::string> setBypass(const std::string& chain, const std::string& id, int64_t bits);
// 0 for an unknown layer.
int64_t getBypass(const std::string& chain, const std::string& id);

inline constexpr int kCurveChannels = 7; // master, red, green, blue, Lab L, a, b

struct LayerCurves {
  std::array<std::vector<double>, kCurveChannels> curves; // flat x, y lists
  bool abLink = false;
  bool abMirror = true;
};

std::optional<LayerCurves> getCurves(const std::string& chain, const std::string& id);
// channel 0 to 6; points a flat x, y list.
std::optional<std::string> setCurve(const std::string& chain, const std::string& id, int64_t channel,
                                    const std::vector<double>& points);
// The Lab lightness, a and b curves (the first three lists) with the link and mirror switches.
std::optional<std::string> setLab(const std::string& chain, const std::string& id,
                                  const std::vector<std::vector<double>>& curves, bool link, bool mirror);
// Every curve straight again; the switches back to their derived defaults.
std::optional<std::string> resetCurves(const std::string& chain, const std::string& id);

// The 101 slot defaults of an empty develop.
const std::array<double, 101>& defaultSlots();

} // namespace pm::editor::maskengine
