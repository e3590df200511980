// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's side of the retouch spots: the previews and the visualisation switch the
// controller drives, kept in the masks panel's record, and the visualisation pictures it delivers
// under the key the spot tool asked with.
#include "editor/editor_window_stage.h"

#include "editor/editor_host.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/spot_tool.h"

namespace {

const PMEditorMaskRow* selectedRow(const PMEditorSnapshot& snapshot) {
  if (snapshot.selectedMaskId.empty()) return nullptr;
  for (const PMEditorMaskRow& row : snapshot.maskRows)
    if (row.id == snapshot.selectedMaskId) return &row;
  return nullptr;
}

} // namespace

void PMEditorWindowStage::setSpotPreview(bool on) {
  pme::MaskUI& ui = pme::maskUI(*ctx_);
  ui.spotPanelOpen = on;
  if (!on) ui.liveSpotSize = ui.liveSpotFeather = -1;
  redraw();
}

void PMEditorWindowStage::setSpotPreviewSize_feather(double size, double feather) {
  pme::MaskUI& ui = pme::maskUI(*ctx_);
  ui.liveSpotSize = float(size);
  ui.liveSpotFeather = float(feather);
  redraw();
}

void PMEditorWindowStage::setVisualizeSpots(bool on) {
  // The host logs and announces every switch, from the menu or the viewer's key alike.
  pme::setSpotVisualization(*ctx_, on);
  redraw();
}

bool PMEditorWindowStage::isVisualizingSpots() {
  return pme::maskUI(*ctx_).spotVizOn;
}

void PMEditorWindowStage::refreshSpotVisualization() {
  ++pme::maskUI(*ctx_).spotVizGeneration;
  redraw();
}

int64_t PMEditorWindowStage::selectedSpotIndex() {
  // The spot tool is active while the selected layer carries spots and the crop page is closed.
  const PMEditorMaskRow* row = ctx_->snapshot ? selectedRow(*ctx_->snapshot) : nullptr;
  if (!row || !row->hasSpots || pme::panels(*ctx_).cropPageOpen) return -1;
  return pme::maskUI(*ctx_).selectedSpot;
}

void PMEditorWindowStage::setSpotVisualization(const uint8_t* pixels, size_t byteCount, int64_t width,
                                               int64_t height, const std::string& key) {
  setNamedImage(pixels, byteCount, width, height, key);
}
