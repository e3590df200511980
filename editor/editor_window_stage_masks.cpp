// SPDX-License-Identifier: GPL-3.0-or-later
// The editor stage's mask-tool state that the controller's mask panel sets: the brush circle, the
// panel's presence and the parameters previewed on the selected mask. UI thread only.
#include "editor/editor_window_stage.h"
#include "editor/panels/masks_panel.h"

void PMEditorWindowStage::setBrushPreview(bool on) {
  pme::maskUI(context()).brushPreview = on;
  redraw();
}

void PMEditorWindowStage::setBrushPreviewSize_feather(double size, double feather) {
  pme::MaskUI& ui = pme::maskUI(context());
  ui.brushPreviewSize = float(size);
  ui.brushPreviewFeather = float(feather);
  redraw();
}

void PMEditorWindowStage::setMaskPanelOpen(bool open) {
  pme::MaskUI& ui = pme::maskUI(context());
  ui.maskPanelOpen = open;
  if (!open) maskPreview_.reset();
  redraw();
}

void PMEditorWindowStage::previewMaskParameters(
    const std::optional<std::map<std::string, double>>& parameters) {
  maskPreview_ = parameters;
  pme::MaskUI& ui = pme::maskUI(context());
  ui.previewApplied = parameters.has_value();
  ++ui.revision;
  redraw();
}
