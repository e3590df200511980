// SPDX-License-Identifier: GPL-3.0-or-later
// The masks panel's part of the editor snapshot: one row per layer of the chain, the selected
// layer and its develop values, and whether the chain can be edited here.
#include "editor/editor_controller.h"

#include "editor/new_mask_lists.h"
#include "win/shell/l10n.h"

#include <algorithm>

namespace pm::editor::detail {

namespace {

// A colour-range or luminance-range component, found as the mask-list writer spells its kind.
bool hasRangeComponent(const std::string& masks) {
  return masks.find(R"("t":"color")") != std::string::npos || masks.find(R"("t":"lum")") != std::string::npos;
}

} // namespace

void Controller::fillMaskRows(PMEditorSnapshot& s) {
  const std::string chain = chainText();
  std::vector<maskengine::LayerEntry> layers = maskengine::listLayers(chain);
  // The base develop's own masks follow the layers, next to the Global row they belong to.
  const std::vector<maskengine::LayerEntry> baseMasks = baseMaskLayers();
  layers.insert(layers.end(), baseMasks.begin(), baseMasks.end());
  if (!selectedLayerId.empty() &&
      std::none_of(layers.begin(), layers.end(), [&](const auto& l) { return l.id == selectedLayerId; }))
    selectedLayerId.clear();
  s.maskRows.clear();
  bool rangeComponent = false;
  for (const maskengine::LayerEntry& layer : layers) {
    rangeComponent = rangeComponent || hasRangeComponent(layer.masks);
    PMEditorMaskRow row;
    row.id = layer.id;
    row.name = layer.title;
    row.masks = layer.masks;
    row.spots = layer.spots.value_or(std::string());
    row.noMasks = layer.masks.empty();
    row.hasSpots = layer.spots.has_value();
    row.hidden = !layer.enabled;
    row.inverted = !layer.masks.empty() && maskListInverted(layer.masks);
    s.maskRows.push_back(std::move(row));
  }
  for (PMEditorMaskRow& row : pendingAIMaskRows()) s.maskRows.push_back(std::move(row));
  s.selectedMaskId = selectedLayerId;
  // Colour and luminance ranges read the photo's pixels: have them ready while such a mask exists.
  if (rangeComponent) prepareMaskPixels();
  s.masksAvailable = maskengine::isPlainLayerChain(chain);
  s.masksMessage =
      s.masksAvailable
          ? std::string()
          : pm::l10n::tr(std::string("This photo's develop chain has mixers: edit its masks in Vorsk"));
  // A base mask belongs to the Global develop: the panels go on showing the base's values.
  if (selectedLayerId.empty() || isBaseMaskId(selectedLayerId)) return;
  // The panels show the selected layer's values; the measured white balance is the base's.
  if (const std::optional<std::vector<double>> slots = maskengine::getSlots(chain, selectedLayerId))
    s.slotValues = *slots;
  s.bypassBits = maskengine::getBypass(chain, selectedLayerId);
  if (const std::optional<maskengine::LayerCurves> curves = maskengine::getCurves(chain, selectedLayerId)) {
    s.masterCurve = curves->curves[0];
    for (size_t i = 0; i < s.channelCurves.size(); ++i) s.channelCurves[i] = curves->curves[i + 1];
    s.abLink = curves->abLink;
    s.abMirror = curves->abMirror;
  }
  s.autoWhiteBalance.clear();
}

} // namespace pm::editor::detail
