// SPDX-License-Identifier: GPL-3.0-or-later
// Mask pictures off the UI thread (see the header).
#include "editor/panels/mask_images.h"

#include "develop/mask_evaluation.h"
#include "develop/mask_store.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_list_json.h"
#include "editor/panels/mask_range_picture.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "foundation/dispatch.h"
#include "nui/pmg_runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>

namespace pme {

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

namespace mask_images_detail {

// The overlay is a tint that reaches half opacity where the mask is full.
constexpr float kOverlayOpacity = 0.5f;
// Overlay requests are at least this far apart, so a dragged handle does not queue pictures.
constexpr double kOverlaySpacing = 0.06;
constexpr int32_t kOverlayLongSide = 1024;
constexpr int32_t kMinimumLongSide = 64;
constexpr int32_t kBands = 8;

// Whether a component of the layers is of one of the kinds; a look at the parsed copy, where the
// text of a brush list is a megabyte.
bool anyComponentOf(const std::vector<JWMaskLayer>& layers, std::initializer_list<int32_t> kinds) {
  for (const JWMaskLayer& l : layers)
    for (const JWMaskComponent& c : l.components)
      if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) return true;
  return false;
}

bool needsPixels(const std::vector<JWMaskLayer>& layers) {
  return anyComponentOf(layers, {pm::develop::kMaskColor, pm::develop::kMaskLuminance});
}

// Rounds half away from zero, as lround does, in float steps that are exact: the whole part and
// the fraction it leaves. NaN gives 0.
inline uint8_t byteOf(float v) {
  const float c = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
  const int32_t whole = int32_t(c);
  return uint8_t(whole + (c - float(whole) >= 0.5f ? 1 : 0));
}

// A band's values as pixels of the style; whether any overlay pixel shows. A value of 0 gives
// the zero bytes the picture starts with.
bool paintRows(const float* values, size_t count, bool overlayStyle, uint8_t* rgba) {
  bool any = false;
  for (size_t p = 0; p < count; ++p) {
    const float v = std::clamp(values[p], 0.0f, 1.0f);
    uint8_t* px = rgba + p * 4;
    if (overlayStyle) {
      const float a = kOverlayOpacity * v;
      any |= a > 0;
      px[0] = byteOf(240 * a);
      px[1] = px[2] = byteOf(30 * a);
      px[3] = byteOf(255 * a);
    } else {
      px[0] = px[1] = px[2] = byteOf(255 * v);
      px[3] = 255;
    }
  }
  return any;
}

// Hands a finished picture to the UI thread; only the context's own record keeps the request's
// target alive, so a context that is gone is never touched.
void handOver(std::weak_ptr<MaskUI> record, EdCtx* ctx, MaskPicture picture, std::string key) {
  pmg::postMain([record = std::move(record), ctx, picture = std::move(picture), key = std::move(key)] {
    const std::shared_ptr<MaskUI> alive = record.lock();
    if (!alive || !ctx->stageView || !ctx->vg) return;
    ctx->requestedImages.erase(key);
    if (picture.rgba && picture.width > 0 && picture.height > 0) {
      ctx->stageView->nanoVGContext();
      ctx->images.put(ctx->vg, key, picture.rgba->data(), picture.width, picture.height, false);
    } else {
      ctx->failedImages.insert(key);
    }
    ctx->askFrame();
  });
}

} // namespace mask_images_detail

using namespace mask_images_detail;

std::vector<float> maskValues(const std::vector<JWMaskLayer>& layers, const pm::develop::JWMaskGeometry& g,
                              const pm::develop::JWMaskPixelSource* source, int32_t bands) {
  const int32_t W = std::max(g.width, 0), H = std::max(g.height, 0);
  std::vector<float> values(size_t(W) * size_t(H), 0.0f);
  if (values.empty()) return values;
  bands = std::max(bands, 1);
  float* out = values.data();
  dispatch_apply(size_t(bands), dispatch_get_global_queue(), [&](size_t i) {
    const int32_t r0 = int32_t(int64_t(i) * H / bands), r1 = int32_t(int64_t(i + 1) * H / bands);
    if (r1 > r0) pm::develop::JWMaskUnionRows(layers, g, r0, r1, out + size_t(r0) * size_t(W), source);
  });
  return values;
}

MaskPicture computeMaskPicture(const std::string& json, double left, double top, double right, double bottom,
                               double aspect, int32_t longSide, bool overlayStyle) {
  MaskPicture none;
  std::vector<JWMaskLayer> layers;
  pm::editor::readMaskList(json, layers);
  // An inverted single mask is tinted where its shapes are, and marked as inverted by the overlay.
  if (overlayStyle && layers.size() == 1 && !layers[0].components.empty() && layers[0].components[0].invert) {
    std::vector<JWMaskComponent>& cs = layers[0].components;
    cs[0].invert = false;
    for (size_t i = 1; i < cs.size(); ++i) cs[i].subtract = !cs[i].subtract;
  }
  const pm::develop::JWMaskGeometry g =
      pm::develop::JWMaskGeometryFor(float(left), float(top), float(right), float(bottom), float(aspect),
                                     std::max(kMinimumLongSide, longSide));
  none.width = g.width;
  none.height = g.height;
  for (const JWMaskLayer& l : layers)
    for (const JWMaskComponent& c : l.components)
      if (c.kind == pm::develop::kMaskRaster && !c.bitmapId.empty() && !c.raster)
        return none; // not computed yet
  const bool anyOn = std::any_of(layers.begin(), layers.end(),
                                 [](const JWMaskLayer& l) { return l.on && !l.components.empty(); });
  if (!anyOn || g.width <= 0 || g.height <= 0) return none;
  pm::develop::JWMaskPixelSourceRef source;
  if (needsPixels(layers)) source = maskPixelGrid(g.left, g.top, g.right, g.bottom, g.width, g.height);
  // Each band makes its own pixels right after its values, so nothing of the picture is left for
  // one thread at the end.
  const size_t W = size_t(g.width);
  const int32_t H = g.height;
  auto rgba = std::make_shared<std::vector<uint8_t>>(W * size_t(H) * 4, uint8_t(0));
  std::atomic<bool> any{false};
  uint8_t* pixels = rgba->data();
  const pm::develop::JWMaskPixelSource* pixelSource = source.get();
  dispatch_apply(size_t(kBands), dispatch_get_global_queue(), [&](size_t i) {
    const int32_t r0 = int32_t(int64_t(i) * H / kBands), r1 = int32_t(int64_t(i + 1) * H / kBands);
    if (r1 <= r0) return;
    std::vector<float> values(size_t(r1 - r0) * W);
    pm::develop::JWMaskUnionRows(layers, g, r0, r1, values.data(), pixelSource);
    if (paintRows(values.data(), values.size(), overlayStyle, pixels + size_t(r0) * W * 4))
      any.store(true, std::memory_order_relaxed);
  });
  if (overlayStyle && !any) return none;
  none.rgba = std::move(rgba);
  return none;
}

void maskKeyAsync(EdCtx& ctx, const std::string& key, const std::string& masksJson, double left, double top,
                  double right, double bottom, double aspect, int32_t longSide, bool overlayStyle) {
  std::weak_ptr<MaskUI> record = maskUIShared(ctx);
  EdCtx* target = &ctx;
  dispatch_async(dispatch_get_global_queue(), [=] {
    MaskPicture picture;
    try {
      picture = computeMaskPicture(masksJson, left, top, right, bottom, aspect, longSide, overlayStyle);
    } catch (...) {
      picture = {}; // out of memory or no thread for the bands: the key fails
    }
    handOver(record, target, std::move(picture), key);
  });
}

std::string maskOverlayKey(const std::string& layerId, int32_t revision) {
  return "maskov|" + layerId + "|" + std::to_string(revision);
}

void dropMaskImage(EdCtx& ctx, std::string& key) {
  if (key.empty()) return;
  if (ctx.vg) ctx.images.remove(ctx.vg, key);
  ctx.failedImages.erase(key);
  key.clear();
}

void updateMaskOverlay(EdCtx& ctx, MaskUI& ui, const ViewerMapping& m) {
  if (!ui.overlayPendingKey.empty()) {
    const bool done = ctx.images.find(ui.overlayPendingKey) || ctx.failedImages.count(ui.overlayPendingKey);
    if (done) {
      dropMaskImage(ctx, ui.overlayKey);
      ui.overlayShownRevision = ui.overlayRequested;
      if (ctx.images.find(ui.overlayPendingKey) && !ui.layerId.empty()) {
        ui.overlayKey = ui.overlayPendingKey;
        ui.overlayPendingKey.clear();
      } else {
        dropMaskImage(ctx, ui.overlayPendingKey);
      }
    }
  }
  if (ui.layerId.empty()) {
    dropMaskImage(ctx, ui.overlayKey);
    ui.overlayShownRevision = -1;
    return;
  }
  if (needsPixels(ui.masks)) {
    const std::string source = maskPixelSourceKey();
    if (source != ui.pixelSourceKey) {
      ui.pixelSourceKey = source;
      ++ui.revision;
    }
  }
  if (anyComponentOf(ui.masks, {pm::develop::kMaskRaster})) {
    const uint64_t revision = pm::develop::JWMaskBitmapRegistry::shared().generation();
    if (revision != ui.aiRevision) {
      ui.aiRevision = revision;
      ++ui.revision;
    }
  }
  if (!ui.overlayShown || ui.overlayShownRevision >= ui.revision || !ui.overlayPendingKey.empty()) return;
  ctx.animating = true; // the next request goes out without input
  if (ctx.time < ui.overlayRequestTime + kOverlaySpacing) return;
  ui.overlayRequestTime = ctx.time;
  ui.overlayRequested = ui.revision;
  ui.overlayPendingKey = maskOverlayKey(ui.layerId, ui.revision);
  ctx.requestedImages.insert(ui.overlayPendingKey);
  // The copy as the whole-list writer writes it; brushes the copy left as they were read are the
  // bytes of the list it was read from.
  maskKeyAsync(ctx, ui.overlayPendingKey, pm::editor::writeMaskListOver(ui.masks, ui.masksSource.get()),
               m.cropL, m.cropT, m.cropR, m.cropB, photoAspect(ctx), kOverlayLongSide, true);
}

void installMaskThumbnails() {
  setMaskThumbnailRequest([](EdCtx& ctx, const std::string& key, const std::string& masks, double aspect,
                             int size) { maskKeyAsync(ctx, key, masks, 0, 0, 1, 1, aspect, size, false); });
}

} // namespace pme
