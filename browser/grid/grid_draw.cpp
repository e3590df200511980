// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's frame: which cells are drawn where (steady, zooming or in a layout transition), the
// visible range reported to the delegate, each cell's picture and marks, the cells that left the
// list fading out, and the scroll bar.
#include "browser/grid/grid_decorations.h"
#include "browser/grid/grid_headers.h"
#include "browser/grid/grid_transition.h"
#include "browser/grid/grid_view.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>

namespace grid_draw_detail {

// A removed cell stops being drawn once its opacity would be this or less.
constexpr double kFadeOut = 0.004;
// The picture sits inside its cell by this share of the cell's width on each side.
constexpr double kPictureInset = 0.02;
// A folder icon without a preview is drawn at this share of its fitted size.
constexpr double kBareIconScale = 0.82;
constexpr double kPi = 3.14159265358979323846;

NVGcolor placeholderColour() {
  return nvgRGB(16, 18, 21);
}

GridRect pictureRect(const GridRect& r) {
  const double d = kPictureInset * r.width;
  return {r.x + d, r.y + d, std::max(0.0, r.width - 2 * d), std::max(0.0, r.height - 2 * d)};
}

GridRect fromFloat(const nui::Rect& r) {
  return {r.x, r.y, r.w, r.h};
}

GridRect lerp(const GridRect& a, const GridRect& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
          a.height + (b.height - a.height) * t};
}

nui::Rect toFloat(const GridRect& r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

// The texture's rectangle fitted inside r (same aspect), centred, scaled by factor.
GridRect fitted(const nui::ImageStore::Entry& tex, const GridRect& r, double factor) {
  if (tex.width <= 0 || tex.height <= 0) return {r.x + r.width / 2, r.y + r.height / 2, 0, 0};
  const double k = std::min(r.width / tex.width, r.height / tex.height) * factor;
  const double w = k * tex.width, h = k * tex.height;
  return {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
}

bool outsideFrame(const GridRect& r, double height) {
  return r.y + r.height < 0 || r.y > height;
}

} // namespace grid_draw_detail

void PMNanoGridView::drawPass(pm::PMCtx& ctx, double originX, double originY) {
  namespace detail = grid_draw_detail;
  const double w = frame.w, h = frame.h;
  if (!(w > 0) || !(h > 0) || !ctx.vg) return;
  NVGcontext* vg = ctx.vg;
  beginStoreFrame();
  nvgSave(vg);
  nvgTranslate(vg, float(originX), float(originY));
  nvgScissor(vg, 0, 0, float(w), float(h));
  if (!items_.empty()) {
    const int64_t count = int64_t(items_.size());
    const bool zoomDrawing = zooming && zoomStartRects.size() == items_.size();
    const bool transitionDrawing = !zoomDrawing && transitionActive;
    int64_t first = 0, last = count - 1;
    if (!zoomDrawing) visibleRange(first, last);
    if (!zoomDrawing && !transitionDrawing) {
      if (first != reportedFirst || last != reportedLast) {
        reportedFirst = first;
        reportedLast = last;
        if (delegate_) delegate_->gridView_visibleRangeChanged(this, first, last);
      }
    }
    const int64_t px = thumbnailPixelSize();
    const double styleSize =
        zoomDrawing ? zoomFromSize + (zoomToSize - zoomFromSize) * zoomProgress : cellSize;
    pmg::CellBadgeMetrics style = pmg::cellBadgeMetrics(styleSize);
    style.hdrTextWidth = ctx.textWidth("HDR", style.smallFontSize);
    style.large = cellSize >= 120;
    if (captionCache.size() != items_.size()) captionCache.assign(items_.size(), {});
    if (textureHits.size() != items_.size()) textureHits.resize(items_.size());

    if (zoomDrawing) {
      // The old lines fade out where they were while the new ones fade in where they will be.
      drawGridLines(ctx, layout, zoomFromSize, zoomFromOffset, 1 - zoomProgress, w, h);
      drawGridLines(ctx, zoomLayout, zoomToSize, zoomToOffset, zoomProgress, w, h);
    } else {
      drawGridLines(ctx, layout, cellSize, scrollOffset_, 1, w, h);
    }
    pmg::drawSectionHeaders(*this, ctx, zoomDrawing, w, h);

    int64_t photoCells = 0, withPicture = 0, firstInView = -1, lastInView = -1; // for the fill trace
    GridRoadTimes lastRoad; // of the picture in view installed last
    const auto drawCell = [&](int64_t i, const GridRect& r, double a) {
      if (detail::outsideFrame(r, h)) return;
      const JWGridItem& item = items_[size_t(i)];
      nvgSave(vg);
      if (a < 0.999) nvgGlobalAlpha(vg, float(a));
      const GridRect picture = detail::pictureRect(r);
      // While a scroll runs, only the cells in view at its target are asked for.
      const bool ask = !scrollTimer || (i >= scrollTargetFirst && i <= scrollTargetLast);
      // The caption bar sits below the picture, never over it: a portrait or square picture is
      // fitted into the part of the cell above the bar.
      GridRect above = picture;
      if (style.large || item.isFolder)
        above.height = std::max(0.0, picture.height - double(style.captionHeight));
      const bool shown = drawCellImage(ctx, item, above, px, ask, &textureHits[size_t(i)]);
      if (!item.isFolder) {
        ++photoCells;
        if (shown) ++withPicture;
        if (shown && fillTrace.on) noteRoad(lastRoad, item.path, px);
        if (firstInView < 0) firstInView = i;
        lastInView = i;
      }
      // The marks are drawn at the cell's corner under a translation, so the renderer finds their
      // tessellation again in every cell and in every frame of a glide.
      nvgTranslate(vg, float(picture.x), float(picture.y));
      pmg::drawCellDecorations(*this, ctx, item, i, GridRect{0, 0, picture.width, picture.height}, style);
      nvgRestore(vg);
    };
    if (zoomDrawing) {
      // The start and the target both lay the cells out row after row down the list, all of one
      // height, so at any progress a later cell is drawn no higher than an earlier one: the cells
      // in view are one run of indices, found by halving rather than by walking the whole list.
      const auto zoomRect = [&](int64_t i) {
        return detail::lerp(detail::fromFloat(zoomStartRects[size_t(i)]),
                            detail::fromFloat(zoomTargetRect(i)), zoomProgress);
      };
      int64_t lo = 0, hi = count;
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const GridRect r = zoomRect(mid);
        if (r.y + r.height < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      for (int64_t i = lo; i < count; i++) {
        const GridRect r = zoomRect(i);
        if (r.y > h) break;
        drawCell(i, r, 1);
      }
    } else if (transitionDrawing) {
      // The cells standing at their places (those scrolled into view since the transition began),
      // then the moving ones over them.
      auto mover = transitionMovers.begin();
      for (int64_t i = std::max<int64_t>(first, 0); i <= last && i < count; i++) {
        while (mover != transitionMovers.end() && mover->index < i) ++mover;
        if (mover == transitionMovers.end() || mover->index != i) drawCell(i, cellRect(i), 1);
      }
      for (const GridTransitionMover& m : transitionMovers) {
        if (m.index >= count) continue;
        const GridRect c = cellRect(m.index);
        if (m.glides)
          drawCell(m.index, detail::lerp(detail::fromFloat(m.from), c, transitionProgress), 1);
        else
          drawCell(m.index, c, transitionProgress);
      }
    } else {
      for (int64_t i = std::max<int64_t>(first, 0); i <= last && i < count; i++) drawCell(i, cellRect(i), 1);
    }
    if (fillTrace.on && !zoomDrawing && !transitionDrawing)
      fillTrace.frameDrawn({first, last, firstInView, lastInView, photoCells, withPicture, lastRoad},
                           pmg::now());

    const double f = 1 - transitionProgress;
    if (transitionDrawing && !transitionRemovedItems.empty() && f > detail::kFadeOut) {
      const nui::ImageStore::Entry* icon = folderIconTexture();
      for (const JWGridItem& item : transitionRemovedItems) {
        const nui::Rect* old = transitionOldRects.find(item.url);
        if (!old || detail::outsideFrame(detail::fromFloat(*old), h)) continue;
        const GridRect picture = detail::pictureRect(detail::fromFloat(*old));
        nvgSave(vg);
        nvgGlobalAlpha(vg, float(f));
        if (const nui::ImageStore::Entry* tex =
                textureForItem(item, item.isFolder ? 256 : px, false, nullptr, nullptr, nullptr)) {
          ctx.drawImage(tex, detail::toFloat(detail::fitted(*tex, picture, 1)), 1);
        } else if (item.isFolder && icon) {
          ctx.drawImage(icon, detail::toFloat(detail::fitted(*icon, picture, detail::kBareIconScale)), 1);
        } else if (item.isFolder) {
          drawFolderGlyph(ctx, picture);
        } else {
          ctx.fillRoundedRect(detail::toFloat(picture), 3, detail::placeholderColour());
        }
        nvgRestore(vg);
      }
    }
  }
  nvgRestore(vg);
  // The inspector's divider stays grabbable where it lies over the grid's scroll bar.
  const nui::Rect divider = ctx.layout.inspectorHandle;
  if (divider.w > 0 && divider.h > 0) ctx.scrollBlockers.push_back(divider);
  scrollBarValue = float(scrollOffset_);
  ctx.scrollbar({float(originX), float(originY + 2), float(w), float(std::max(0.0, h - 4))},
                float(contentHeight), float(h), &scrollBarValue, &scrollBarActivity);
  sweepStoreAfterDraw();
}

void PMNanoGridView::noteRoad(GridRoadTimes& latest, const std::string& path, int64_t px) const {
  const auto it = store.find(pmg::storeKey(path, px));
  if (it != store.end() && it->second.road.installed > latest.installed) latest = it->second.road;
}

bool PMNanoGridView::drawCellImage(pm::PMCtx& ctx, const JWGridItem& item, const GridRect& rect, int64_t px,
                                   bool ask, GridTextureHit* hit) {
  namespace detail = grid_draw_detail;
  uint64_t sequence = 0;
  std::string transform;
  bool hasTransform = false;
  const int64_t level = item.isFolder ? 256 : px;
  if (!pendingUploads.empty() && !hitStands(hit, item, level)) {
    // Pixels that came in since the last frame are drawn now, not after the next upload flush (a
    // standing hit is an uploaded, current texture: nothing to install for it).
    const std::string key = pmg::storeKey(item.path, level);
    const auto it = store.find(key);
    if (it == store.end() || !it->second.uploaded || it->second.stale || !textures.entries.count(key))
      installPendingForDraw(key);
  }
  const nui::ImageStore::Entry* tex =
      textureForItem(item, level, ask, &sequence, &transform, &hasTransform, hit);
  const nui::ImageStore::Entry* icon = item.isFolder ? folderIconTexture() : nullptr;
  if (!item.isFolder && !tex) {
    ctx.fillRoundedRect(detail::toFloat(rect), 3, detail::placeholderColour());
    return false;
  }
  if (tex && (!item.isFolder || !icon)) {
    // The clock is read only for a photo that may be turning.
    const double turns =
        rotations.empty() ? 0.0 : rotationAngleFor(item.path, transform, hasTransform, sequence, pmg::now());
    const double angle = turns * detail::kPi / 2;
    const double W = tex->width, H = tex->height;
    if (!(W > 0) || !(H > 0)) return false;
    const double c = std::fabs(std::cos(angle)), n = std::fabs(std::sin(angle));
    const double k = std::min(rect.height / (c * H + n * W), rect.width / (n * H + c * W));
    const double pw = k * W, ph = k * H;
    const double cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    if (turns != 0) {
      nvgSave(ctx.vg);
      nvgTranslate(ctx.vg, float(cx), float(cy));
      nvgRotate(ctx.vg, float(angle));
      ctx.drawImage(tex, {float(-pw / 2), float(-ph / 2), float(pw), float(ph)}, 1);
      nvgRestore(ctx.vg);
    } else {
      ctx.drawImage(tex, {float(cx - pw / 2), float(cy - ph / 2), float(pw), float(ph)}, 1);
    }
    return true;
  }
  if (tex && icon) {
    const GridRect f = detail::fitted(*icon, rect, 1);
    ctx.drawImage(icon, detail::toFloat(f), 1);
    const double t = f.y + 0.31 * f.height, b = f.y + 0.84 * f.height;
    const double side = std::max(0.0, std::min(0.66 * f.width, b - t));
    const double y = t + (b - t - side) / 2, x = f.x + 0.07 * f.width;
    nvgBeginPath(ctx.vg);
    nvgRoundedRect(ctx.vg, float(x), float(y), float(side), float(side), float(0.06 * side));
    nvgFillPaint(ctx.vg,
                 nvgImagePattern(ctx.vg, float(x), float(y), float(side), float(side), 0, tex->image, 0.9f));
    nvgFill(ctx.vg);
    return true;
  }
  if (icon) {
    ctx.drawImage(icon, detail::toFloat(detail::fitted(*icon, rect, detail::kBareIconScale)), 1);
    return false;
  }
  drawFolderGlyph(ctx, rect);
  return false;
}

void PMNanoGridView::drawFolderGlyph(pm::PMCtx& ctx, const GridRect& rect) {
  const double gw = 0.6 * rect.width, gh = 0.72 * gw;
  const double left = rect.x + rect.width / 2 - gw / 2, top = rect.y + rect.height / 2 - gh / 2;
  NVGcontext* vg = ctx.vg;
  nvgBeginPath(vg);
  nvgMoveTo(vg, float(left), float(top + 0.15 * gh));
  nvgLineTo(vg, float(left + 0.38 * gw), float(top + 0.15 * gh));
  nvgLineTo(vg, float(left + 0.48 * gw), float(top));
  nvgLineTo(vg, float(left + gw), float(top));
  nvgLineTo(vg, float(left + gw), float(top + gh));
  nvgLineTo(vg, float(left), float(top + gh));
  nvgClosePath(vg);
  nvgFillColor(vg, nvgRGB(92, 96, 104));
  nvgFill(vg);
}
