// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD's view: frames, hit zones, hover, press, click and context click. Host calls
// and the popup menu may destroy the view, so every path after one checks a weak copy of the
// alive token first and touches nothing of the view once it has expired.
#include "nui/viewer_hud.h"

#include "nui/pmg_runtime.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace pmv {

// Turns stage pointer events into host calls by way of the hit zones left by the last drawn frame.
// draw stores the view's rectangle and rebuilds zones and nodes in HUD-local points; the mouse
// methods subtract that rectangle's origin before looking anything up, so hits follow what was
// last drawn. A click is split in two: press remembers a zone id, and release acts when the same
// id is still under the pointer. setSnapshot swaps the content and stamps the notice's fade times,
// which later frames read.
Ctx::~Ctx() = default;

// Walks backwards because the zone drawn last lies on top. A zone whose kind was not asked for is
// skipped rather than blocking, so with both flags false a Press zone is found even under a face
// box; includeHover also admits Context zones. The result points into zones and is invalid once a
// frame clears or extends that vector.
const HitZone* Ctx::zoneAt(float x, float y, bool includeContext, bool includeHover) const {
  for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
    if (!it->rect.contains(x, y)) continue;
    if (it->kind == Press || (it->kind == Context && (includeContext || includeHover)) ||
        (it->kind == Hover && includeHover))
      return &*it;
  }
  return nullptr;
}

void Ctx::addZone(nui::Rect r, const std::string& id, int32_t kind, const std::string& toolTip) {
  zones.push_back({r, id, kind, toolTip});
}

int64_t readDecimalId(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace((unsigned char)text[i])) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t v = 0;
  bool any = false;
  // v may reach 2^63, one above INT64_MAX, because that is the magnitude of INT64_MIN. With v =
  // 922337203685477580 the digit 8 still fits, since (2^63 - 8) / 10 equals v, while 9 gives a
  // bound one lower and saturates.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    any = true;
    const uint64_t digit = uint64_t(text[i] - '0');
    // Out of range saturates instead of wrapping.
    if (v > (uint64_t(INT64_MAX) + 1 - digit) / 10) {
      v = uint64_t(INT64_MAX) + 1;
      break;
    }
    v = v * 10 + digit;
  }
  if (!any) return 0;
  // 2^63 maps straight to INT64_MIN, since int64_t cannot hold it as a positive value to negate.
  if (negative) return v >= uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
  return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v);
}

} // namespace pmv

// The view's snapshot starts as an empty object, while the context's own pointer stays null until
// setSnapshot; drawFrame tests for that.
PMViewerHUDView::PMViewerHUDView(PMViewerHUDHost* h)
    : impl(std::make_unique<Impl>(this)), host(h), snapshot(std::make_shared<const PMViewerHUDSnapshot>()),
      aliveToken(std::make_shared<int32_t>(0)) {}

PMViewerHUDView::~PMViewerHUDView() = default;

pmv::Ctx& PMViewerHUDView::context() {
  return impl->ctx;
}

void PMViewerHUDView::draw(nui::Ctx& outer, float x, float y, float w, float h) {
  rect = {x, y, w, h};
  impl->drawFrame(outer, rect);
}

void PMViewerHUDView::releaseTextures(NVGcontext* vg) {
  pmv::Ctx& c = impl->ctx;
  c.images.clear(vg);
  c.requestedImages.clear();
  c.failedImages.clear();
  // A null vg makes the next drawFrame with a renderer take its changed-context path, even if the
  // same context comes back.
  c.vg = nullptr;
}

void PMViewerHUDView::setSnapshot(std::shared_ptr<const PMViewerHUDSnapshot> snap) {
  if (!snap) snap = std::make_shared<const PMViewerHUDSnapshot>();
  snapshot = snap;
  impl->installSnapshot(std::move(snap));
  if (stageView) stageView->setNeedsDisplay();
}

void PMViewerHUDView::endEditing(bool commit) {
  if (!stageView) return;
  if (NUIOverlayHost* overlay = stageView->overlayHost()) overlay->endTextEdit(commit);
}

bool PMViewerHUDView::cursorAt(NUIPoint p, int* cursor) {
  if (!impl->ctx.zoneAt(float(p.x - rect.x), float(p.y - rect.y), false, false)) return false;
  if (cursor) *cursor = 0;
  return true;
}

bool PMViewerHUDView::mouseDown(NUIPoint p, int64_t, uint64_t) {
  const float x = float(p.x - rect.x), y = float(p.y - rect.y);
  if (!impl->ctx.zoneAt(x, y, false, false)) return false;
  impl->press(x, y);
  if (stageView) stageView->setNeedsDisplay();
  return true;
}

bool PMViewerHUDView::mouseDragged(NUIPoint p, int64_t, uint64_t) {
  pmv::Ctx& c = impl->ctx;
  if (c.pressedId.empty()) return false;
  if (stageView) stageView->setNeedsDisplay();
  c.mouseX = float(p.x - rect.x);
  c.mouseY = float(p.y - rect.y);
  return true;
}

bool PMViewerHUDView::mouseUp(NUIPoint p, uint64_t) {
  if (impl->ctx.pressedId.empty()) return false;
  // Taken before release, because aliveToken is itself a member and cannot be read once the view
  // is gone.
  const std::weak_ptr<int32_t> alive = aliveToken;
  impl->release(float(p.x - rect.x), float(p.y - rect.y));
  if (alive.expired()) return true;
  if (stageView) stageView->setNeedsDisplay();
  return true;
}

bool PMViewerHUDView::mouseMoved(NUIPoint p) {
  const float x = float(p.x - rect.x), y = float(p.y - rect.y);
  impl->hover(x, y);
  return impl->ctx.zoneAt(x, y, false, true) != nullptr;
}

void PMViewerHUDView::mouseExited() {
  impl->hover(-1, -1);
}

bool PMViewerHUDView::rightMouseDown(NUIPoint p) {
  const float x = float(p.x - rect.x), y = float(p.y - rect.y);
  const pmv::HitZone* z = impl->ctx.zoneAt(x, y, true, false);
  // A Press zone lying over a face box wins the lookup and so suppresses the box's menu.
  if (!z || z->kind != pmv::Context) return false;
  impl->contextClick(stageView, x, y); // may destroy the view: nothing of it is read afterwards
  return true;
}

void PMViewerHUDView::Impl::installSnapshot(std::shared_ptr<const PMViewerHUDSnapshot> snap) {
  ctx.snapshot = std::move(snap);
  const std::string n = ctx.snapshot ? ctx.snapshot->notice : std::string();
  const double now = pmg::now();
  if (!n.empty()) {
    // The fade-in restarts for a new text or one that was already fading out; a snapshot repeating
    // the visible notice leaves its start time alone. drawNotice subtracts these stamps from
    // ctx.time, so both must come from the same clock.
    if (n != ctx.notice || ctx.noticeHiddenAt >= 0) {
      ctx.noticeShownAt = now;
      ctx.noticeHiddenAt = -1;
    }
    ctx.notice = n;
  } else if (!ctx.notice.empty()) {
    // The old text is kept so that it can fade out, and the time is stamped once, so further
    // snapshots without a notice do not prolong the fade.
    if (!(ctx.noticeHiddenAt >= 0)) ctx.noticeHiddenAt = now;
  }
}

void PMViewerHUDView::Impl::drawFrame(nui::Ctx& outer, nui::Rect r) {
  ctx.hudRect = r;
  // Must run before ctx.vg is overwritten below, as it compares the new context with the previous
  // frame's.
  if (outer.vg != ctx.vg) {
    // The textures belonged to the old renderer context: forget them without deleting.
    ctx.images.entries.clear();
    ctx.images.bytes = 0;
    ctx.requestedImages.clear();
    ctx.failedImages.clear();
  }
  ctx.fontsLoaded = outer.fontsLoaded;
  ctx.sansScale = outer.sansScale;
  ctx.boldScale = outer.boldScale;
  ctx.monoLoaded = outer.monoLoaded;
  ctx.vg = outer.vg;
  ctx.scale = outer.scale;
  ctx.time = outer.time;
  ctx.animating = false;
  ctx.viewWidth = r.w;
  ctx.viewHeight = r.h;
  ctx.nodes.clear();
  ctx.scrollBlockers.clear();
  ctx.images.frame++;
  // Without a renderer nothing is drawn, so no zone may be left to catch the pointer.
  ctx.zones.clear();
  if (!ctx.vg) return;
  NVGcontext* vg = ctx.vg;
  nvgSave(vg);
  nvgTranslate(vg, r.x, r.y);
  ctx.buttonsAnchor = {};
  if (ctx.snapshot) {
    ctx.drawFaces();
    ctx.drawHUD();
  }
  nvgRestore(vg);
  std::vector<std::string> evicted;
  ctx.images.evict(vg, evicted);
  // The flag is only raised here, so a request made by other content of the outer context
  // survives.
  if (ctx.animating) outer.animating = true;
  // Nodes were recorded in HUD-local points, but the outer context needs its own coordinates. An
  // empty visibleRect is left unshifted.
  for (const nui::Node& n : ctx.nodes) {
    nui::Node moved = n;
    moved.rect.x += r.x;
    moved.rect.y += r.y;
    if (moved.visibleRect.w > 0 && moved.visibleRect.h > 0) {
      moved.visibleRect.x += r.x;
      moved.visibleRect.y += r.y;
    }
    outer.nodes.push_back(std::move(moved));
  }
}

void PMViewerHUDView::Impl::hover(float x, float y) {
  ctx.mouseX = x;
  ctx.mouseY = y;
  ctx.mouseInside = x >= 0;
  std::string id, tip;
  // Zones of every kind count here, so the topmost one decides both id and tooltip, and one
  // without a tooltip hides the tip of a zone beneath it.
  for (auto it = ctx.zones.rbegin(); it != ctx.zones.rend(); ++it) {
    if (it->rect.contains(x, y)) {
      id = it->id;
      tip = it->toolTip;
      break;
    }
  }
  if (tip != view->toolTipText) view->toolTipText = tip;
  if (id != ctx.hoverId) {
    ctx.hoverId = id;
    if (view->stageView) view->stageView->setNeedsDisplay();
  }
}

void PMViewerHUDView::Impl::press(float x, float y) {
  const pmv::HitZone* z = ctx.zoneAt(x, y, false, false);
  // The id is stored rather than the zone, since a redraw between press and release rebuilds the
  // zones.
  ctx.pressedId = z ? z->id : std::string();
}

void PMViewerHUDView::Impl::release(float x, float y) {
  // Moved into a local so the press is used up on every return path and the string outlives the
  // view during the host call.
  const std::string taken = std::move(ctx.pressedId);
  ctx.pressedId.clear();
  const pmv::HitZone* z = ctx.zoneAt(x, y, false, false);
  if (taken.empty() || !z || z->id != taken) return;
  PMViewerHUDHost* host = view->host;
  if (!host) return;
  // Each branch ends with the host call: the view may be gone when it returns.
  static const std::string kFacePrefix = "hud.face.";
  if (taken == "hud.mask")
    host->hudToggleMask();
  else if (taken == "hud.edit")
    host->hudEdit();
  else if (taken.compare(0, kFacePrefix.size(), kFacePrefix) == 0)
    host->hudActivateFace(pmv::readDecimalId(taken.substr(kFacePrefix.size())));
}

void PMViewerHUDView::Impl::contextClick(NUIStageView* stage, float x, float y) {
  const pmv::HitZone* z = ctx.zoneAt(x, y, true, false);
  if (!z || z->kind != pmv::Context) return;
  // 12 is the length of "hud.facebox.", so "hud.facebox.42" gives 42. The id is read before the
  // host is called, while z is still valid.
  const int64_t faceId = pmv::readDecimalId(z->id.size() > 12 ? z->id.substr(12) : std::string());
  PMViewerHUDHost* host = view->host;
  if (!host) return;
  const std::weak_ptr<int32_t> alive = view->aliveToken;
  const std::vector<PMMenuItem> items = host->hudFaceMenu(faceId);
  if (alive.expired() || items.empty() || !stage) return;
  NUIOverlayHost* overlay = stage->overlayHost();
  if (!overlay) return;
  const NUIPoint at{double(ctx.hudRect.x) + x, double(ctx.hudRect.y) + y};
  const std::string chosen = overlay->runMenu(items, at);
  if (chosen.empty() || alive.expired()) return;
  // The host is read again because it may have changed while the menu was open.
  if (PMViewerHUDHost* h = view->host) h->hudFaceMenuChose(chosen, faceId);
}
