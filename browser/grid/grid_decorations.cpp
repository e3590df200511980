// SPDX-License-Identifier: GPL-3.0-or-later
// Cell marks: sizes, the rating strip's geometry, caption and duration texts, alias origins, and
// the drawing of every mark over a cell.
#include "browser/grid/grid_decorations.h"

#include "browser/grid/grid_label_colour.h"
#include "browser/grid/grid_labels.h"
#include "nui/ctx.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pmg {

namespace grid_decorations_detail {

// Works out the sizes and texts of the marks on a grid cell and draws them. drawCellDecorations is
// the entry point: it takes the cell's rectangle and metrics, reads selection, hover and drop
// state from the grid, and paints in order, so later marks cover earlier ones. Drawing also writes
// to the grid, because shortened captions and alias answers are stored there on first use. The
// probe held here is called by canonicalPathText before it resolves a path.
std::atomic<CanonicalPathProbe> gCanonicalProbe{nullptr};

// The alias answers are kept per path and origin; past this many (a long session of relists)
// they are dropped at once and rebuilt as cells are drawn again.
constexpr size_t kAliasAnswersLimit = 4096;

// Whole seconds above this do not fit the hour arithmetic in 64 bits.
constexpr double kDurationLimit = 9.2e18;

// With this argument order a NaN v comes out as lo.
float clampf(double v, double lo, double hi) {
  return float(std::min(hi, std::max(lo, v)));
}

} // namespace grid_decorations_detail

// Derives the sizes from the cell width x. At x = 200 the font is 13.6, the caption bar 24.48, the
// small font about 10.3 and the star radius 6.4. The fields large and hdrTextWidth, which the
// drawing code also reads, are not set here.
CellBadgeMetrics cellBadgeMetrics(double x) {
  namespace detail = grid_decorations_detail;
  CellBadgeMetrics m;
  // Written as a negation so that a NaN width counts as small.
  const bool small = !(x >= 120);
  m.fontSize = small ? 10.0f : detail::clampf(x * 0.068, 10.5, 16);
  m.captionHeight = small ? 16.0f : m.fontSize * 1.8f;
  m.smallFontSize = std::max(m.fontSize * 0.76f, 8.0f);
  m.pillHeight = m.smallFontSize * 1.38f;
  m.baselineInset = m.captionHeight * 0.28f;
  m.starRadius = detail::clampf(x * 0.032, 4.5, 7.5);
  return m;
}

// Lays out six equal slots, one for the clear mark and five for stars, with b as the height kept
// free at the bottom. At width 200 the radius is 5.6, the gap 4.2, the pitch 15.4 and the strip 6
// * 15.4 - 4.2 = 88.2 wide.
std::optional<RatingStrip> ratingStripGeometry(const GridRect& rect, double b) {
  const double w = rect.width;
  if (!(w >= 110)) return std::nullopt;
  const double r = std::clamp(w * 0.028, 5.5, 9.0);
  const double gap = std::max(0.75 * r, 3.0);
  const double pitch = 2 * r + gap;
  const double width = 6 * pitch - gap;
  if (width > w - 10) return std::nullopt;
  RatingStrip s;
  s.radius = float(r);
  s.pitch = float(pitch);
  s.width = float(width);
  s.left = float(rect.x + 8);
  s.centreY = float(rect.y + rect.height - b - 13);
  return s;
}

std::string captionText(const JWGridItem& item) {
  std::string text = item.displayName;
  if (!item.isFolder) {
    const size_t dot = text.rfind('.');
    // The six includes the dot, so endings of up to five characters are dropped: "IMG_1.jpeg"
    // becomes "IMG_1", while "notes.backup" stays whole. A leading dot is part of the name, so
    // ".abc" is kept.
    if (dot != std::string::npos && dot != 0 && text.size() - dot <= 6) text.resize(dot);
  } else if (item.folderItemCount >= 0) {
    char count[40];
    // The two escaped bytes are a middle dot in UTF-8, giving "Trips · 12" for a folder of twelve.
    std::snprintf(count, sizeof count, " \xC2\xB7 %" PRId64, item.folderItemCount);
    text += count;
  }
  return text;
}

std::optional<std::string> durationText(double seconds) {
  // This must precede the cast, since converting NaN or an out-of-range double to int64_t is
  // undefined. Fractions are cut, so 0.5 passes and reads "0:00".
  if (!(seconds > 0) || !(seconds < grid_decorations_detail::kDurationLimit)) return std::nullopt; // NaN, inf
  const int64_t n = int64_t(seconds);
  char text[64];
  // Hours appear only from 3600 on: 3599 gives "59:59" and 3725 gives "1:02:05".
  if (n < 3600)
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, n / 60, n % 60);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, n / 3600, n / 60 % 60, n % 60);
  return std::string(text);
}

std::string canonicalPathText(const std::string& path) {
  if (path.empty()) return path;
  if (CanonicalPathProbe probe = grid_decorations_detail::gCanonicalProbe.load(std::memory_order_acquire))
    probe(path);
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a missing
  // file still gets a comparable text. The error_code form reports file system errors without
  // throwing, and the path is then returned as given.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec || resolved.empty()) return path;
  std::string text = resolved.string();
  // A trailing separator of a missing tail names the same file as without it.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Null turns the probe off. The release here pairs with the acquire in canonicalPathText, so what
// was written before setting the probe is visible when it runs.
void setCanonicalPathProbe(CanonicalPathProbe probe) {
  grid_decorations_detail::gCanonicalProbe.store(probe, std::memory_order_release);
}

// Decides whether a cell shows the picture its alias points to: only for photos at least 120 wide
// whose origin resolves to a different path than their own. Resolving touches the disk, so each
// pair of paths is resolved once and then answered from the grid's map, even if the files change
// meanwhile.
bool showsAliasOrigin(PMNanoGridView& grid, const JWGridItem& item, double width) {
  if (item.aliasOrigin.empty() || item.isFolder || !(width >= 120)) return false;
  std::string key;
  key.reserve(item.path.size() + 1 + item.aliasOrigin.size());
  // A path cannot contain a NUL, so the separator keeps pairs apart: "a" with "bc" and "ab" with
  // "c" get different keys.
  key.append(item.path).push_back('\0');
  key.append(item.aliasOrigin);
  auto found = grid.aliasOriginAnswers.find(key);
  if (found != grid.aliasOriginAnswers.end()) return found->second;
  const std::string origin = canonicalPathText(item.aliasOrigin);
  const std::string self = canonicalPathText(item.path);
  // If either path is empty the origin is shown, because sameness cannot be established.
  const bool shows = !(!origin.empty() && !self.empty() && origin == self);
  // Clearing before the insert keeps the new answer; the dropped ones only cost another path
  // lookup.
  if (grid.aliasOriginAnswers.size() >= grid_decorations_detail::kAliasAnswersLimit) grid.aliasOriginAnswers.clear();
  grid.aliasOriginAnswers.emplace(std::move(key), shows);
  return shows;
}

// Adds a closed five-pointed star to the current path. The caller begins the path and then fills
// or strokes it.
void starPath(NVGcontext* vg, float cx, float cy, float radius) {
  constexpr double kPi = 3.14159265358979323846;
  for (int k = 0; k < 10; k++) {
    // Ten corners lie 36 degrees apart, starting at -90, which is the top because y grows
    // downwards. Even corners use the full radius and odd ones 0.45 of it, so with radius 10
    // corner 1 lies at -54 degrees, 4.5 from the centre.
    const double a = (k * 36.0 - 90.0) * kPi / 180.0;
    const double r = (k % 2 == 0) ? radius : 0.45 * radius;
    const float px = float(cx + r * std::cos(a)), py = float(cy + r * std::sin(a));
    if (k == 0)
      nvgMoveTo(vg, px, py);
    else
      nvgLineTo(vg, px, py);
  }
  nvgClosePath(vg);
}


namespace grid_decorations_detail {

constexpr int kLeftBaseline = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
constexpr int kCentred = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;

// Alpha sits in the top byte: 0xFF102030 becomes red 16, green 32, blue 48, alpha 255.
NVGcolor argb(uint32_t c) {
  return nvgRGBA(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24));
}

void disc(NVGcontext* vg, float cx, float cy, float r, NVGcolor c) {
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

void line(NVGcontext* vg, float x0, float y0, float x1, float y1, NVGcolor c, float width) {
  nvgBeginPath(vg);
  nvgMoveTo(vg, x0, y0);
  nvgLineTo(vg, x1, y1);
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, width);
  nvgLineCap(vg, NVG_ROUND);
  nvgStroke(vg);
}

void triangle(NVGcontext* vg, float x0, float y0, float x1, float y1, float x2, float y2, NVGcolor c) {
  nvgBeginPath(vg);
  nvgMoveTo(vg, x0, y0);
  nvgLineTo(vg, x1, y1);
  nvgLineTo(vg, x2, y2);
  nvgClosePath(vg);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

// Three slider lines with a knob each, around (cx, cy): half length l, row spacing d, knob offset k.
void slidersGlyph(NVGcontext* vg, float cx, float cy, float l, float d, float k, float width, float knob) {
  for (int i = -1; i <= 1; i++) {
    line(vg, cx - l, cy + d * float(i), cx + l, cy + d * float(i), nvgRGB(0, 0, 0), width);
    disc(vg, cx + k * float(i), cy + d * float(i), knob, nvgRGB(0, 0, 0));
  }
}

// Negative sizes become 0, so insetting a very narrow cell gives an empty rectangle, not an
// inverted one.
nui::Rect rectOf(double x, double y, double w, double h) {
  return {float(x), float(y), float(std::max(0.0, w)), float(std::max(0.0, h))};
}

// Draws the bar and centres caption, type pill, HDR tag and edited mark on it as one group. The
// caller must check that index lies within captionCache.
void drawCaptionBar(PMNanoGridView& grid, nui::Ctx& ctx, const JWGridItem& item, int64_t index, const GridRect& r,
                    const CellBadgeMetrics& m) {
  NVGcontext* vg = ctx.vg;
  const float x = float(r.x), y = float(r.y), w = float(r.width), h = float(r.height);
  const bool small = w < 120;
  ctx.fillRect({x, y + h - m.captionHeight, w, m.captionHeight}, nvgRGBA(0, 0, 0, 178));
  const float cy = y + h - m.captionHeight / 2;
  // The conditional yields a temporary string, which this const reference keeps alive to the end
  // of the function.
  const std::string& type = item.isFolder ? std::string() : item.typeLabel;
  const float t = type.empty() ? 0 : ctx.textWidth(type, m.smallFontSize);
  const float p = type.empty() ? 0 : t + 8;
  const bool hdr = !item.isFolder && item.isHDR && !type.empty();
  // f is the room for the type marks after the caption. With type text 20 wide, p is 28 and f is
  // 34; an HDR text 20 wide adds 33, making 67.
  const float f = type.empty() ? 0 : p + 6 + (hdr ? m.hdrTextWidth + 8 + 5 : 0);
  const bool edited = !item.isFolder && item.editKinds != 0 && w >= 48;
  const float e = small ? 7 : m.pillHeight;
  const float l = f + (edited ? e + 6 : 0);
  // The caption keeps at least 24 even where the marks leave less; the marks then drop out through
  // their own fit tests below.
  const float room = std::max(w - 8 - l, 24.0f);

  CaptionCacheEntry& c = grid.captionCache[size_t(index)];
  // Shortening measures text, so it is redone only when one of these inputs changes. The entry
  // belongs to an index and displayName is not compared, so entries must be reset when the list or
  // a name changes.
  if (c.maxWidth != room || c.fontSize != m.fontSize || c.folderItemCount != item.folderItemCount) {
    c.text = ellipsizeMiddle(ctx, captionText(item), m.fontSize, room);
    c.textWidth = ctx.textWidth(c.text, m.fontSize);
    c.maxWidth = room;
    c.fontSize = m.fontSize;
    c.folderItemCount = item.folderItemCount;
  }
  // Half of the whole group lies left of the middle: with w = 200, l = 34 and a caption 66 wide,
  // the text starts 50 from the cell's left edge.
  const float nx = x + w / 2 - (l + c.textWidth) / 2;
  ctx.text(nx, y + h - m.baselineInset, c.text, item.isAlias ? nvgRGB(146, 151, 160) : nvgRGB(218, 221, 226),
           m.fontSize, kLeftBaseline, false, item.isAlias);

  if (!type.empty()) {
    const float E = nx + c.textWidth + 6;
    // A pill that would come closer than 2 to the right edge is left out. The HDR tag is placed
    // after the pill, so it goes too.
    if (E + p <= x + w - 2) {
      const NVGcolor tc = argb(item.typeColor);
      const uint32_t tcv = item.typeColor;
      // The pill's background is the type colour with each channel at 32 percent, so the label in
      // the full colour stands out.
      const NVGcolor dark = nvgRGB(uint8_t(double((tcv >> 16) & 255) * 0.32), uint8_t(double((tcv >> 8) & 255) * 0.32),
                                   uint8_t(double(tcv & 255) * 0.32));
      ctx.fillRoundedRect({E, cy - m.pillHeight / 2, p, m.pillHeight}, m.pillHeight / 2, dark);
      ctx.text(E + p / 2 - t / 2, cy + 0.31f * m.smallFontSize, type, tc, m.smallFontSize, kLeftBaseline);
      if (hdr) {
        const float k = m.hdrTextWidth + 8, hx = E + p + 5;
        if (hx + k <= x + w - 4) {
          ctx.fillRoundedRect({hx, cy - m.pillHeight / 2, k, m.pillHeight}, 3, nvgRGB(235, 235, 235));
          ctx.text(hx + k / 2 - m.hdrTextWidth / 2, cy + 0.31f * m.smallFontSize, "HDR", nvgRGB(0, 0, 0),
                   m.smallFontSize, kLeftBaseline);
        }
      }
    }
  }
  if (edited) {
    const float q = e / 2, cx = nx + c.textWidth + f + 6 + q;
    if (cx + q <= x + w - 2) {
      disc(vg, cx, cy, q, nvgRGB(118, 118, 118));
      // On small cells the mark is a plain dot 7 wide, without the slider lines.
      if (!small) slidersGlyph(vg, cx, cy, 0.55f * q, 0.42f * q, 0.385f * q, q / 7 * 1.1f, q / 7 * 1.3f);
    }
  }
}

// The edited mark for photos without a caption bar. The pill's width, text plus 10, and its margin
// of 6 must match those in drawCellDecorations, or the disc overlaps the pill.
void drawEditedMark(nui::Ctx& ctx, const JWGridItem& item, const GridRect& r, bool withTypePill) {
  const float cy = float(r.y + r.height - 13);
  float cx = float(r.x + r.width - 13);
  if (withTypePill) cx = float(r.x + r.width - 6 - (ctx.textWidth(item.typeLabel, 9) + 10) - 13);
  disc(ctx.vg, cx, cy, 7, nvgRGB(118, 118, 118));
  slidersGlyph(ctx.vg, cx, cy, 3.85f, 2.94f, 2.695f, 1.1f, 1.3f);
}

// v is the pill's bottom edge. Its width of t + 23 is 6 before the glyph, 11 up to the text, the
// text itself and 6 after it.
void drawDurationPill(nui::Ctx& ctx, const JWGridItem& item, const GridRect& r, float v) {
  if (!(r.width >= 64)) return;
  const std::optional<std::string> text = durationText(item.duration);
  if (!text) return;
  NVGcontext* vg = ctx.vg;
  const float t = ctx.textWidth(*text, 11);
  const float left = float(r.x + r.width - 6 - (t + 23));
  ctx.fillRoundedRect({left, v - 18, t + 23, 18}, 9, nvgRGBA(0, 0, 0, 158));
  const float gx = left + 6, gy = v - 9;
  const NVGcolor white = nvgRGB(255, 255, 255);
  // Kind 2 gets a note shape; other kinds get a triangle.
  if (item.mediaKind == 2) {
    nvgBeginPath(vg);
    nvgEllipse(vg, gx + 2.2f, gy + 2.6f, 2.3f, 1.8f);
    nvgFillColor(vg, white);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, gx + 4.3f, gy + 2.4f);
    nvgLineTo(vg, gx + 4.3f, gy - 4.5f);
    nvgLineTo(vg, gx + 6.8f, gy - 2.6f);
    nvgStrokeColor(vg, white);
    nvgStrokeWidth(vg, 1.2f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
  } else {
    triangle(vg, gx, gy - 3.5f, gx + 6, gy, gx, gy + 3.5f, white);
  }
  ctx.text(gx + 11, gy + 3.96f, *text, white, 11, kLeftBaseline);
}

void drawRatingStrip(nui::Ctx& ctx, const RatingStrip& s, int64_t rating) {
  NVGcontext* vg = ctx.vg;
  const float r = s.radius;
  ctx.fillRoundedRect({s.left - 6, s.centreY - r - 5, s.width + 12, 2 * r + 10}, r + 5, nvgRGBA(0, 0, 0, 190));
  // d is the 45-degree offset on the clear mark's circle, so the slash ends lie on it: for r = 5.6
  // the circle's radius is 4.59 and d about 3.25.
  const float bx = s.left + r, by = s.centreY, d = 0.82f * r * 0.70710678f;
  const NVGcolor clear = rating > 0 ? nvgRGB(150, 150, 150) : nvgRGB(220, 220, 220);
  const float bw = std::max(0.2f * r, 1.1f);
  nvgBeginPath(vg);
  nvgCircle(vg, bx, by, 0.82f * r);
  nvgStrokeColor(vg, clear);
  nvgStrokeWidth(vg, bw);
  nvgLineCap(vg, NVG_ROUND);
  nvgStroke(vg);
  line(vg, bx - d, by + d, bx + d, by - d, clear, bw);
  for (int i = 1; i <= 5; i++) {
    nvgBeginPath(vg);
    // Slot 0 holds the clear mark, so star i is centred i pitches further right. A rating above 5
    // simply fills all five.
    starPath(vg, s.left + r + float(i) * s.pitch, s.centreY, r);
    if (i <= rating) {
      nvgFillColor(vg, nvgRGB(255, 204, 0));
      nvgFill(vg);
    } else {
      nvgStrokeColor(vg, nvgRGB(140, 140, 140));
      nvgStrokeWidth(vg, std::max(0.16f * r, 1.0f));
      nvgLineJoin(vg, NVG_MITER);
      nvgStroke(vg);
    }
  }
}

// Draws a small picture of the alias's origin above the caption bar. Its bottom edge is 10 above a
// bar of height H.
void drawAliasOrigin(PMNanoGridView& grid, nui::Ctx& ctx, const JWGridItem& item, const GridRect& r, float H) {
  // A temporary item with the origin's path but the alias's url makes textureForItem look up the
  // origin's picture.
  JWGridItem origin;
  origin.url = item.url;
  origin.path = item.aliasOrigin;
  const nui::ImageStore::Entry* tex = grid.textureForItem(origin, 256, true, nullptr, nullptr, nullptr);
  const nui::Rect box{float(r.x + 8), float(r.y + r.height) - H - 44, 46, 34};
  ctx.fillRect(box, nvgRGB(18, 18, 18));
  // Without a usable texture the dark box and its border are still drawn.
  if (tex && tex->width > 0 && tex->height > 0) {
    // Save and restore confine the clipping to this image; otherwise the marks drawn later would
    // be cut to the box as well.
    nvgSave(ctx.vg);
    nvgIntersectScissor(ctx.vg, box.x, box.y, box.w, box.h);
    ctx.drawImageCover(tex, box, 0);
    nvgRestore(ctx.vg);
  }
  nvgBeginPath(ctx.vg);
  nvgRect(ctx.vg, box.x, box.y, box.w, box.h);
  nvgStrokeColor(ctx.vg, nvgRGB(255, 255, 255));
  nvgStrokeWidth(ctx.vg, 1.5f);
  nvgStroke(ctx.vg);
}

void drawSharedGlyph(nui::Ctx& ctx, float cx, float cy) {
  const NVGcolor c = nvgRGB(210, 210, 210);
  disc(ctx.vg, cx + 2.2f, cy - 2.4f, 2.5f, c);
  disc(ctx.vg, cx - 2.6f, cy - 1.8f, 3, c);
  ctx.fillRoundedRect({cx - 0.4f, cy + 0.6f, 5.8f, 4}, 2, c);
  ctx.fillRoundedRect({cx - 6, cy + 1.4f, 6.8f, 4}, 2.2f, c);
}

void drawPreviewOnlyBadge(NVGcontext* vg, float cx, float cy) {
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, 6);
  nvgFillColor(vg, nvgRGB(255, 69, 58));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 110));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  nvgBeginPath(vg);
  // The arrow's shaft and head are two subpaths of one path, so a single stroke draws both.
  nvgMoveTo(vg, cx, cy - 3);
  nvgLineTo(vg, cx, cy + 3);
  nvgMoveTo(vg, cx - 2.04f, cy + 0.96f);
  nvgLineTo(vg, cx, cy + 3);
  nvgLineTo(vg, cx + 2.04f, cy + 0.96f);
  nvgStrokeColor(vg, nvgRGB(255, 255, 255));
  nvgStrokeWidth(vg, std::max(0.24f * 6, 1.4f));
  nvgLineCap(vg, NVG_ROUND);
  nvgLineJoin(vg, NVG_ROUND);
  nvgStroke(vg);
}

void drawPlayButton(NVGcontext* vg, float cx, float cy, float r) {
  disc(vg, cx, cy, r, nvgRGBA(0, 0, 0, 115));
  nvgBeginPath(vg);
  // The radius is reduced by half the stroke width, so the ring's outer edge meets the disc's
  // edge.
  nvgCircle(vg, cx, cy, r - 0.75f);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 89));
  nvgStrokeWidth(vg, 1.5f);
  nvgStroke(vg);
  const float c = 0.42f * r;
  triangle(vg, cx - 0.62f * c, cy - c, cx + 0.98f * c, cy, cx - 0.62f * c, cy + c, nvgRGB(255, 255, 255));
}

// Draws only the earned stars, centred. Three stars of radius 5 take 3 * 10 + 2 * 2 = 34. The
// rating must be above 0, which the caller checks.
void drawSmallStars(nui::Ctx& ctx, const GridRect& r, const CellBadgeMetrics& m, int64_t rating) {
  const int n = int(std::min<int64_t>(rating, 5));
  const float s = m.starRadius, x = float(r.x), w = float(r.width);
  const float d = m.large ? m.captionHeight + 8 : 10;
  const float W = float(n) * 2 * s + float(n - 1) * 2;
  const float cy = float(r.y + r.height) - d;
  ctx.fillRoundedRect({x + w / 2 - W / 2 - 4, cy - s - 3, W + 8, 2 * s + 6}, 3, nvgRGBA(0, 0, 0, 178));
  for (int i = 0; i < n; i++) {
    nvgBeginPath(ctx.vg);
    starPath(ctx.vg, x + w / 2 - W / 2 + s + float(i) * (2 * s + 2), cy, s);
    nvgFillColor(ctx.vg, nvgRGB(255, 204, 0));
    nvgFill(ctx.vg);
  }
}

void drawLabelCorner(NVGcontext* vg, const GridRect& r, const NVGcolor& label) {
  const double w = r.width;
  // 18 percent of the width, at least 14, but never over 40 or 35 percent of the width: 100 gives
  // 18, 300 gives 40 and 30 gives 10.5.
  const float z = float(std::min(std::max(0.18 * w, 14.0), std::min(0.35 * w, 40.0)));
  if (!(z > 3)) return;
  const float right = float(r.x + w), top = float(r.y);
  const LabelBytes b = labelColourBytes(label);
  triangle(vg, right - z, top, right, top, right, top + z, nvgRGB(b.r, b.g, b.b));
  line(vg, right - z, top, right, top + z, nvgRGBA(0, 0, 0, 110), 1.2f);
}

} // namespace grid_decorations_detail

void drawCellDecorations(PMNanoGridView& grid, nui::Ctx& ctx, const JWGridItem& item, int64_t index,
                         const GridRect& r, const CellBadgeMetrics& m) {
  namespace detail = grid_decorations_detail;
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  const float x = float(r.x), y = float(r.y), w = float(r.width), h = float(r.height);
  const bool small = w < 120, large = m.large, photo = !item.isFolder;
  // Lifts the photo marks at the bottom above the caption bar on large cells.
  const float b = large ? m.captionHeight : 0;

  if (item.isFolder && item.folderItemCount < 0) {
    detail::disc(vg, x + w - 18, y + 18, 8, nvgRGBA(60, 60, 60, 210));
    ctx.text(x + w - 18, y + 18, "?", nvgRGB(200, 200, 200), 11, detail::kCentred);
  }
  if (item.isFolder && item.isShared) {
    detail::disc(vg, x + 19, y + 19, 9, nvgRGBA(60, 60, 60, 210));
    detail::drawSharedGlyph(ctx, x + 19, y + 19);
  }
  if (showsAliasOrigin(grid, item, w)) detail::drawAliasOrigin(grid, ctx, item, r, m.captionHeight);

  const bool current = !grid.currentURL.empty() && grid.currentURL == item.url;
  // The current item counts as selected even when the selection set does not hold it.
  const bool selected = current || (!grid.selection.empty() && grid.selection.count(item.url) != 0);
  std::optional<RatingStrip> strip;
  if (!grid.hoverRevealURL.empty() && grid.hoverRevealURL == item.url && photo && !item.ratingDisabled)
    strip = ratingStripGeometry(r, b);

  if (large || item.isFolder) {
    // The cache may be shorter than the list; such a cell is drawn without its bar.
    if (size_t(index) < grid.captionCache.size()) detail::drawCaptionBar(grid, ctx, item, index, r, m);
  }
  if (photo && w >= 48) {
    // Marks pack from the left, each moving x0 on by its own width plus a gap. With both marks
    // before it, the alert dot starts at x + 33.
    float x0 = x + 6;
    if (item.sourceNotOnDevice) {
      detail::disc(vg, x0 + 3.5f, y + 9.5f, 3.5f, nvgRGB(255, 69, 58));
      x0 += 11;
    }
    if (item.previewOnly) {
      detail::drawPreviewOnlyBadge(vg, x0 + 6, y + 12);
      x0 += 16;
    }
    if (item.alertMark) detail::disc(vg, x0 + 3.5f, y + 9.5f, 3.5f, nvgRGB(255, 45, 85));
    if (item.publishedOnline || item.secondaryMark) {
      // secondaryMark alone decides the fading, so a published photo that also has it gets the
      // faint dot unless full strength is on.
      const uint8_t a = item.secondaryMark && !grid.fullStrengthSecondaryMarks_ ? 64 : 255;
      detail::disc(vg, x + 9.5f, y + h - b - 9.5f, 3.5f, nvgRGBA(64, 156, 255, a));
    }
    // Small cells have no room for a pill, so dots stand for the type and, to its left, for edits.
    if (small) {
      float u = x + w - 9.5f;
      if (!item.typeLabel.empty()) {
        detail::disc(vg, u, y + h - b - 9.5f, 3.5f, detail::argb(item.typeColor));
        u -= 11;
      }
      if (item.editKinds != 0 && !large) detail::disc(vg, u, y + h - b - 9.5f, 3.5f, nvgRGB(118, 118, 118));
    }
  }
  const bool typePill = !item.typeLabel.empty() && w >= 48 && !large && !small;
  // The edited mark has one place per layout: the caption bar on large cells, a dot on small ones,
  // and this disc otherwise.
  if (photo && item.editKinds != 0 && w >= 48 && !small && !large) detail::drawEditedMark(ctx, item, r, typePill);
  if (typePill) {
    const float t = ctx.textWidth(item.typeLabel, 9);
    const float px = x + w - 6 - (t + 10), py = y + h - b - 20;
    ctx.fillRoundedRect({px, py, t + 10, 14}, 7, detail::argb(item.typeColor));
    ctx.text(px + (t + 10) / 2 - t / 2, y + h - b - 10, item.typeLabel, nvgRGB(255, 255, 255), 9,
             detail::kLeftBaseline);
  }
  if (photo && item.mediaKind != 0) {
    const float v = y + h - b;
    if (item.mediaKind == 1) {
      // The radius is 22 percent of the shorter side above the bar, at most 22. Below 7, when that
      // side is under about 32, no button is drawn.
      const float pr = std::min(0.22f * std::min(v - y, w), 22.0f);
      if (pr >= 7) detail::drawPlayButton(vg, x + w / 2, y + (v - y) / 2, pr);
    }
    // The duration pill moves up past what occupies the corner: 18 for the type pill or 11 for the
    // dots, leaving a gap of 4 either way.
    float bottom = v - 6;
    if (!small && typePill)
      bottom -= 18;
    else if (small && w >= 48)
      bottom -= 11;
    detail::drawDurationPill(ctx, item, r, bottom);
  }
  if (item.rating > 0) {
    // The hover strip replaces the small stars, so a rating is never drawn twice; an unrated photo
    // gets the strip with empty stars.
    if (strip)
      detail::drawRatingStrip(ctx, *strip, item.rating);
    else
      detail::drawSmallStars(ctx, r, m, item.rating);
  } else if (strip) {
    detail::drawRatingStrip(ctx, *strip, 0);
  }
  if (photo && item.labelColor) detail::drawLabelCorner(vg, r, *item.labelColor);
  if (photo && item.sourceNotOnDevice)
    ctx.strokeRoundedRect(detail::rectOf(x + 1.5, y + 1.5, w - 3, h - 3), 4, nvgRGB(102, 0, 0), 3);
  if (selected) {
    NVGcolor accent = nui::accentColor();
    // Selected items other than the current one get a fainter ring, which tells the two apart.
    if (!current) accent.a *= 0.55f;
    ctx.strokeRoundedRect({x - 1.5f, y - 1.5f, w + 3, h + 3}, 4.5f, accent, 2);
  } else if (index == grid.hoveredIndex) {
    ctx.strokeRoundedRect({x - 1, y - 1, w + 2, h + 2}, 4, nvgRGB(58, 63, 72), 1);
  }
  // Drawn last so that no other mark covers the drop frame.
  if (photo && index == grid.dropTargetIndex)
    ctx.strokeRoundedRect(detail::rectOf(x + 3, y + 3, w - 6, h - 6), 6, nvgRGB(255, 179, 0), 3);
}

} // namespace pmg
