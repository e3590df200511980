// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's viewer: scales, zoom, pan, cursor, zoom menu and tier requests (see the header).
#include "editor/panels/viewer.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/panel_state.h"
#include "nui/pmg_runtime.h"

#include <algorithm>
#include <cmath>

namespace pme {

namespace {

constexpr float kMargin = 12;
// The lower limit gives way to the fit scale when a large photo fits only below 0.05.
constexpr float kMinScale = 0.05f, kMaxScale = 16;

bool hasPhoto(const EdCtx& ctx) {
  return ctx.snapshot && ctx.snapshot->hasPhoto;
}

// At least 1, so that the scales can divide by it. Whether a size has been set at all must be
// tested on the panel state's own imageW, as canPanViewer does.
float imageW(EdCtx& ctx) {
  return std::max(panels(ctx).imageW, 1.0f);
}
float imageH(EdCtx& ctx) {
  return std::max(panels(ctx).imageH, 1.0f);
}

} // namespace

float oneToOneScale(const EdCtx& ctx) {
  // Scales are window points per image pixel, so a display scale of 2 gives 0.5 here, one device
  // pixel for each image pixel.
  return 1.0f / std::max(ctx.scale, 0.5f);
}

nui::Rect viewerContentRect(EdCtx& ctx) {
  const nui::Rect& v = panels(ctx).viewer;
  return {v.x + kMargin, v.y + kMargin, std::max(v.w - 2 * kMargin, 0.0f), std::max(v.h - 2 * kMargin, 0.0f)};
}

float fitScale(EdCtx& ctx) {
  const nui::Rect c = viewerContentRect(ctx);
  const float s = std::min(c.h / imageH(ctx), c.w / imageW(ctx));
  // An empty content area would give 0, and zoomViewerAt divides by the current scale.
  return s > 0 ? s : 0.001f;
}

float viewerScale(EdCtx& ctx) {
  const PanelState& state = panels(ctx);
  switch (ctx.zoomMode) {
  case 1:
    // Fill covers the whole viewer, without the margin that fit keeps, and so takes the larger of
    // the two ratios.
    return std::max(state.viewer.h / imageH(ctx), state.viewer.w / imageW(ctx));
  case 2:
    return oneToOneScale(ctx);
  case 3:
    // Mode 3 without a stored scale falls through to fit.
    if (state.customScale > 0) return state.customScale;
    break;
  default:
    break;
  }
  return fitScale(ctx);
}

void clampViewerPan(EdCtx& ctx, float scale) {
  const nui::Rect c = viewerContentRect(ctx);
  // Pan is measured from the centred position, so the limit is half the difference in size: an
  // image 1000 wide in a content width of 600 moves 200 either way. The absolute value gives a
  // smaller image half of the spare room.
  const double limitX = std::fabs(double(imageW(ctx)) * scale - c.w) * 0.5;
  const double limitY = std::fabs(double(imageH(ctx)) * scale - c.h) * 0.5;
  ctx.panX = std::clamp(ctx.panX, -limitX, limitX);
  ctx.panY = std::clamp(ctx.panY, -limitY, limitY);
}

nui::Rect viewerImageRect(EdCtx& ctx) {
  const float s = viewerScale(ctx);
  // Asking for the rectangle also writes the clamped pan back to the context; panViewer relies on
  // this.
  clampViewerPan(ctx, s);
  const nui::Rect& v = panels(ctx).viewer;
  const float w = imageW(ctx) * s, h = imageH(ctx) * s;
  return {float(v.x + v.w / 2 - w / 2 + ctx.panX), float(v.y + v.h / 2 - h / 2 + ctx.panY), w, h};
}

bool canPanViewer(EdCtx& ctx) {
  if (!hasPhoto(ctx) || panels(ctx).imageW <= 0) return false;
  const float s = viewerScale(ctx);
  const nui::Rect c = viewerContentRect(ctx);
  // The half point of tolerance keeps rounding at the fit scale from counting as overflow.
  return imageW(ctx) * s > c.w + 0.5f || imageH(ctx) * s > c.h + 0.5f;
}

nui::Rect zoomButtonRect(EdCtx& ctx) {
  const nui::Rect& v = panels(ctx).viewer;
  return {v.x + v.w - 12 - 64, v.y + 8, 64, 22};
}

void setViewerImageSize(EdCtx& ctx, float tw, float th) {
  PanelState& state = panels(ctx);
  float full = ctx.snapshot ? float(ctx.snapshot->imageLongSide) : 0;
  // The snapshot's long side is used from 16 up; otherwise the texture's own size, at least 2048,
  // stands in. A 600 by 400 texture of a photo with long side 6000 gives 6000 by 4000.
  if (!(full >= 16)) full = std::max({tw, th, 2048.0f});
  const float aspect = tw > 0 && th > 0 ? tw / th : 1.5f;
  const float old = std::max(state.imageW, state.imageH);
  state.imageW = aspect >= 1 ? full : aspect * full;
  state.imageH = aspect >= 1 ? full / aspect : full;
  // Keeps the view steady when the known long side changes. Going from 2048 to 6144 turns a custom
  // scale of 0.3 into 0.1, so the size on screen stays. At 1:1 the picture grows instead, and the
  // pan grows with it to keep the same spot in the centre.
  if (old > 0 && std::fabs(full - old) > 0.5f) {
    if (ctx.zoomMode == 3 && state.customScale > 0)
      state.customScale = old / full * state.customScale;
    else if (ctx.zoomMode == 2) {
      ctx.panX *= full / old;
      ctx.panY *= full / old;
    }
  }
}

void setViewerZoomMode(EdCtx& ctx, int32_t mode) {
  panels(ctx).customScale = 0;
  ctx.zoomMode = std::clamp(mode, 0, 2);
  if (mode == 0) ctx.panX = ctx.panY = 0;
}

void zoomViewerAt(EdCtx& ctx, float x, float y, float s, int32_t mode) {
  // Must be read before the mode and custom scale change, since viewerScale depends on both.
  const float cur = viewerScale(ctx);
  const nui::Rect& v = panels(ctx).viewer;
  const double cx = v.x + v.w / 2, cy = v.y + v.h / 2;
  panels(ctx).customScale = s;
  ctx.zoomMode = mode;
  // Keeps the image spot under the pointer in place. With the centre at 500, no pan and the
  // pointer at 700, going from 0.5 to 1 turns the offset of 200 into 400, so the pan becomes -200.
  ctx.panX = x - cx - (x - (cx + ctx.panX)) / cur * s;
  ctx.panY = y - cy - (y - (cy + ctx.panY)) / cur * s;
  // At or below fit the picture is centred, and the pointer no longer matters.
  if (s <= fitScale(ctx) * 1.0001f) ctx.panX = ctx.panY = 0;
  clampViewerPan(ctx, s);
}

void zoomViewerTo(EdCtx& ctx, float x, float y, double s) {
  // The negated comparison also rejects NaN, which s <= 0 would let through.
  if (!hasPhoto(ctx) || panels(ctx).imageW <= 0 || !(s > 0) || !std::isfinite(s)) return;
  const double lower = std::min(double(fitScale(ctx)), double(kMinScale));
  const double v = s > kMaxScale ? kMaxScale : std::max(s, lower);
  zoomViewerAt(ctx, x, y, float(v), 3);
}

bool zoomViewerBy(EdCtx& ctx, float x, float y, double f) {
  if (!panels(ctx).viewer.contains(x, y)) return false;
  // Inside the viewer the event counts as handled even when there is nothing to zoom.
  if (!hasPhoto(ctx) || panels(ctx).imageW <= 0 || !(f > 0) || !std::isfinite(f)) return true;
  const double fit = fitScale(ctx);
  const double cur = viewerScale(ctx);
  const double s = cur * f;
  const double v = s > kMaxScale ? kMaxScale : std::max(s, std::min(fit, double(kMinScale)));
  // Zooming out across the fit scale stops there and returns to fit mode: with fit 0.25, a step
  // from 0.3 to 0.24 lands on fit. The next step starts at fit, so it passes this test and goes on
  // below.
  if (cur > fit * 1.0001 && fit >= v) {
    ctx.zoomMode = 0;
    panels(ctx).customScale = 0;
    ctx.panX = ctx.panY = 0;
  } else {
    zoomViewerAt(ctx, x, y, float(v), 3);
  }
  return true;
}

bool viewerScrollWheel(EdCtx& ctx, float x, float y, double delta, bool precise) {
  const double d = precise ? delta : delta * 10;
  // The exponential makes equal steps up and down cancel out. One coarse wheel step counts as 10,
  // a factor of about 1.03.
  return zoomViewerBy(ctx, x, y, std::exp(0.003 * d));
}

bool viewerMagnify(EdCtx& ctx, float x, float y, double factor) {
  return zoomViewerBy(ctx, x, y, factor);
}

void viewerDoubleClick(EdCtx& ctx, float x, float y) {
  if (!hasPhoto(ctx) || panels(ctx).imageW <= 0) return;
  const float o = oneToOneScale(ctx);
  const float cur = viewerScale(ctx);
  // Within 2 % of 1:1 the double click goes back to fit; from any other scale it goes to 1:1 at
  // the pointer.
  if (std::fabs(cur - o) > o * 0.02f) {
    zoomViewerAt(ctx, x, y, o, 2);
  } else {
    ctx.zoomMode = 0;
    ctx.panX = ctx.panY = 0;
    panels(ctx).customScale = 0;
  }
}

bool viewerMouseDown(EdCtx& ctx, float x, float y, int clicks, std::optional<nui::Rect>* menuAt) {
  if (menuAt) menuAt->reset();
  PanelState& state = panels(ctx);
  if (!state.viewer.contains(x, y)) return false;
  const nui::Rect b = zoomButtonRect(ctx);
  // The button is tested first, so a double click on it does not zoom. The menu opens two points
  // below it.
  if (b.contains(x, y)) {
    if (menuAt) *menuAt = nui::Rect{b.x, state.viewer.y + 8 + 22 + 2, 0, 0};
  } else if (clicks == 2) {
    viewerDoubleClick(ctx, x, y);
  } else if (canPanViewer(ctx)) {
    state.panAnchorX = x;
    state.panAnchorY = y;
    ctx.panning = true;
    ctx.pressedId = "viewer";
  }
  return true;
}

void panViewer(EdCtx& ctx, float x, float y) {
  if (!ctx.panning) return;
  PanelState& state = panels(ctx);
  const nui::Rect r = viewerImageRect(ctx);
  // An axis moves only where the image is larger than the content area; 24 is twice kMargin.
  if (r.w > std::max(state.viewer.w - 24, 0.0f) + 0.5f) ctx.panX += x - state.panAnchorX;
  if (r.h > std::max(state.viewer.h - 24, 0.0f) + 0.5f) ctx.panY += y - state.panAnchorY;
  // The anchor follows the pointer, so each event adds only the distance since the last one.
  state.panAnchorX = x;
  state.panAnchorY = y;
  // Called for its clamping, so the stored pan does not run past the edge during the drag.
  viewerImageRect(ctx);
}

void endViewerPan(EdCtx& ctx) {
  ctx.panning = false;
}

void viewerMouseMoved(EdCtx& ctx, float x, float y) {
  ctx.hoveredControlId.clear();
  if (zoomButtonRect(ctx).contains(x, y)) ctx.hoveredControlId = "fit";
}

int viewerCursorAt(EdCtx& ctx, float x, float y) {
  // A running pan keeps its cursor even when the pointer leaves the viewer or crosses the button.
  if (ctx.panning) return 3;
  if (!panels(ctx).viewer.contains(x, y) || zoomButtonRect(ctx).contains(x, y)) return 0;
  if (!hasPhoto(ctx) || panels(ctx).imageW <= 0 || !canPanViewer(ctx)) return 0;
  return viewerImageRect(ctx).contains(x, y) ? 2 : 0;
}

std::vector<PMMenuItem> zoomMenuItems(EdCtx& ctx) {
  std::vector<PMMenuItem> items;
  const char* const titles[] = {"Fit", "Fill", "1:1"};
  for (int i = 0; i < 3; ++i) {
    PMMenuItem item;
    item.title = titles[i];
    // The number is the zoom mode itself, which chooseZoomMenuItem reads back. In custom zoom,
    // mode 3, no item is checked.
    item.id = "zoom#" + std::to_string(i);
    item.enabled = true;
    item.checked = ctx.zoomMode == i;
    items.push_back(std::move(item));
  }
  return items;
}

void chooseZoomMenuItem(EdCtx& ctx, const std::string& answer) {
  if (answer.rfind("zoom#", 0) != 0) return;
  // Limited to 32 bits before the narrowing cast; setViewerZoomMode then limits the mode to 0 to
  // 2.
  setViewerZoomMode(ctx, int32_t(std::clamp<int64_t>(leadingNumber(std::string_view(answer).substr(5)),
                                                     INT32_MIN, INT32_MAX)));
  ctx.askFrame();
}

int64_t tierSizeFor(double w, double h) {
  const double longSide = std::max(std::max(w, 1.0), std::max(h, 1.0));
  const double area = std::max(w * h, 1.0);
  // Limits the picture to 36 million pixels and its long side to 16384. 6000 by 4000 stays at
  // 6000; 9000 by 6000 is scaled by about 0.816 to 7348.
  return int64_t(std::min(std::floor(std::min(std::sqrt(36000000.0 / area), 1.0) * longSide), 16384.0));
}

void viewerFullTier(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  const double longSide = std::max(imageW(ctx), imageH(ctx));
  const double s = viewerScale(ctx);
  const double device = longSide * s * std::max(ctx.scale, 1.0f);
  // Two thresholds prevent flicker: the tier switches on above 2048 device pixels but, once on,
  // stays until 1740.8 or less.
  const bool wanted = !state.cropPageOpen && hasPhoto(ctx) && state.imageW > 0 && s > fitScale(ctx) * 1.01 &&
                      longSide > 2150.4 && (device > 2048 || (state.tierOn && device > 1740.8));
  int64_t size = 0;
  if (wanted) {
    size = tierSizeFor(state.imageW, state.imageH);
  } else if (!ctx.photoImageName.tier.empty() && ctx.photoImageName.tierBase != ctx.photoImageName.current) {
    if (ctx.vg) ctx.images.remove(ctx.vg, ctx.photoImageName.tier);
    ctx.photoImageName.tier.clear();
    ctx.photoImageName.tierBase.clear();
  }
  // Called again with the same result, it posts nothing. The new state is stored before the post,
  // so a following frame does not repeat the request.
  if (wanted == state.tierOn && size == state.tierSize) return;
  state.tierOn = wanted;
  state.tierSize = size;
  // Posted so that the host's render request does not run inside a frame; the host outlives the
  // stage's frames on the UI thread.
  PMEditorHost* host = ctx.host;
  if (!host) return;
  // Lets the posted call notice that the panel state has gone; it captures no reference to ctx.
  std::weak_ptr<PanelState> alive = ctx.panelState;
  pmg::postMain([alive, host, wanted, size] {
    if (!alive.expired()) host->editorZoomTier_size(wanted, size);
  });
}

std::optional<uint64_t> pictureBytes(int64_t w, int64_t h, uint64_t bytesPerPixel) {
  if (w <= 0 || h <= 0) return std::nullopt;
  uint64_t out = 0;
  // Each product is checked for overflow, so the result is either exact or empty: 4000 by 3000 at
  // 4 bytes gives 48,000,000.
  if (__builtin_mul_overflow(uint64_t(w), uint64_t(h), &out)) return std::nullopt;
  if (__builtin_mul_overflow(out, bytesPerPixel, &out)) return std::nullopt;
  return out;
}

} // namespace pme
