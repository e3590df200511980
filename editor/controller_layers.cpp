// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's side of the layer chain: the chain text, the selected layer, and the one writer
// through which every change of layers, masks and spots becomes one undoable step.
#include "editor/editor_controller.h"

#include "editor/camera_profile_menu.h"
#include "editor/develop_map.h"
#include "foundation/log.h"
#include "foundation/path.h"

namespace pm::editor::detail {

namespace {
// The chain is stored as text inside the develop itself, so undo, copying and the sidecar treat it
// like any other setting.
constexpr const char* kChainKey = "pm.chain";
}

std::string Controller::chainText() const {
  return stringValue(develop, kChainKey);
}

// Turns the stored edges into left, top, width and height. Edges of 0.1 and 0.9 give a width of
// 0.8; a photo without crop keys gives 0, 0, 1, 1, the full frame.
std::array<double, 4> Controller::cropRect() const {
  const double left = numberValue(develop, "cr.cropL", 0), top = numberValue(develop, "cr.cropT", 0);
  const double right = numberValue(develop, "cr.cropR", 1), bottom = numberValue(develop, "cr.cropB", 1);
  return {left, top, right - left, bottom - top};
}

// Looks the id up in the current chain each time, so an id no longer found there, for instance
// after an undo, gives nullopt and edits go to the base develop. The stored id is not cleared.
std::optional<maskengine::LayerEntry> Controller::selectedLayer() const {
  if (selectedLayerId.empty()) return std::nullopt;
  return maskengine::findLayer(chainText(), selectedLayerId);
}

// Works on a copy, so the open photo's develop keeps its chain.
ns::Dict Controller::developWithoutChain() const {
  ns::Dict copy = develop;
  copy.erase(kChainKey);
  return withEffectiveCameraProfile(path, copy);
}

// The edit receives the current chain text and returns the new one, or nullopt for no change. In
// that case there is no undo step, no log line and no change of selection.
void Controller::writeChain(const std::string& undoName, const ChainEdit& edit,
                            const std::optional<std::string>& selectLayer) {
  if (!canEdit()) return;
  const std::optional<std::string> chain = edit(chainText());
  if (!chain) return;
  // Done once the edit has succeeded but before the write, so whatever the write sets off already
  // sees the new selection.
  if (selectLayer) selectedLayerId = *selectLayer;
  dropPresetPreviews();
  const std::string text = *chain;
  writeUndoName_change(undoName, [text](ns::Dict& d) { d.set(kChainKey, ns::Any(text)); });
  pm::log::write("app", "MASKS: " + pm::path::lastComponent(path) + " — " + undoName + " (" +
                            std::to_string(maskengine::listLayers(text).size()) + " layers)");
}

void Controller::writeMasks(const std::string& layerId, const std::string& undoName,
                            const maskengine::ListEdit& edit) {
  if (isBaseMaskId(layerId)) {
    writeBaseMask(layerId, undoName, edit);
    return;
  }
  writeChain(undoName, [&](const std::string& chain) { return maskengine::editMasks(chain, layerId, edit); });
}

// Has no route for base masks: the id is always looked up in the chain.
void Controller::writeSpots(const std::string& layerId, const std::string& undoName,
                            const maskengine::ListEdit& edit) {
  writeChain(undoName, [&](const std::string& chain) { return maskengine::editSpots(chain, layerId, edit); });
}

// Returns whether a layer is selected, not whether the edit worked. Callers use true as the sign
// to leave the base develop alone. Nothing is written to the develop and no undo step arises.
bool Controller::editSelectedLayerLive(const LiveLayerEdit& edit) {
  const std::optional<maskengine::LayerEntry> layer = selectedLayer();
  if (!layer) return false;
  // Each step starts from the chain in the develop, not from the previous live one, so drag steps
  // replace each other instead of adding up. If the edit yields nothing, the earlier live override
  // stays.
  if (const std::optional<std::string> chain = edit(chainText(), layer->id)) {
    ns::Dict overrides;
    overrides.set(kChainKey, ns::Any(*chain));
    live = std::move(overrides);
  }
  requestRender();
  return true;
}

} // namespace pm::editor::detail
