// SPDX-License-Identifier: GPL-3.0-or-later
// Adding layers to the open photo's chain: the add menu of the masks panel, one new layer per
// entry (plain, with a fresh mask of a kind, an AI mask, or a spot-removal layer), and the menu
// and number helpers the mask menus and panels share. UI thread only.
#include "editor/controller_masks.h"

#include "editor/ai_mask_lists.h"
#include "editor/editor_controller.h"
#include "editor/new_mask_lists.h"
#include "foundation/compat/ns_defaults.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <charconv>
#include <cmath>

namespace pm::editor::detail {

const std::array<MaskKindRow, 19> kMaskKinds = {{
    {"Adjustment Layer", "adjustment", "Add Adjustment Layer", false, false},
    {"Select Subject", "subject", "Add Subject Mask", true, true},
    {"Select Sky", "sky", "Add Sky Mask", false, true},
    {"Select Background", "background", "Add Background Mask", false, true},
    {"People", "people", "Add People Mask", false, true},
    {"Water", "water", "Add Water Mask", true, true},
    {"Vegetation", "vegetation", "Add Vegetation Mask", false, true},
    {"Architecture", "architecture", "Add Architecture Mask", false, true},
    {"Ground", "ground", "Add Ground Mask", false, true},
    {"Objects", "objects", "Add Objects Mask", false, false},
    {"Depth Range", "depth", "Add Depth Range Mask", true, true},
    {"Radial Gradient", "radial", "Add Radial Gradient Mask", true, false},
    {"Linear Gradient", "linear", "Add Linear Gradient Mask", false, false},
    {"Reflected Gradient", "reflected", "Add Reflected Gradient Mask", false, false},
    {"Brush", "brush", "Add Brush Mask", false, false},
    {"Polygon", "poly", "Add Polygon Mask", false, false},
    {"Color Range", "color", "Add Color Range Mask", true, false},
    {"Luminance Range", "lum", "Add Luminance Range Mask", false, false},
    {"Remove", "remove", "Add Remove Layer", true, false},
}};

std::pair<std::string, std::string> splitMenuId(const std::string& id) {
  const size_t colon = id.find(':');
  if (colon == std::string::npos) return {id, std::string()};
  return {id.substr(0, colon), id.substr(colon + 1)};
}

double menuIdNumber(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  if (!text.empty() && text.front() == '+') ++first; // from_chars takes no plus sign
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  (void)end;
  return error == std::errc() && std::isfinite(value) ? value : 0;
}

PMMenuItem makeNumberSubmenu(const std::string& title, const std::vector<int64_t>& values, double current,
                             const std::string& suffix, const std::string& prefix) {
  PMMenuItem parent;
  parent.title = title;
  for (const int64_t value : values) {
    PMMenuItem child;
    child.title = std::to_string(value) + suffix;
    child.id = prefix + ":" + std::to_string(value);
    child.checked = std::fabs(current - double(value)) < 0.001;
    parent.children.push_back(std::move(child));
  }
  return parent;
}

double preferenceNumberOr(const std::string& key, double fallback) {
  if (ns::defaults::objectForKey(key).isNull()) return fallback;
  return ns::defaults::doubleForKey(key);
}

std::vector<int64_t> intRange(int64_t from, int64_t to, int64_t step) {
  std::vector<int64_t> out;
  if (step <= 0) return out;
  for (int64_t v = from; v <= to; v += step) out.push_back(v);
  return out;
}

double valueOr(const std::map<std::string, double>& values, const std::string& key, double fallback) {
  const auto found = values.find(key);
  return found == values.end() ? fallback : found->second;
}

void Controller::editorMaskAddMenu_at(NUIPoint point) {
  if (path.empty()) return;
  const std::string reason = pm::ai::runtimeAvailable();
  std::vector<PMMenuItem> items;
  for (const MaskKindRow& row : kMaskKinds) {
    if (row.separatorBefore) {
      PMMenuItem separator;
      separator.separator = true;
      items.push_back(separator);
    }
    PMMenuItem item;
    item.title = pm::l10n::tr(row.title);
    item.id = std::string("add:") + row.kind;
    // Objects boxes are computed by the AI service too, though adding the layer is not.
    if ((row.needsAI || std::string_view(row.kind) == "objects") && !reason.empty()) {
      item.enabled = false;
      item.id.clear();
      item.shortcut = reason;
    }
    items.push_back(std::move(item));
  }
  const std::string chosen = runMenu_at(items, point);
  if (chosen.empty()) return;
  const auto [prefix, kind] = splitMenuId(chosen);
  if (prefix != "add") return;
  for (const MaskKindRow& row : kMaskKinds)
    if (kind == row.kind) {
      addMask(kind, pm::l10n::tr(row.undoName));
      return;
    }
}

void Controller::addMask(const std::string& kind, const std::string& undoName) {
  if (kind == "adjustment") {
    insertLayer(std::nullopt, undoName);
    return;
  }
  for (const MaskKindRow& row : kMaskKinds)
    if (row.needsAI && kind == row.kind) {
      addAIMask(kind, undoName);
      return;
    }
  if (kind == "remove") {
    const auto inserted = maskengine::insertSpotsLayer(chainText());
    if (!inserted) return;
    const std::string chain = inserted->first;
    writeChain(
        undoName, [chain](const std::string&) { return std::optional<std::string>(chain); },
        inserted->second);
    return;
  }
  if (kind == "objects") {
    insertLayer(emptyObjectsMaskList(), undoName);
    return;
  }
  const std::array<double, 4> crop = cropRect();
  const std::optional<std::string> masks = newMaskList(kind, crop[0], crop[1], crop[2], crop[3]);
  if (!masks) {
    showMessage(pm::l10n::tr(std::string("This kind of mask is not available.")));
    return;
  }
  insertLayer(masks, undoName);
  if (kind == "color" || kind == "lum") prepareMaskPixels();
}

void Controller::insertLayer(const std::optional<std::string>& masks, const std::string& undoName) {
  const auto inserted = maskengine::insertLayer(chainText(), masks);
  if (!inserted) return;
  const std::string chain = inserted->first;
  writeChain(
      undoName, [chain](const std::string&) { return std::optional<std::string>(chain); }, inserted->second);
}

} // namespace pm::editor::detail
