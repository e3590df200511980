// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's window stage: what the host hands it and the signals it gives the host.
#include "editor/editor_window_stage.h"

#include "editor/editor_host.h"
#include "editor/file_host.h"
#include "editor/panels/viewer.h"
#include "nui/pmg_runtime.h"

namespace pme {

void EdCtx::showMessage(const std::string& text) {
  message = text;
  messageTime = pmg::now();
  askFrame();
}

void EdCtx::askFrame() {
  if (stageView) stageView->setNeedsDisplay();
}

} // namespace pme

PMEditorWindowStage::PMEditorWindowStage(PMEditorHost* host)
    : host_(host), ctx_(std::make_unique<pme::EdCtx>()) {
  ctx_->host = host;
}

PMEditorWindowStage::~PMEditorWindowStage() = default;

void PMEditorWindowStage::setStageView(NUIStageView* view) {
  ctx_->stageView = view;
}

void PMEditorWindowStage::setSnapshot(std::shared_ptr<const PMEditorSnapshot> snapshot) {
  if (!snapshot) return;
  // A snapshot of another photo forgets the custom white-balance entry.
  if (snapshot->fileName != ctx_->snapshot->fileName) ctx_->selections.erase("wbCustom");
  ctx_->snapshot = std::move(snapshot);
  const PMEditorSnapshot& s = *ctx_->snapshot;
  ctx_->bypassBits = s.bypassBits < 0 ? 0 : s.bypassBits;
  auto toFloats = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
  ctx_->curvePoints[0] = toFloats(s.masterCurve);
  for (size_t i = 0; i < 6; ++i) ctx_->curvePoints[i + 1] = toFloats(s.channelCurves[i]);
  ctx_->askFrame();
}

void PMEditorWindowStage::showMessage(const std::string& text) {
  ctx_->showMessage(text);
}

void PMEditorWindowStage::setHistogram(const float* bins, size_t count) {
  ctx_->histogramBins.clear();
  if (bins && count >= 256) ctx_->histogramBins.assign(bins, bins + count);
  ctx_->askFrame();
}

void PMEditorWindowStage::setImageStats(const float* values, size_t count) {
  ctx_->imageStatsFromRenderer = true;
  ctx_->imageStats.clear();
  if (values && count >= 10) ctx_->imageStats.assign(values, values + 10);
  ctx_->askFrame();
}

void PMEditorWindowStage::resetViewState() {
  if (ctx_->vg) {
    for (const std::string* name :
         {&ctx_->photoImageName.current, &ctx_->photoImageName.previous, &ctx_->photoImageName.tier})
      if (!name->empty()) ctx_->images.remove(ctx_->vg, *name);
  }
  ctx_->photoImageName = {};
  pending_ = {};
  ctx_->zoomMode = 0;
  ctx_->zoomFactor = 1;
  ctx_->imageWidth = ctx_->imageHeight = 0;
  ctx_->panX = ctx_->panY = 0;
  ctx_->panning = false;
  ctx_->histogramBins.clear();
  ctx_->imageStats.clear();
  ctx_->cropHandle = -1;
  ctx_->levelTool = false;
  ctx_->pressedId.clear(); // the press owner (activeTarget)
  ctx_->askFrame();
}

bool PMEditorWindowStage::isToneCurveOpen() const {
  return ctx_->closedSections.count("toneCurve") == 0;
}

void PMEditorWindowStage::setImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                   const std::string& name, bool halfFloat) {
  // Zero, negative and overflowing sizes are refused, not wrapped into a small byte count.
  const std::optional<uint64_t> bytes = pme::pictureBytes(width, height, halfFloat ? 8 : 4);
  if (!pixels || !bytes || byteCount < *bytes) return;
  const uint64_t need = *bytes;
  // Without a drawing context (or until the next frame) the picture waits as the pending image;
  // the frame uploads it.
  pending_.pixels.assign(pixels, pixels + need);
  pending_.width = width;
  pending_.height = height;
  pending_.name = name;
  pending_.halfFloat = halfFloat;
  pending_.pending = true;
  ctx_->imageWidth = width;
  ctx_->imageHeight = height;
  ctx_->askFrame();
}

void PMEditorWindowStage::setSDRImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                      const std::string& name) {
  setImage(pixels, byteCount, width, height, name, false);
}

void PMEditorWindowStage::setHDRImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                      const std::string& name) {
  setImage(pixels, byteCount, width, height, name, true);
}

void PMEditorWindowStage::setFullTierImage(const uint8_t* pixels, size_t byteCount, int64_t width,
                                           int64_t height, bool hdr, const std::string& name,
                                           const std::string& baseName) {
  const std::optional<uint64_t> bytes = pme::pictureBytes(width, height, hdr ? 8 : 4);
  if (!ctx_->vg || name.empty() || !bytes || !pixels || byteCount < *bytes) return;
  if (!ctx_->photoImageName.tier.empty() && ctx_->photoImageName.tier != name)
    ctx_->images.remove(ctx_->vg, ctx_->photoImageName.tier);
  ctx_->photoImageName.tier = name;
  ctx_->photoImageName.tierBase = baseName;
  ctx_->askFrame();
}

void PMEditorWindowStage::didDraw(NUIStageView*) {
  if (host_) host_->editorStageReady();
}

int PMEditorWindowStage::draggingUpdated(NUIStageView*, const PMDragInfo& info, NUIPoint) {
  return sidecarPathsOf(info.paths).empty() ? 0 : 1;
}

bool PMEditorWindowStage::performDrop(NUIStageView*, const PMDragInfo& info, NUIPoint) {
  const std::vector<std::string> accepted = sidecarPathsOf(info.paths);
  if (accepted.empty() || !host_) return false;
  return host_->editorDropFiles(accepted);
}

void redrawEditorStage(PMEditorWindowStage* stage) {
  if (stage && stage->stageView()) stage->stageView()->setNeedsDisplay();
}
