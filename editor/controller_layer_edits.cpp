// SPDX-License-Identifier: GPL-3.0-or-later
// The panels' develop edits while a layer may be selected: drags and commits of sliders, curves and
// bypassed sections go into the selected layer's settings in the chain, else to the base develop;
// and the masks panel's layer list: select, show or hide, invert, replace a mask list, reorder.
#include "editor/editor_controller.h"

#include "editor/base_masks.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_list_json.h"
#include "editor/new_mask_lists.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <climits>

namespace pm::editor::detail {

namespace {

// Sections whose reset goes to the base develop even while a layer is selected.
bool isGlobalSection(const std::string& section) {
  return section == "lens" || section == "decoding" || section == "color" || section == "crop";
}

} // namespace

// A drag step of one slider. With a layer selected, the value goes into a live copy of the chain
// and the base class is not called, even if the engine returned no new chain. Otherwise the base
// class previews it; the first flag matters on that route alone.
void Controller::editorLiveSlot_value_first(int64_t slot, double value, bool first) {
  const SlotMap one{{slot, value}};
  if (editSelectedLayerLive([&](const std::string& chain, const std::string& id) {
        return maskengine::setSlots(chain, id, one);
      }))
    return;
  PMEditorFileHost::editorLiveSlots_first(one, first);
}

// The same routing as for a single slot, with several values applied to the layer in one chain
// edit.
void Controller::editorLiveSlots_first(const SlotMap& slots, bool first) {
  if (editSelectedLayerLive([&](const std::string& chain, const std::string& id) {
        return maskengine::setSlots(chain, id, slots);
      }))
    return;
  PMEditorFileHost::editorLiveSlots_first(slots, first);
}

// The curve version of the live routing: the points replace the given channel's curve in the
// selected layer, or go to the base class when no layer is selected.
void Controller::editorLiveCurve_points_first(int64_t channel, const PointList& points, bool first) {
  if (editSelectedLayerLive([&](const std::string& chain, const std::string& id) {
        return maskengine::setCurve(chain, id, channel, points);
      }))
    return;
  PMEditorFileHost::editorLiveCurve_points_first(channel, points, first);
}

// The commit that follows a drag. The layer route relies on writeChain to ask canEdit; the base
// route has to ask for itself, so the check must stay on that line.
void Controller::editorSetSlots_undoName(const SlotMap& slots, const std::string& undoName) {
  if (const std::optional<maskengine::LayerEntry> layer = selectedLayer()) {
    const std::string id = layer->id;
    writeChain(undoName, [&](const std::string& chain) { return maskengine::setSlots(chain, id, slots); });
    return;
  }
  if (canEdit()) PMEditorFileHost::editorSetSlots_undoName(slots, undoName);
}

// The bits are handed over whole, so they replace the bypass state of the layer or of the base
// develop instead of toggling single sections.
void Controller::editorSetSectionsBypassed_undoName(int64_t bits, const std::string& undoName) {
  if (const std::optional<maskengine::LayerEntry> layer = selectedLayer()) {
    const std::string id = layer->id;
    writeChain(undoName, [&](const std::string& chain) { return maskengine::setBypass(chain, id, bits); });
    return;
  }
  if (canEdit()) PMEditorFileHost::editorSetSectionsBypassed_undoName(bits, undoName);
}

void Controller::editorSetCurve_points_undoName(int64_t channel, const PointList& points,
                                                const std::string& undoName) {
  if (const std::optional<maskengine::LayerEntry> layer = selectedLayer()) {
    const std::string id = layer->id;
    writeChain(undoName,
               [&](const std::string& chain) { return maskengine::setCurve(chain, id, channel, points); });
    return;
  }
  if (canEdit()) PMEditorFileHost::editorSetCurve_points_undoName(channel, points, undoName);
}

// Curves, link and mirror travel together in one change, so one undo brings back all three.
void Controller::editorSetLabCurves_link_mirror_undoName(const std::vector<PointList>& curves, bool link,
                                                         bool mirror, const std::string& undoName) {
  if (const std::optional<maskengine::LayerEntry> layer = selectedLayer()) {
    const std::string id = layer->id;
    writeChain(undoName,
               [&](const std::string& chain) { return maskengine::setLab(chain, id, curves, link, mirror); });
    return;
  }
  if (canEdit()) PMEditorFileHost::editorSetLabCurves_link_mirror_undoName(curves, link, mirror, undoName);
}

// Picks one of several routes. With a layer selected, "toneCurve" resets that layer's curves and
// ignores the slots, while "crop" still goes to the base class. Without a layer, "basic" is
// handled here and other sections go to the base class.
void Controller::editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                                   const std::string& undoName) {
  // Asked once at the top because the routes that end in the base develop have no check of their
  // own in this method.
  if (!canEdit()) return;
  if (!isGlobalSection(section)) {
    if (const std::optional<maskengine::LayerEntry> layer = selectedLayer()) {
      const std::string id = layer->id;
      writeChain(undoName, [&](const std::string& chain) {
        return section == "toneCurve" ? maskengine::resetCurves(chain, id)
                                      : maskengine::setSlots(chain, id, slots);
      });
      return;
    }
  }
  // Reached for the base develop only, since a selected layer has returned above. The slider
  // values and the profile and look keys change inside one edit, so a single undo restores them
  // together.
  if (section == "basic") {
    writeUndoName_change(undoName, [slots](ns::Dict& d) {
      if (!slots.empty()) {
        // The current values are read first and the given slots laid over them, so sliders not
        // named in slots keep their value. Indices outside the list, such as -1 or the list's
        // size, are skipped. With empty slots the adjustments stay as they are.
        std::vector<double> values = pm::editor::slotValues(d);
        for (const auto& [index, value] : slots)
          if (index >= 0 && index < int64_t(values.size())) values[size_t(index)] = value;
        pm::editor::writeNumberArray(values, d, "cr.adj.");
      }
      // These keys lie outside the slot values, so resetting the sliders alone would leave them in
      // place. They are erased even when no slots were given.
      for (const char* key : {"cr.profile", "cr.profileLook", "cr.look", "cr.icc"}) d.erase(key);
    });
    return;
  }
  PMEditorFileHost::editorResetSection_slots_undoName(section, slots, undoName);
}

// Selecting the layer that is already selected returns early, which keeps an open floating panel
// open.
void Controller::editorMaskSelect(const std::string& layer) {
  if (layer == selectedLayerId) return;
  selectedLayerId = layer;
  // A mask panel keeps the layer id it was opened with, so leaving it open would let it go on
  // editing the layer selected before.
  overlay.dismissPanel();
  // Without a stage the new selection is still kept; just the refresh of the view is skipped.
  if (!stage) return;
  stage->setSnapshot(snapshot());
  if (stage->isToneCurveOpen()) requestRender();
}

// The undo name describes the action from the state before it: an enabled layer without masks
// gives "Hide Layer", a disabled one with masks gives "Show Mask".
void Controller::editorMaskToggleVisible(const std::string& layerId) {
  const std::optional<maskengine::LayerEntry> layer = findMaskLayer(layerId);
  if (!layer) return;
  // The target state is fixed before the edit runs, so the write sets a definite value that agrees
  // with the undo name.
  const bool on = !layer->enabled;
  const char* name = layer->masks.empty() ? (layer->enabled ? "Hide Layer" : "Show Layer")
                                          : (layer->enabled ? "Hide Mask" : "Show Mask");
  // Base masks are not entries of the chain, so they are written by their own method, which gives
  // the edit the mask's index in the list instead of a layer id.
  if (isBaseMaskId(layerId)) {
    writeBaseMasks(layerId, pm::l10n::tr(std::string(name)),
                   [on](const std::string& masks, size_t index) { return showBaseMask(masks, index, on); });
    return;
  }
  writeChain(pm::l10n::tr(std::string(name)),
             [&](const std::string& chain) { return maskengine::setLayerEnabled(chain, layerId, on); });
}

// Base masks and layer masks need no distinction here, because writeMasks does the routing.
void Controller::editorMaskInvert(const std::string& layerId) {
  writeMasks(layerId, pm::l10n::tr(std::string("Invert Mask")),
             [](const std::string& masks) { return pm::editor::invertMaskList(masks); });
}

void Controller::editorMaskSetMasks_layer_undoName(const std::string& masks, const std::string& layerId,
                                                   const std::string& undoName) {
  // The edit ignores the current list and returns the given one. An empty text still counts as a
  // result, unlike nullopt, which would mean no change.
  writeMasks(layerId, undoName, [&](const std::string&) { return std::optional<std::string>(masks); });
}

void Controller::editorMaskMove_to(const std::string& layerId, int64_t position) {
  // A position beyond the 32-bit range is past every end the engine knows.
  const int32_t target = int32_t(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
  if (isBaseMaskId(layerId)) return; // the base develop's masks keep their order below the layers
  // The id passed as the last argument makes the moved layer the selected one, provided the engine
  // returned a new chain.
  writeChain(
      pm::l10n::tr(std::string("Reorder Masks")),
      [&](const std::string& chain) { return maskengine::moveLayer(chain, layerId, target); }, layerId);
}

} // namespace pm::editor::detail
