// SPDX-License-Identifier: GPL-3.0-or-later
// The centre column drawn: the crumb bar under the grid, or the placeholder page in its place.
#include "browser/controllers/centre_column.h"

#include "nui/text_fit.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cmath>

namespace pm::browser {

namespace centre_draw_detail {

// Paints the frame that layout() stored, as a crumb bar or a placeholder page depending on the
// state's kind. Drawing also writes back geometry: each crumb's frame, the content width and the
// Clear Filters frame, which the mouse code reads until the next draw. Crumbs and button are also
// added as nodes with an id, a name and a role. Both pages clip to their own area and must end the
// clip before returning.
const NVGcolor kBarFill = nvgRGB(30, 33, 38);
const NVGcolor kBarLine = nvgRGB(44, 48, 55);
const NVGcolor kDim = nvgRGB(146, 151, 160);
const NVGcolor kBright = nvgRGB(218, 221, 226);

bool hasArea(const nui::Rect& r) {
  return r.w > 0 && r.h > 0;
}

// A symbol of the toolkit's image store centred at (cx, cy), size points square.
void drawSymbol(pm::PMCtx& ctx, const std::string& name, float cx, float cy, float size, NVGcolor colour) {
  if (name.empty()) return;
  // The image is requested in device pixels but drawn in points: size 16 at scale 1.5 asks for 24
  // pixels, and never fewer than 8.
  const int pixels = std::max(8, int(std::lround(size * ctx.scale)));
  if (const nui::ImageStore::Entry* e = ctx.symbolImage(name, colour, pixels))
    ctx.drawImage(e, {cx - size / 2, cy - size / 2, size, size}, 1);
}

// A chevron pointing right, size points tall, centred at (cx, cy).
void drawChevron(pm::PMCtx& ctx, float cx, float cy, float size, NVGcolor colour) {
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  // Half extents: size 9 gives a chevron 9 tall and 4.5 wide.
  const float h = size / 2, w = size / 4;
  nvgBeginPath(vg);
  nvgMoveTo(vg, cx - w, cy - h);
  nvgLineTo(vg, cx + w, cy);
  nvgLineTo(vg, cx - w, cy + h);
  nvgLineCap(vg, NVG_ROUND);
  nvgLineJoin(vg, NVG_ROUND);
  nvgStrokeColor(vg, colour);
  nvgStrokeWidth(vg, 1.3f);
  nvgStroke(vg);
}

// Pairs with endClip(): the save here is undone by the restore there. Both test the same context
// pointer, so the NanoVG state stack stays balanced.
void clipTo(pm::PMCtx& ctx, const nui::Rect& r) {
  if (!ctx.vg) return;
  nvgSave(ctx.vg);
  nvgScissor(ctx.vg, r.x, r.y, r.w, r.h);
}

void endClip(pm::PMCtx& ctx) {
  if (ctx.vg) nvgRestore(ctx.vg);
}

// Snaps to whole device pixels: 10.3 at scale 2 becomes 20.6, rounds to 21 and gives 10.5. A scale
// of zero or less counts as 1, which avoids a division by zero.
float roundToDevice(float v, float scale) {
  const float s = scale > 0 ? scale : 1;
  return std::round(v * s) / s;
}

} // namespace centre_draw_detail

void CentreColumn::draw(pm::PMCtx& ctx) {
  if (!centre_draw_detail::hasArea(frame_)) return;
  if (state_.kind != 0)
    drawPlaceholder(ctx);
  else
    drawCrumbs(ctx);
}

void CentreColumn::drawCrumbs(pm::PMCtx& ctx) {
  using namespace centre_draw_detail;
  const nui::Rect bar = barFrame_;
  if (!hasArea(bar)) return;
  ctx.fillRect(bar, kBarFill);
  ctx.hline(bar.x, bar.x + bar.w, bar.y + 0.5f, kBarLine);
  clipTo(ctx, bar);
  // Clamped again here because the bar may have widened since the last scroll event. contentWidth_
  // is still the previous draw's, as the loop below measures the new one.
  scrollOffset_ = std::clamp(scrollOffset_, 0.0f, std::max(0.0f, contentWidth_ - bar.w));
  const float m = bar.y + bar.h / 2;
  float cursor = bar.x + 8 - scrollOffset_;
  for (size_t i = 0; i < crumbs_.size(); ++i) {
    Crumb& crumb = crumbs_[i];
    if (i > 0) {
      NVGcolor chevron = kDim;
      chevron.a = 0.7f;
      drawChevron(ctx, cursor + 3, m + 0.5f, 9, chevron);
      cursor += 10;
    }
    // The title starts 25 in, after the symbol, and 4 remain to its right. A title 40 wide makes a
    // frame of 69, and the cursor then moves on by 73.
    const float w = ctx.textWidth(crumb.title, 12) + 29;
    // Recorded with the scroll offset already applied, so hit tests can compare it with the mouse
    // point directly.
    crumb.frame = {cursor, m - 10, w, 20};
    const NVGcolor colour = i + 1 == crumbs_.size() ? kBright : kDim;
    drawSymbol(ctx, crumb.symbol, cursor + 12, m, 16, colour);
    ctx.text(cursor + 25, m + 0.5f, crumb.title, colour, 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nui::Node node;
    node.id = "centre.crumb." + std::to_string(i);
    node.name = crumb.title;
    node.description = crumb.path;
    node.rect = crumb.frame;
    node.role = crumb.clickable ? nui::RoleButton : nui::RoleText;
    ctx.addNode(std::move(node));
    cursor += w + 4;
  }
  // Taking off the start position removes the scroll from the result. With the bar at x 0 and one
  // crumb 69 wide, the cursor ends at 81 unscrolled or 51 scrolled by 30, and both give 85.
  contentWidth_ = crumbs_.empty() ? 0 : cursor + 4 - (bar.x - scrollOffset_);
  endClip(ctx);
}

void CentreColumn::drawPlaceholder(pm::PMCtx& ctx) {
  using namespace centre_draw_detail;
  // Cleared first, so a page without the button leaves no old frame behind.
  clearFiltersFrame_ = {};
  const float x = frame_.x, y = frame_.y, w = frame_.w, h = frame_.h;
  const float c = x + w / 2;
  // Leaves 16 at each side, but keeps at least 40 to wrap in when the frame is very narrow.
  const float ww = std::max(w - 32, 40.0f);
  const std::vector<std::string> titleLines =
      state_.title.empty() ? std::vector<std::string>{}
                           : nui::wrapText(ctx, state_.title, ww, state_.titleSize, false, 0, false);
  const std::vector<std::string> detailLines =
      state_.detail.empty() ? std::vector<std::string>{}
                            : nui::wrapText(ctx, state_.detail, ww, 12, false, 0, false);
  const float g = 1.3f * state_.titleSize;
  // This sum has to match the steps taken while drawing below, or the block sits off centre. One
  // title line at 13 points, a symbol of 48 and the button make 16.9 + 48 + 16 + 38 = 118.9.
  float blockHeight = float(titleLines.size()) * g + state_.symbolSize + 16;
  if (!detailLines.empty()) blockHeight += float(detailLines.size()) * 15.6f + 16;
  // 38 is the gap of 16 above the button plus its height of 22.
  if (state_.clearFiltersShown) blockHeight += 38;

  clipTo(ctx, frame_);
  const float top = roundToDevice(y + h / 2 - blockHeight / 2, ctx.scale);
  drawSymbol(ctx, state_.symbol, c, top + state_.symbolSize / 2, state_.symbolSize, kDim);
  float yy = top + state_.symbolSize + 16;
  for (const std::string& line : titleLines) {
    ctx.text(c, yy + g / 2, line, kDim, state_.titleSize, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    yy += g;
  }
  if (!detailLines.empty()) {
    yy += 16;
    for (const std::string& line : detailLines) {
      ctx.text(c, yy + 7.8f, line, kDim, 12, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
      yy += 15.6f;
    }
  }
  if (state_.clearFiltersShown) {
    const std::string title = pm::l10n::tr("Clear Filters");
    const float bw = ctx.textWidth(title, 12) + 28;
    const nui::Rect r{roundToDevice(c - bw / 2, ctx.scale), yy + 16, bw, 22};
    ctx.button(r, title, clearFiltersHovered_ || clearFiltersPressed_, clearFiltersPressed_);
    clearFiltersFrame_ = r;
    nui::Node node;
    node.id = "centre.clearFilters";
    node.name = title;
    node.rect = r;
    node.role = nui::RoleButton;
    ctx.addNode(std::move(node));
  }
  endClip(ctx);
}

} // namespace pm::browser
