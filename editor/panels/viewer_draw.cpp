// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the viewer and taking the pictures the host renders into its texture names.
#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/mask_overlay.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/spot_tool.h"
#include "editor/panels/viewer.h"

#include <algorithm>
#include <cmath>

namespace pme {

namespace {

// Keeps the names of the pictures handed over for the photo and draws the viewer from them. A
// render passes a size and byte check, goes into the image store under its name and then becomes
// current, while a tier render also records which render it belongs to. Drawing looks those names
// up again, preferring a tier that matches the current render, then the current picture, then the
// previous one. The shared state is ctx.photoImageName, so a texture has to be in the store before
// its name is put there.
nui::Rect intersect(const nui::Rect& a, const nui::Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

} // namespace

// Keeps two generations, so that drawViewer has something to show while the current name has no
// texture. With previous A and current B, naming C removes A and leaves previous B, current C.
// Naming A instead swaps the two and removes neither.
void setCurrentImageName(EdCtx& ctx, const std::string& name) {
  auto& names = ctx.photoImageName;
  if (!names.previous.empty() && names.previous != name && names.previous != names.current && ctx.vg)
    ctx.images.remove(ctx.vg, names.previous);
  // Naming the current picture again must not shift it into previous, or both names would point at
  // the same texture.
  if (names.current != name) names.previous = names.current;
  names.current = name;
  ctx.askFrame();
}

bool takePicture(EdCtx& ctx, const uint8_t* pixels, size_t byteCount, int64_t w, int64_t h,
                 const std::string& name, bool hdr) {
  // HDR pixels take 8 bytes, others 4: a picture of 6000 × 4000 needs 96,000,000 bytes, or
  // 192,000,000 in HDR.
  const std::optional<uint64_t> bytes = pictureBytes(w, h, hdr ? 8 : 4);
  // The test for an empty result comes before *bytes is read. The INT32_MAX limits keep the casts
  // to int below from changing the size. A longer buffer than needed is accepted.
  if (!ctx.vg || !pixels || !bytes || byteCount < *bytes || name.empty() || w > INT32_MAX || h > INT32_MAX)
    return false;
  // The name is no longer awaited once its picture is here; this happens only after the checks, so
  // a refused picture leaves the request standing.
  ctx.requestedImages.erase(name);
  ctx.images.put(ctx.vg, name, pixels, int(w), int(h), hdr);
  setCurrentImageName(ctx, name);
  return true;
}

bool takeTierPicture(EdCtx& ctx, const uint8_t* pixels, size_t byteCount, int64_t w, int64_t h, bool hdr,
                     const std::string& name, const std::string& base) {
  const std::optional<uint64_t> bytes = pictureBytes(w, h, hdr ? 8 : 4);
  if (!ctx.vg || !pixels || !bytes || byteCount < *bytes || name.empty() || w > INT32_MAX || h > INT32_MAX)
    return false;
  auto& names = ctx.photoImageName;
  // A tier arriving under the same name is replaced by put, so only a differently named one is
  // removed first.
  if (!names.tier.empty() && names.tier != name) ctx.images.remove(ctx.vg, names.tier);
  ctx.images.put(ctx.vg, name, pixels, int(w), int(h), hdr);
  names.tier = name;
  // The base ties the tier to one render. When the current name changes, fullTierTexture stops
  // returning this tier, and no stale sharp picture covers the new render.
  names.tierBase = base;
  ctx.askFrame();
  return true;
}

const nui::ImageStore::Entry* fullTierTexture(EdCtx& ctx) {
  const auto& names = ctx.photoImageName;
  if (!panels(ctx).tierOn || names.tier.empty() || names.tierBase != names.current) return nullptr;
  return ctx.images.find(names.tier);
}

void drawViewerChip(EdCtx& ctx, const nui::Rect& r) {
  ctx.fillRoundedRect({r.x + 0.5f, r.y + 0.5f, std::max(r.w - 1, 0.0f), std::max(r.h - 1, 0.0f)}, 4,
                      panelColour(22, 24, 28, 0.72f));
  ctx.strokeRoundedRect(r, 4, panelColour(58, 63, 72, 0.8f), 1);
}

void drawViewer(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  const nui::Rect v = state.viewer;
  ctx.fillRect(v, panelColour(22, 24, 28));
  const bool photo = ctx.snapshot && ctx.snapshot->hasPhoto;
  if (!photo) {
    ctx.text(v.x + v.w / 2, v.y + v.h / 2, editorText(ctx, "No photo selected"), panelColour(92, 97, 106), 12,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  } else {
    const nui::ImageStore::Entry* t = ctx.images.find(ctx.photoImageName.current);
    if (!t && !ctx.photoImageName.previous.empty()) t = ctx.images.find(ctx.photoImageName.previous);
    // The logical size has to be set before viewerImageRect, which places the picture by it. Zeros
    // are passed when neither texture is found.
    setViewerImageSize(ctx, t ? float(t->width) : 0, t ? float(t->height) : 0);
    const nui::Rect r = viewerImageRect(ctx);
    viewerFullTier(ctx);
    const nui::ImageStore::Entry* T = fullTierTexture(ctx);
    if (ctx.vg) {
      nvgSave(ctx.vg);
      // A zoomed picture can be larger than the viewer; the scissor keeps it off the neighbouring
      // panels until nvgRestore.
      nvgScissor(ctx.vg, v.x, v.y, v.w, v.h);
    }
    if (T)
      ctx.drawImage(T, r, 1);
    else if (t)
      ctx.drawImage(t, r, 1);
    else
      ctx.fillRect(r, panelColour(16, 18, 21));
    if (ctx.vg) nvgRestore(ctx.vg);
    nui::Node node;
    node.role = nui::RoleImage;
    node.id = "editor.viewer.photo";
    node.name = ctx.snapshot->fileName;
    node.rect = r;
    // The node's rect is the whole zoomed picture, so the part inside the viewer is given
    // separately. It has zero width or height when the two do not overlap.
    node.visibleRect = intersect(r, v);
    ctx.addNode(std::move(node));
    drawCropOverlay(ctx);
    drawLevelLine(ctx);
    drawMaskOverlay(ctx);
  }
  // Also without a photo: the spot tool lets its visualisation picture go.
  drawSpots(ctx);

  const nui::Rect b = zoomButtonRect(ctx);
  drawViewerChip(ctx, b);
  static const char* const kModes[] = {"Fit", "Fill", "1:1", "Zoom"};
  // The clamp keeps the index inside kModes: a mode of 7 reads "Zoom" and a negative one "Fit".
  const std::string label = editorText(ctx, kModes[std::clamp(ctx.zoomMode, 0, 3)]);
  ctx.text(b.x + 8, b.y + 11.5f, label, panelColour(218, 221, 226), 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  ctx.icon(10, b.x + 54, b.y + 11, 7, panelColour(146, 151, 160));
  nui::Node node;
  node.role = nui::RolePopup;
  node.id = "editor.viewer.fit";
  node.name = editorText(ctx, "Zoom");
  node.valueText = label;
  node.rect = b;
  ctx.addNode(std::move(node));

  if (photo && ctx.zoomMode != 0) {
    // The percentage is relative to the 1:1 scale, not to the logical size: a viewer scale of 0.25
    // with a 1:1 scale of 0.5 shows 50%.
    const double p = std::round(double(viewerScale(ctx)) / oneToOneScale(ctx) * 100);
    const std::string text = std::to_string(int64_t(p)) + "%";
    const float W = ctx.textWidth(text, 11) + 14;
    // The chip grows leftwards with its text, its right edge staying 6 units from the zoom button.
    const nui::Rect chip{b.x - 6 - W, b.y, W, 22};
    drawViewerChip(ctx, chip);
    ctx.text(chip.x + W / 2, b.y + 11.5f, text, panelColour(218, 221, 226), 11,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  }
}

} // namespace pme
