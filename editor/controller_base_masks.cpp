// SPDX-License-Identifier: GPL-3.0-or-later
// The masks of the base develop: the mask list a sidecar keeps beside the layer chain ("cr.masks",
// the sidecar's JWMasks), each mask listed in the masks panel as a row of the Global develop and
// edited, hidden, inverted or deleted there like a layer's mask. Each change rewrites that list
// alone as one undo step; a photo whose masks are not touched keeps its list as it was read.
// UI thread only.
#include "editor/base_masks.h"
#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "foundation/log.h"
#include "foundation/path.h"

namespace pm::editor::detail {

bool Controller::isBaseMaskId(const std::string& id) {
  return baseMaskIndex(id).has_value();
}

std::vector<maskengine::LayerEntry> Controller::baseMaskLayers() const {
  return listBaseMasks(stringValue(develop, kBaseMasksKey));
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
  return writeBaseMasks(
      id, undoName, [&](const std::string& masks, size_t index) { return editBaseMask(masks, index, edit); });
}

bool Controller::writeBaseMasks(const std::string& id, const std::string& undoName,
                                const BaseMasksEdit& edit) {
  const std::optional<size_t> index = baseMaskIndex(id);
  if (!index || !canEdit()) return false;
  const std::string before = stringValue(develop, kBaseMasksKey);
  const std::optional<std::string> edited = edit(before, *index);
  if (!edited || *edited == before) return false;
  const std::string text = *edited;
  const size_t count = listBaseMasks(text).size();
  // A selected mask that is gone leaves the Global develop selected.
  if (count < listBaseMasks(before).size() && selectedLayerId == id) selectedLayerId.clear();
  dropPresetPreviews();
  writeUndoName_change(undoName, [text](ns::Dict& d) { d.set(kBaseMasksKey, ns::Any(text)); });
  pm::log::write("app", "MASKS: " + pm::path::lastComponent(path) + " — " + undoName + " (" +
                            std::to_string(count) + " masks of the Global develop)");
  return true;
}

} // namespace pm::editor::detail
