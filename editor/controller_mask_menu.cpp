// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu of a layer row of the masks panel: the mask's amount, inversion, regeneration
// and deletion, and by what the mask is made of the brush preferences, a radial feather and the
// colour, luminance and depth ranges, and a spot layer's spot entries. Each develop change is one
// undo step. UI thread only.
#include "editor/ai_mask_lists.h"
#include "editor/controller_masks.h"
#include "editor/editor_controller.h"
#include "editor/mask_parameter_edits.h"
#include "editor/new_mask_lists.h"
#include "foundation/compat/ns_defaults.h"
#include "win/shell/l10n.h"

#include <algorithm>

namespace pm::editor::detail {

namespace {

// The brush tool's preferences the menu offers, with their defaults.
struct BrushMenuRow {
  const char* title;
  // The lowest value offered; the rows run from here to 100 in steps of 10.
  int64_t from;
  const char* key;
  // Used when the preference has no stored number.
  double fallback;
};
constexpr BrushMenuRow kBrushMenuRows[] = {
    {"Brush Size", 10, "JWRawMaskBrushSize", 25},
    {"Brush Feather", 0, "JWRawMaskBrushFeather", 50},
    {"Brush Flow", 10, "JWRawMaskBrushFlow", 100},
};

// Takes the part of a menu id after "range.". Both ends of a range share one name, so "lo" and
// "hi" each give "Luminance Range".
const char* rangeUndoName(const std::string& key) {
  if (key == "rg") return "Color Range Amount";
  if (key == "lo" || key == "hi") return "Luminance Range";
  if (key == "near" || key == "far") return "Depth Range";
  return "Feather Mask"; // the three feathers
}

PMMenuItem maskMenuItem(const std::string& title, const std::string& id) {
  PMMenuItem item;
  item.title = pm::l10n::tr(title);
  item.id = id;
  return item;
}

// Clearing the id and the children leaves nothing that could be chosen, and an empty id ends
// editorMaskMenu_at without a change. The reason appears where a shortcut would stand.
void disableMaskMenuItem(PMMenuItem& item, const std::string& why) {
  item.enabled = false;
  item.id.clear();
  item.children.clear();
  item.shortcut = pm::l10n::tr(why);
}

} // namespace

// Builds the items from the mask's current state, runs the menu, then acts on the id that comes
// back. The ids are the link between the two halves, so an item's id and its branch below must
// change together.
void Controller::editorMaskMenu_at(const std::string& layerId, NUIPoint point) {
  const std::optional<maskengine::LayerEntry> layer = findMaskLayer(layerId);
  if (!layer) return;
  const std::string& masks = layer->masks;
  const bool hasMask = !masks.empty();
  const char* noMask = "This layer has no mask.";

  std::vector<PMMenuItem> items;
  // The -1 for a layer without a mask lies outside the offered 10 to 100, so it stands for no
  // current amount.
  PMMenuItem amount = makeNumberSubmenu(pm::l10n::tr(std::string("Amount")), intRange(10, 100, 10),
                                        hasMask ? maskListAmount(masks) : -1, " %", "amount");
  PMMenuItem invert = maskMenuItem("Invert Mask", "invert");
  invert.checked = hasMask && maskListInverted(masks);
  PMMenuItem regenerate = maskMenuItem("Regenerate Mask", "regenerate");
  if (!hasMask) {
    disableMaskMenuItem(amount, noMask);
    disableMaskMenuItem(invert, noMask);
  }
  if (!hasMask || !canRegenerateMaskList(masks))
    disableMaskMenuItem(regenerate, "Only a mask computed from the photo's content can be regenerated.");
  items.push_back(std::move(amount));
  items.push_back(std::move(invert));
  items.push_back(std::move(regenerate));
  // The title depends on the mask but the id does not; the branches below work out again which
  // kind of deletion is meant.
  items.push_back(maskMenuItem(hasMask ? "Delete Mask" : "Delete Layer", "delete"));

  // Collected apart from the main items so that the separator is added only when something follows
  // it.
  std::vector<PMMenuItem> extra;
  if (hasMask) {
    const std::vector<int64_t> kinds = maskComponentKinds(masks);
    // All components are searched, so a mask built from a brush and a radial part gets the entries
    // of both.
    const auto has = [&kinds](int64_t kind) {
      return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    // The preference key becomes part of the item's id, which lets one branch below store all the
    // brush values without knowing them by name.
    if (has(2))
      for (const BrushMenuRow& row : kBrushMenuRows)
        extra.push_back(makeNumberSubmenu(pm::l10n::tr(std::string(row.title)), intRange(row.from, 100, 10),
                                          preferenceNumberOr(row.key, row.fallback), "",
                                          std::string("ud.") + row.key));
    if (has(0))
      extra.push_back(makeNumberSubmenu(pm::l10n::tr(std::string("Feather")), intRange(0, 100, 10),
                                        valueOr(maskParameters(masks), "f", -1), "", "panel.f"));
    for (const MaskRangeName& range : kMaskRangeNames) {
      const double value = maskRangeValue(range.name, masks);
      // A negative value means the mask has no such range, so 0 still gets an entry.
      if (value < 0) continue;
      extra.push_back(makeNumberSubmenu(pm::l10n::tr(std::string(range.title)), intRange(0, 100, 10), value,
                                        "", std::string("range.") + range.name));
    }
  }
  addSpotMenuItems(*layer, extra); // a spot layer's own entries, with or without a mask
  if (!extra.empty()) {
    PMMenuItem separator;
    separator.separator = true;
    items.push_back(separator);
    for (PMMenuItem& item : extra) items.push_back(std::move(item));
  }

  const std::string chosen = runMenu_at(items, point);
  // An empty id means nothing was chosen.
  if (chosen.empty()) return;
  // Items of a number submenu carry both a prefix and a number, hence the tests on prefix; plain
  // items are compared by their whole id.
  const auto [prefix, numberText] = splitMenuId(chosen);
  const double number = menuIdNumber(numberText);
  if (prefix == "amount") {
    writeMasks(layerId, pm::l10n::tr(std::string("Mask Amount")),
               [number](const std::string& list) { return setMaskListAmount(list, number); });
  } else if (chosen == "invert") {
    editorMaskInvert(layerId);
  } else if (chosen == "regenerate") {
    regenerateMask(layerId);
  } else if (chosen == "delete" && isBaseMaskId(layerId)) {
    // Has to be tested before the general deletion: a base mask is no layer of the chain, so it is
    // removed by writing an empty list in its place.
    writeBaseMask(layerId, pm::l10n::tr(std::string("Delete Mask")),
                  [](const std::string&) { return std::optional<std::string>(std::string()); });
  } else if (chosen == "delete") {
    // Removes the whole layer, its settings included, even when the title says "Delete Mask".
    writeChain(pm::l10n::tr(std::string(hasMask ? "Delete Mask" : "Delete Layer")),
               [layerId](const std::string& chain) { return maskengine::removeLayer(chain, layerId); });
  } else if (prefix.compare(0, 3, "ud.") == 0) {
    // Cuts off "ud.", so "ud.JWRawMaskBrushSize" stores under "JWRawMaskBrushSize". This changes a
    // preference of the brush tool, not the photo, so there is no undo step.
    ns::defaults::setDoubleForKey(number, prefix.substr(3));
  } else if (prefix == "panel.f") {
    writeMasks(layerId, pm::l10n::tr(std::string("Feather Mask")), [number](const std::string& list) {
      return applyMaskParameters(list, {{"f", number}});
    });
  } else if (prefix.compare(0, 6, "range.") != 0) {
    // Catches every id not matched so far that is not a range, so a new menu entry needs its
    // branch above this one.
    runSpotAction(*layer, chosen);
  } else {
    const std::string key = prefix.substr(6);
    writeMasks(layerId, pm::l10n::tr(std::string(rangeUndoName(key))),
               [key, number](const std::string& list) { return setMaskRangeValue(list, key, number); });
  }
}

} // namespace pm::editor::detail
