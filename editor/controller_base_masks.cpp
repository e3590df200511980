// SPDX-License-Identifier: GPL-3.0-or-later
// The masks of the base develop: the mask list a sidecar keeps beside the layer chain ("cr.masks",
// the sidecar's JWMasks), each mask listed in the masks panel as a row of the Global develop and
// edited, hidden, inverted or deleted there like a layer's mask. Each change rewrites that list
// alone as one undo step; a photo whose masks are not touched keeps its list as it was read.
// UI thread only.
#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "editor/mask_list_json.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <charconv>

namespace pm::editor::detail {

namespace {

constexpr std::string_view kBaseMaskPrefix = "cr.masks#";
constexpr const char* kBaseMasksKey = "cr.masks";

std::optional<size_t> baseMaskIndex(const std::string& id) {
  if (id.size() <= kBaseMaskPrefix.size() || id.compare(0, kBaseMaskPrefix.size(), kBaseMaskPrefix) != 0)
    return std::nullopt;
  size_t index = 0;
  const char* first = id.data() + kBaseMaskPrefix.size();
  const char* last = id.data() + id.size();
  const auto [end, error] = std::from_chars(first, last, index);
  if (error != std::errc() || end != last) return std::nullopt;
  return index;
}

} // namespace

bool Controller::isBaseMaskId(const std::string& id) {
  return baseMaskIndex(id).has_value();
}

std::vector<maskengine::LayerEntry> Controller::baseMaskLayers() const {
  std::vector<maskengine::LayerEntry> out;
  std::vector<JWMaskLayer> masks;
  if (!readMaskList(stringValue(develop, kBaseMasksKey), masks)) return out;
  for (size_t i = 0; i < masks.size(); ++i) {
    maskengine::LayerEntry entry;
    entry.id = std::string(kBaseMaskPrefix) + std::to_string(i);
    entry.title = masks[i].name.empty() ? "Mask " + std::to_string(i + 1) : masks[i].name;
    entry.enabled = masks[i].on;
    JWMaskLayer single = masks[i];
    single.on = true; // the row's eye shows the switch; the row's own list draws the mask
    entry.masks = writeMaskList({single});
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<maskengine::LayerEntry> Controller::findMaskLayer(const std::string& id) const {
  if (const std::optional<size_t> index = baseMaskIndex(id)) {
    std::vector<maskengine::LayerEntry> base = baseMaskLayers();
    if (*index >= base.size()) return std::nullopt;
    return std::move(base[*index]);
  }
  return maskengine::findLayer(chainText(), id);
}

bool Controller::writeBaseMask(const std::string& id, const std::string& undoName,
                               const maskengine::ListEdit& edit) {
  const std::optional<size_t> index = baseMaskIndex(id);
  if (!index || !canEdit()) return false;
  std::vector<JWMaskLayer> masks;
  if (!readMaskList(stringValue(develop, kBaseMasksKey), masks) || *index >= masks.size()) return false;
  const bool on = masks[*index].on;
  JWMaskLayer single = masks[*index];
  single.on = true;
  const std::optional<std::string> edited = edit(writeMaskList({single}));
  if (!edited) return false;
  std::vector<JWMaskLayer> replacement;
  if (!edited->empty() && !readMaskList(*edited, replacement)) return false;
  if (replacement.size() == 1) replacement.front().on = on && replacement.front().on;
  masks.erase(masks.begin() + std::ptrdiff_t(*index));
  masks.insert(masks.begin() + std::ptrdiff_t(*index), replacement.begin(), replacement.end());
  const std::string text = writeMaskList(masks);
  if (text == stringValue(develop, kBaseMasksKey)) return false;
  // A selected mask that is gone leaves the Global develop selected.
  if (replacement.empty() && selectedLayerId == id) selectedLayerId.clear();
  dropPresetPreviews();
  writeUndoName_change(undoName, [text](ns::Dict& d) { d.set(kBaseMasksKey, ns::Any(text)); });
  pm::log::write("app", "MASKS: " + pm::path::lastComponent(path) + " — " + undoName + " (" +
                            std::to_string(masks.size()) + " masks of the Global develop)");
  return true;
}

} // namespace pm::editor::detail
