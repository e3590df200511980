// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's window stage: construction, the frame, textures, and what the host hands it.
#include "editor/editor_window_stage.h"

#include "editor/editor_host.h"
#include "editor/editor_trace.h"
#include "editor/host_overlay.h"
#include "editor/panels/inspector.h"
#include "editor/panels/mask_images.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/presets_tab.h"
#include "editor/panels/range_stats.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/spot_tool.h"
#include "editor/panels/viewer.h"
#include "foundation/compat/ns_defaults.h"
#include "nui/pmg_runtime.h"
#include "win/stage/vg/vg.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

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

namespace {

// PM_DEV_EDITOR_TRACE: the live picture this frame draws, and where the slider tracks are.
void traceFrame(pme::EdCtx& c, double width, double height) {
  if (const nui::ImageStore::Entry* shown = c.images.find(c.photoImageName.current))
    pm::editor::trace::noteFrameShows(c.photoImageName.current, shown->width, shown->height);
  std::vector<std::pair<std::string, nui::Rect>> tracks;
  for (const pme::Placed& p : pme::sectionLayout(c))
    if (p.row && p.row->kind == pme::PanelRow::kSlider)
      tracks.emplace_back(p.row->id, pme::sliderTrackRect(p.rect, p.row));
  pm::editor::trace::noteSliderTracks(tracks, width, height);
}

} // namespace

namespace editor_window_stage_detail {

// The strip is shown when the preference is absent, a true boolean or a non-zero number.
bool masksStripShownBy(const ns::Any& value) {
  using Kind = ns::Any::Kind;
  switch (value.kind) {
  case Kind::Null:
    return true;
  case Kind::Bool:
  case Kind::Int:
  case Kind::UInt:
  case Kind::Double:
    return value.doubleValue() != 0;
  default:
    return false;
  }
}

} // namespace editor_window_stage_detail

PMEditorWindowStage::PMEditorWindowStage(PMEditorHost* host)
    : host_(host), ctx_(std::make_unique<pme::EdCtx>()) {
  ctx_->host = host;
  const double width = ns::defaults::doubleForKey(kEditorInspectorWidthKey);
  if (width > 0) ctx_->inspectorWidth = float(width);
  ctx_->masksStripVisible =
      editor_window_stage_detail::masksStripShownBy(ns::defaults::objectForKey(kEditorMasksStripVisibleKey));
  ctx_->loadClosedSections();
  pme::installMaskThumbnails();
}

PMEditorWindowStage::~PMEditorWindowStage() = default;

void PMEditorWindowStage::setStageView(NUIStageView* view) {
  ctx_->stageView = view;
}

void PMEditorWindowStage::redraw() {
  ctx_->askFrame();
}

void PMEditorWindowStage::drawNow() {
  if (ctx_->stageView) ctx_->stageView->displayNow();
}

void PMEditorWindowStage::attach(NUIStageView* view, NVGcontext* vg) {
  if (!ctx_->stageView && view) ctx_->stageView = view;
  ctx_->vg = vg;
  ctx_->loadFonts();
}

bool PMEditorWindowStage::draw(NUIStageView* view, NVGcontext* vg, double width, double height,
                               double scale) {
  if (!ctx_->stageView && view) ctx_->stageView = view;
  pme::EdCtx& c = *ctx_;
  c.beginFrame(vg, float(width), float(height), float(scale), pmg::now(), nvgRGB(28, 30, 34));
  pme::forgetRowNodes(c);
  uploadPendingImage();
  const bool uploading = advanceSlicedUpload();
  c.layout(float(width), float(height));
  c.scrollBlockers.push_back(c.frame.grip);
  c.drawViewer();
  c.drawMasksStrip();
  c.drawInspector();
  if (pm::editor::trace::enabled()) traceFrame(c, width, height);
  c.drawTopBar();
  c.drawFooter();
  c.addFooterNodes();
  bool overlayWants = false;
  if (hostOverlay) overlayWants = hostOverlay->draw(c);
  std::vector<std::string> evicted;
  const bool another = c.endFrame(evicted);
  for (const std::string& name : evicted) {
    if (name == c.photoImageName.current) c.photoImageName.current.clear();
    if (name == c.photoImageName.previous) c.photoImageName.previous.clear();
    if (name == c.photoImageName.tier) {
      c.photoImageName.tier.clear();
      c.photoImageName.tierBase.clear();
    }
  }
  if (c.stageView) c.stageView->contentDrawn();
  const bool hdrChanged = halfFloatShownChanged();
  return another || overlayWants || hdrChanged || uploading;
}

namespace {

// Pictures of at least this many bytes upload in slices over several frames (a 512 × 512 8-bit
// picture); smaller ones in one go, which costs less than its bookkeeping.
constexpr uint64_t kSlicedUploadBytes = uint64_t(1) << 20;
// Each frame's share of a sliced upload.
constexpr double kUploadBudgetMs = 4.0;

// What the upload's textures are made from and noted in: the spare texture (null: none to use)
// and the texture made last with its levels.
struct UploadTextures {
  nui::ImageStore::Entry* spare = nullptr;
  int* made = nullptr;
  bool* madeLevels = nullptr;
};

// The sliced upload's texture calls on the stage's renderer, with the steady clock. A picture
// the viewer shows at its own size or larger (a live picture, drawn at the viewer's size at
// most) samples no smaller level: its texture is made without them. The renderer ignores the
// levels of such a texture.
// A spare texture of the same size, kind and levels takes the place of a new one.
class VgUploadTarget : public nui::SlicedUpload::Target {
public:
  explicit VgUploadTarget(NVGcontext* vg, const std::function<bool(int, int)>& shownReduced = {},
                          UploadTextures textures = {})
      : vg_(vg), shownReduced_(shownReduced), textures_(textures) {}
  int create(int width, int height, bool hdr) override {
    const bool levels = !shownReduced_ || shownReduced_(width, height);
    int image = 0;
    if (nui::ImageStore::Entry* spare = textures_.spare; spare && spare->image) {
      if (spare->width == width && spare->height == height && spare->hdr == hdr && spare->levels == levels)
        image = spare->image;
      else
        nvgDeleteImage(vg_, spare->image);
      *spare = {};
    }
    if (!image) {
      const int flags = (levels ? NVG_IMAGE_GENERATE_MIPMAPS : 0) | NVG_IMAGE_PREMULTIPLIED;
      image = hdr ? nvgCreateImageRGBA16F(vg_, width, height, flags, nullptr)
                  : nvgCreateImageRGBA(vg_, width, height, flags, nullptr);
    }
    if (textures_.made) *textures_.made = image;
    if (textures_.madeLevels) *textures_.madeLevels = levels;
    return image;
  }
  bool rows(int image, int y, int count, const void* pixels) override {
    return nvgUpdateImageRows(vg_, image, y, count, pixels);
  }
  bool levels(int image, const void* pixels) override { return nvgUpdateImageLevels(vg_, image, pixels); }
  void destroy(int image) override { nvgDeleteImage(vg_, image); }
  double nowMs() override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

private:
  NVGcontext* vg_;
  std::function<bool(int, int)> shownReduced_;
  UploadTextures textures_;
};

} // namespace

bool PMEditorWindowStage::halfFloatShownChanged() {
  const nui::ImageStore& s = ctx_->images;
  const bool shown = s.lastHdrFrame != 0 && s.lastHdrFrame + 1 >= s.frame;
  if (shown == halfFloatShown_) return false;
  halfFloatShown_ = shown;
  return true;
}

void PMEditorWindowStage::releaseTextures(NUIStageView*) {
  if (upload_.active() && ctx_->vg) {
    VgUploadTarget target(ctx_->vg);
    upload_.cancel(target);
  }
  if (spareTexture_.image && ctx_->vg) nvgDeleteImage(ctx_->vg, spareTexture_.image);
  spareTexture_ = {};
  ctx_->images.clear(ctx_->vg);
  ctx_->vg = nullptr;
}

void PMEditorWindowStage::didDraw(NUIStageView*) {
  if (host_) host_->editorStageReady();
}

void PMEditorWindowStage::setSnapshot(std::shared_ptr<const PMEditorSnapshot> snapshot) {
  // A snapshot of another photo (or none) forgets the custom white-balance entry.
  if (!snapshot || snapshot->fileName != ctx_->snapshot->fileName) {
    ctx_->selections.erase("wbCustom");
    pme::removeStoredChoice(*ctx_, "wbCustom");
  }
  ctx_->snapshot = snapshot ? std::move(snapshot) : std::make_shared<const PMEditorSnapshot>();
  const PMEditorSnapshot& s = *ctx_->snapshot;
  auto toFloats = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
  ctx_->curvePoints[0] = toFloats(s.masterCurve);
  ctx_->bypassBits = s.bypassBits < 0 ? 0 : s.bypassBits;
  for (size_t i = 0; i < 6; ++i) ctx_->curvePoints[i + 1] = toFloats(s.channelCurves[i]);
  redraw();
}

void PMEditorWindowStage::showMessage(const std::string& text) {
  ctx_->showMessage(text);
}

void PMEditorWindowStage::setHistogram(const float* bins, size_t count) {
  ctx_->histogramBins.clear();
  if (bins && count >= 256) ctx_->histogramBins.assign(bins, bins + count);
  redraw();
}

void PMEditorWindowStage::setImageStats(const float* values, size_t count) {
  ctx_->imageStatsFromRenderer = true;
  ctx_->imageStats.clear();
  if (values && count >= 10) ctx_->imageStats.assign(values, values + 10);
  redraw();
}

bool PMEditorWindowStage::valueFieldOpen() const {
  NUIOverlayHost* overlay = ctx_->stageView ? ctx_->stageView->overlayHost() : nullptr;
  return overlay && overlay->isTextEditActive();
}

void PMEditorWindowStage::resetViewState() {
  pme::EdCtx& c = *ctx_;
  if (NUIOverlayHost* overlay = c.stageView ? c.stageView->overlayHost() : nullptr)
    overlay->endTextEdit(false);
  if (c.vg) {
    if (c.stageView) c.stageView->nanoVGContext(); // the context must be current to delete textures
    for (const std::string* name :
         {&c.photoImageName.current, &c.photoImageName.previous, &c.photoImageName.tier})
      if (!name->empty()) c.images.remove(c.vg, *name);
  }
  pme::resetSpotTool(c);
  c.photoImageName = {};
  pending_ = {};
  c.zoomMode = 0;
  c.panX = c.panY = 0;
  c.panning = false;
  c.histogramBins.clear();
  c.imageStats.clear();
  c.cropHandle = -1;
  c.levelTool = false;
  pme::PanelState& panel = pme::panels(c);
  panel.customScale = 0;
  panel.imageW = panel.imageH = 0;
  panel.tierOn = false;
  panel.tierSize = 0;
  panel.cropDragKind = -1;
  panel.cropMoved = panel.liveStraightenOn = false;
  panel.levelOn = panel.levelDrawing = false;
  panel.zoomPressed = panel.zoomScrubbing = false;
  c.zoomScrubbing = c.zoomScrubMoved = false;
  pme::dropPresetPreviews(c);
  c.pressedId.clear();
  redraw();
}

bool PMEditorWindowStage::isToneCurveOpen() const {
  return ctx_->closedSections.count("toneCurve") == 0;
}

void PMEditorWindowStage::putImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                   const std::string& name, bool halfFloat) {
  // The owner named for this delivery serves it alone.
  std::shared_ptr<const uint8_t> owner = std::move(deliveryOwner_);
  deliveryOwner_.reset();
  // Zero, negative and overflowing sizes are refused, not wrapped into a small byte count.
  const std::optional<uint64_t> bytes = pme::pictureBytes(width, height, halfFloat ? 8 : 4);
  if (!pixels || !bytes || byteCount < *bytes || name.empty() || width > INT32_MAX || height > INT32_MAX)
    return;
  const uint64_t need = *bytes;
  pme::EdCtx& c = *ctx_;
  // The tone curve's headroom marks read how far each delivered frame reaches, unless the
  // renderer measured it itself.
  if (!c.imageStatsFromRenderer) {
    float stats[10];
    if (halfFloat && pme::measureRenderRange(pixels, width, height, stats))
      c.imageStats.assign(stats, stats + 10);
    else
      c.imageStats.clear();
  }
  if (!c.vg) {
    // Before attach the picture waits; the first frame after attach uploads it.
    pending_.pixels.assign(pixels, pixels + need);
    pending_.width = width;
    pending_.height = height;
    pending_.name = name;
    pending_.halfFloat = halfFloat;
    pending_.pending = true;
    redraw();
    return;
  }
  if (c.stageView) c.stageView->nanoVGContext();
  c.requestedImages.erase(name);
  if (need >= kSlicedUploadBytes) {
    // A large picture goes in over several frames, a slice of rows within each frame's share;
    // the one shown stays until it is whole. A newer delivery takes the place of one uploading.
    upload_.start(name, pixels, int(width), int(height), halfFloat, std::move(owner));
    redraw();
    return;
  }
  if (upload_.active()) {
    // A newer small picture wins over the large one still uploading.
    VgUploadTarget target(c.vg);
    upload_.cancel(target);
  }
  c.images.put(c.vg, name, pixels, int(width), int(height), halfFloat);
  showInstalled(name);
}

bool PMEditorWindowStage::advanceSlicedUpload() {
  pme::EdCtx& c = *ctx_;
  if (!upload_.active() || !c.vg) return upload_.active();
  VgUploadTarget target(c.vg, [this](int w, int h) { return pictureShownReduced(w, h); },
                        {&spareTexture_, &uploadTexture_, &uploadTextureLevels_});
  if (std::optional<nui::SlicedUpload::Done> done = upload_.step(target, kUploadBudgetMs)) {
    c.images.adopt(c.vg, done->name, done->image, done->width, done->height, done->hdr,
                   done->image == uploadTexture_ ? uploadTextureLevels_ : true);
    showInstalled(done->name);
  }
  return upload_.active();
}

void PMEditorWindowStage::showInstalled(const std::string& name) {
  pme::EdCtx& c = *ctx_;
  // The former current frame stays as the previous one until a newer frame replaces it.
  const std::string replaced = c.photoImageName.previous;
  if (name != c.photoImageName.current) {
    c.photoImageName.previous = c.photoImageName.current;
    c.photoImageName.current = name;
  }
  if (!replaced.empty() && replaced != c.photoImageName.current && replaced != c.photoImageName.previous) {
    // Its texture waits for the next large picture; the spare before it goes.
    if (std::optional<nui::ImageStore::Entry> let = c.images.take(replaced); let && c.vg) {
      if (spareTexture_.image) nvgDeleteImage(c.vg, spareTexture_.image);
      spareTexture_ = *let;
    }
  }
  redraw();
}

void PMEditorWindowStage::uploadPendingImage() {
  if (!pending_.pending) return;
  PMEditorPendingImage image = std::move(pending_);
  pending_ = {};
  if (!ctx_->vg) {
    pending_ = std::move(image); // still no context: it keeps waiting
    return;
  }
  putImage(image.pixels.data(), image.pixels.size(), image.width, image.height, image.name, image.halfFloat);
}

void PMEditorWindowStage::setSDRImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                      const std::string& name) {
  putImage(pixels, byteCount, width, height, name, false);
}

void PMEditorWindowStage::setHDRImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                      const std::string& name) {
  putImage(pixels, byteCount, width, height, name, true);
}

void PMEditorWindowStage::setFullTierImage(const uint8_t* pixels, size_t byteCount, int64_t width,
                                           int64_t height, bool hdr, const std::string& name,
                                           const std::string& baseName) {
  pme::EdCtx& c = *ctx_;
  const std::optional<uint64_t> bytes = pme::pictureBytes(width, height, hdr ? 8 : 4);
  if (!c.vg || name.empty() || !bytes || !pixels || byteCount < *bytes || width > INT32_MAX ||
      height > INT32_MAX)
    return;
  if (c.stageView) c.stageView->nanoVGContext();
  if (!c.photoImageName.tier.empty() && c.photoImageName.tier != name)
    c.images.remove(c.vg, c.photoImageName.tier);
  c.images.put(c.vg, name, pixels, int(width), int(height), hdr);
  c.photoImageName.tier = name;
  c.photoImageName.tierBase = baseName;
  redraw();
}

void PMEditorWindowStage::setNamedImage(const uint8_t* pixels, size_t byteCount, int64_t width,
                                        int64_t height, const std::string& name) {
  pme::EdCtx& c = *ctx_;
  c.requestedImages.erase(name);
  if (c.vg) {
    const std::optional<uint64_t> bytes = pme::pictureBytes(width, height, 4);
    const bool usable = pixels && bytes && byteCount >= *bytes && width <= INT32_MAX && height <= INT32_MAX;
    if (usable) {
      if (c.stageView) c.stageView->nanoVGContext();
      c.images.put(c.vg, name, pixels, int(width), int(height), false);
    } else {
      c.failedImages.insert(name);
    }
  }
  redraw();
}

nui::Rect PMEditorWindowStage::viewerRect() const {
  const nui::Rect& r = ctx_->frame.viewer;
  return r.w > 0 && r.h > 0 ? r : nui::Rect{};
}

bool PMEditorWindowStage::pictureShownReduced(int width, int height) const {
  // A custom zoom may go below the fitted size; fit, fill and one to one do not.
  if (ctx_->zoomMode == 3) return true;
  const nui::Rect r = viewerRect();
  const double s = double(ctx_->scale);
  return r.w <= 0 || r.h <= 0 || double(width) > std::floor(double(r.w) * s) ||
         double(height) > std::floor(double(r.h) * s);
}

int64_t PMEditorWindowStage::viewerPixelLongSide() const {
  const nui::Rect r = viewerRect();
  if (r.w <= 0 || r.h <= 0) return 0;
  return int64_t(std::ceil(double(std::max(r.w, r.h)) * double(ctx_->scale)));
}

std::string PMEditorWindowStage::viewerTool() const {
  if (ctx_->levelTool) return "straighten";
  if (ctx_->cropMode) return "crop";
  return "zoom";
}

void PMEditorWindowStage::setViewerTool(const std::string& name) {
  pme::EdCtx& c = *ctx_;
  if (name == "straighten") {
    if (!c.levelTool) c.toggleLevelTool();
  } else if (name == "crop") {
    if (c.levelTool)
      c.endLevelTool();
    else
      c.setCropMode(!c.cropMode);
  } else if (c.levelTool) {
    c.endLevelTool();
  }
  redraw();
}

void PMEditorWindowStage::saveInspectorWidth() {
  ns::defaults::setDoubleForKey(double(ctx_->inspectorWidth), kEditorInspectorWidthKey);
}

void redrawEditorStage(PMEditorWindowStage* stage) {
  if (stage && stage->stageView()) stage->stageView()->setNeedsDisplay();
}
