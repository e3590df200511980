// SPDX-License-Identifier: GPL-3.0-or-later
// The disk-use treemap's panel: header with rescan and the two check boxes, the canvas with
// frames, tiles, thumbnails, where-you-are highlight, hover tip and transitions, the status line,
// its accessibility nodes and its mouse input.
#include "nui/text_fit.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace pm::space_map_panel_detail {

// Places and paints the treemap panel, publishes its nodes and turns mouse input into calls on
// inspectorHost. layoutSpaceMapPanel has to run first: drawing, hover and clicks all read the
// rectangles it stores in spaceMapState. Frames and tiles are in canvas coordinates, so the mouse
// handlers subtract the canvas origin while drawing translates by it. Both call
// ensureSpaceMapLayout before they touch frames or tiles. For each picture drawn, makePaint copies
// the snapshot's paths into a Paint, which drawLayout resolves to elements on screen before
// painting.
const NVGcolor kRule = nvgRGB(44, 48, 55);
const NVGcolor kSecondary = nvgRGB(146, 151, 160);
const NVGcolor kPrimary = nvgRGB(218, 221, 226);
const NVGcolor kCanvas = nvgRGB(26, 26, 26);
const NVGcolor kTileBase = nvgRGB(36, 36, 36);
const NVGcolor kOutline = nvgRGB(58, 58, 58);
const NVGcolor kWhite = nvgRGB(255, 255, 255);
const NVGcolor kBlack = nvgRGB(0, 0, 0);
const NVGcolor kDim = nvgRGB(158, 158, 158);

// Linear blend, alpha included: k = 0 gives a and k = 1 gives b. k is not clamped, so callers keep
// it within 0 to 1.
NVGcolor mix(NVGcolor a, NVGcolor b, float k) {
  return nvgRGBAf(a.r * (1 - k) + b.r * k, a.g * (1 - k) + b.g * k, a.b * (1 - k) + b.b * k,
                  a.a * (1 - k) + b.a * k);
}

// The folder test comes first, so a folder's kind has no effect. Kind 5 and any value without a
// case share the default colour.
NVGcolor kindColour(const SMEntry& e) {
  if (e.isFolder) return nvgRGB(115, 115, 115);
  switch (e.kind) {
  case 0: return nvgRGB(91, 127, 184);
  case 1: return nvgRGB(127, 107, 179);
  case 2: return nvgRGB(79, 156, 134);
  case 3: return nvgRGB(184, 99, 91);
  case 4: return nvgRGB(111, 111, 117);
  case 6: return nvgRGB(115, 115, 115);
  default: return nvgRGB(140, 127, 92);
  }
}

// An incomplete entry shows the ellipsis even when it carries a size text.
std::string sizeText(const SMEntry& e) {
  return e.incomplete ? "…" : e.sizeText;
}

// What one drawLayout pass needs. drawLayout rewrites currentPath and fills markedSet for the
// layout it is given, so a second layout needs a fresh Paint. hoverEntry is borrowed from the tree
// and compared by address.
struct Paint {
  float width = 0, height = 0;
  std::string currentPath;
  std::vector<std::string> markedPaths;
  std::set<std::string> markedSet;
  std::string locationPath;
  const SMEntry* hoverEntry = nullptr;
  std::string hoverText;
  float hoverX = 0, hoverY = 0;
  std::string emptyText;
  NVGcolor accent{};
  bool drawBackground = true;
  bool requestThumbnails = true;
};

// Level 3 is the current or a marked element, 2 the location itself, 1 a folder that contains the
// location, 0 none. The order matters: an element that is both current and the location gets 3.
// Paths are compared for equality, so currentPath and markedSet must already have gone through
// visiblePath.
int highlight(const Paint& p, const SMEntry& e) {
  if (e.path == p.currentPath || p.markedSet.count(e.path)) return 3;
  if (p.locationPath.empty()) return 0;
  if (e.path == p.locationPath) return 2;
  if (e.isFolder && isInsidePath(p.locationPath, e.path)) return 1;
  return 0;
}

// The share of accent colour for each highlight level. drawFrame's label colour relies on level 1
// staying below 0.4 and levels 2 and 3 above it.
float mixFactor(int level) {
  return level == 1 ? 0.3f : level == 2 ? 0.75f : level == 3 ? 0.9f : 0.0f;
}

// Finds the element that stands for p on screen. For p = "/a/b/c.jpg" with a frame "/a" and an
// unopened folder tile "/a/b", the result is "/a/b". When nothing drawn equals or contains p, p
// comes back unchanged and highlights nothing.
std::string visiblePath(const std::vector<SpaceMapFrame>& frames, const std::vector<SpaceMapTile>& tiles,
                        const std::string& p) {
  if (p.empty()) return p;
  const std::string* best = nullptr;
  auto consider = [&](const SMEntry* e) {
    const bool match = e->path == p || (e->isFolder && isInsidePath(p, e->path));
    // Candidates are p or folders around it, so the longest path is the deepest one.
    if (match && (!best || e->path.size() > best->size())) best = &e->path;
  };
  for (const SpaceMapFrame& f : frames) consider(f.entry);
  for (const SpaceMapTile& t : tiles) consider(t.entry);
  return best ? *best : p;
}

nui::Rect insetRect(nui::Rect r) {
  // Up to 1.5 is taken from each side, but at least 1 of the size is kept: a width of 10 becomes
  // 7, a width of 3 becomes 1, and a width below 1 stays as it is.
  const float i = std::min(std::max((r.w - 1) / 2, 0.0f), 1.5f), j = std::min(std::max((r.h - 1) / 2, 0.0f), 1.5f);
  return {r.x + i, r.y + j, r.w - 2 * i, r.h - 2 * j};
}

// Fills a strip along the top of a rounded box. roundBottom is for a strip that reaches the bottom
// of the box, where square lower corners would stick out past the box's own rounding.
void fillTopRounded(NVGcontext* vg, nui::Rect r, float height, float radius, bool roundBottom, NVGcolor c) {
  if (!vg || height <= 0) return;
  nvgBeginPath(vg);
  if (roundBottom)
    nvgRoundedRect(vg, r.x, r.y, r.w, height, radius);
  else
    nvgRoundedRectVarying(vg, r.x, r.y, r.w, height, radius, radius, 0, 0);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

void drawFrame(PMCtx& c, const Paint& p, const SpaceMapFrame& f) {
  const nui::Rect R = insetRect(f.rect);
  if (!(R.w > 0 && R.h > 0)) return;
  // A quarter of the shorter side, at most 6: a 10 × 40 frame gets 2.5, and the cap applies from a
  // shorter side of 24.
  const float r = std::min(0.25f * std::min(R.w, R.h), 6.0f);
  const int L = highlight(p, *f.entry);
  const float m = mixFactor(L);
  // Nested frames get lighter by 2.2 % white per level, up to depth 3; deeper ones share that
  // shade.
  const NVGcolor base = mix(kTileBase, kWhite, 0.022f * float(std::min(f.depth, 3)));
  c.fillRoundedRect(R, r, m > 0 ? mix(base, p.accent, 0.39f * m) : base);
  c.strokeRoundedRect(R, r, L == 3 ? p.accent : (m > 0 ? mix(kOutline, p.accent, m) : kOutline), 1);
  // The header strip is 19 high, or the whole frame when that is lower.
  const float e = std::min(R.h, 19.0f);
  if (m > 0) fillTopRounded(c.vg, R, e, r, e >= R.h - 0.5f, L == 3 ? p.accent : mix(base, p.accent, m));
  // If the line under the header falls within the bottom corners' curve, it is shortened by the
  // radius at both ends so that it stays inside the outline. With R.h = 20 and r = 5, the strip's
  // 19 is past 15, so the line is inset by 5.
  const float k = e >= R.h - r ? r : 0;
  c.fillRect({R.x + k, R.y + e - 1, std::max(R.w - 2 * k, 0.0f), 1}, kOutline);
  // Levels 2 and 3 have a strong accent behind the label and get white; level 1 gets a grey part
  // of the way to white.
  const NVGcolor lc = m >= 0.4f ? kWhite : (m > 0 ? mix(kDim, kWhite, 0.45f) : kDim);
  if (R.w - 12 > 2) {
    const std::string label = c.fitText(f.entry->name + " · " + sizeText(*f.entry), R.w - 12, 11, true);
    c.text(R.x + 6, R.y + 13, label, lc, 11, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE, true);
  }
}

// Returns the stored image, or null after asking for it, in which case the tile is drawn without a
// picture. The caller still has to check the image's size.
const nui::ImageStore::Entry* thumbnail(PMCtx& c, const Paint& p, const SMEntry& e) {
  const std::string key = "sm|" + e.path;
  if (const nui::ImageStore::Entry* found = c.images.find(key)) return found;
  // The insert comes last on purpose: a key is recorded as requested only when it is really
  // queued, and a key already recorded is not queued again on later frames.
  if (p.requestThumbnails && !c.failedImages.count(key) && c.requestedImages.insert(key).second)
    c.inspectorState.requestedImages.push_back(key);
  return nullptr;
}

void drawTile(PMCtx& c, const Paint& p, const SpaceMapTile& t) {
  const SMEntry& E = *t.entry;
  const nui::Rect R = insetRect(t.rect);
  if (!(R.w > 0 && R.h > 0)) return;
  const float r = std::min(0.25f * std::min(R.w, R.h), 4.0f);
  // The thumbnail's side is 40 % of the tile's shorter side, rounded down.
  const float s = std::floor(0.4f * std::min(R.w, R.h));
  const int L = highlight(p, E);
  const float m = mixFactor(L);
  // A highlight replaces the kind colour instead of tinting it.
  const NVGcolor A = L > 0 ? mix(kTileBase, p.accent, m) : mix(kTileBase, kindColour(E), 0.42f);
  if (c.vg) {
    nvgBeginPath(c.vg);
    nvgRoundedRect(c.vg, R.x, R.y, R.w, R.h, r);
    nvgFillPaint(c.vg, nvgLinearGradient(c.vg, R.x, R.y, R.x + R.w, R.y + R.h, mix(A, kWhite, 0.07f),
                                         mix(A, kBlack, 0.12f)));
    nvgFill(c.vg);
  }
  // Only image kinds 0 to 2 have thumbnails. s reaches 24 at a shorter side of 60; smaller tiles
  // do not request one either.
  if (!E.isFolder && E.kind >= 0 && E.kind <= 2 && s >= 24) {
    const nui::ImageStore::Entry* img = thumbnail(c, p, E);
    if (img && img->width > 0 && img->height > 0) {
      // The gap to the bottom right corner grows with the picture but is at least 3: s = 24 gives
      // 4.
      const float g = std::max(std::round(0.16f * s), 3.0f);
      c.drawImageCover(img, {R.x + R.w - g - s, R.y + R.h - g - s, s, s}, std::min(0.25f * s, 3.0f));
    }
  }
  // Both text lines need this room: the baselines are at 14 and 25, and the dark strip behind them
  // is up to 27 high.
  if (R.w >= 54 && R.h >= 26) {
    fillTopRounded(c.vg, R, std::min(27.0f, R.h), r, std::min(27.0f, R.h) >= R.h, nvgRGBA(0, 0, 0, 115));
    if (!E.name.empty()) c.text(R.x + 4, R.y + 14, c.fitText(E.name, R.w - 8, 11), kWhite, 11, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    const std::string st = sizeText(E);
    if (!st.empty())
      c.text(R.x + 4, R.y + 25, c.fitText(st, R.w - 8, 9), nvgRGBA(255, 255, 255, 191), 9,
             NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  }
  // Compared by address, so the outline appears only if hoverEntry points into the tree being
  // drawn. Level 3 tiles go without it.
  if (&E == p.hoverEntry && L != 3) c.strokeRoundedRect(R, r, nvgRGBA(255, 255, 255, 102), 1);
}

// Outlines the element whose path is exactly the location. It has no fallback to an enclosing
// folder; those are tinted through highlight level 1 instead. It runs after the tiles so that they
// do not cover the outline.
void drawLocation(PMCtx& c, const Paint& p, const std::vector<SpaceMapFrame>& frames,
                  const std::vector<SpaceMapTile>& tiles) {
  if (p.locationPath.empty()) return;
  const nui::Rect* found = nullptr;
  for (const SpaceMapFrame& f : frames)
    if (f.entry->path == p.locationPath) {
      found = &f.rect;
      break;
    }
  if (!found)
    for (const SpaceMapTile& t : tiles)
      if (t.entry->path == p.locationPath) {
        found = &t.rect;
        break;
      }
  if (!found) return;
  const nui::Rect r = *found;
  // The outline is 2 wide and centred on its path, so moving it in by 1 keeps it within the
  // element.
  c.strokeRoundedRect({r.x + 1, r.y + 1, std::max(r.w - 2, 0.0f), std::max(r.h - 2, 0.0f)},
                      std::min(0.25f * std::min(r.w, r.h), 6.0f), p.accent, 2);
  // An outline is hard to see on an element under 14 in either direction, so a 12 × 12 marker is
  // centred on it, which may reach over its neighbours.
  if (r.w < 14 || r.h < 14) {
    const nui::Rect marker{r.x + r.w / 2 - 6, r.y + r.h / 2 - 6, 12, 12};
    c.fillRoundedRect(marker, 3, p.accent);
    c.strokeRoundedRect(marker, 3, nvgRGBA(255, 255, 255, 230), 1);
  }
}

} // namespace pm::space_map_panel_detail

namespace pm {

// Where the hover tip's box goes for a canvas of width × height.
nui::Rect spaceMapTipRect(float hoverX, float hoverY, float textWidth, float width, float height) {
  // 6 of padding on either side of the text; drawTip takes the same 12 off again.
  const float bw = std::ceil(textWidth) + 12;
  float x = hoverX + 12, y = hoverY + 16;
  // Near the right edge the tip flips to the left of the pointer. In a canvas 300 wide, with
  // hoverX 250 and a text of 80, the box is 92 wide and would end at 354, past 296, so x becomes
  // 146.
  if (x + bw > width - 4) x = hoverX - bw - 12;
  if (y + 23 > height - 4) y = hoverY - 23 - 10;
  // The clamp to 4 comes last, so in a canvas too small for the tip its top left corner stays
  // visible and the far end runs over.
  return {std::max(x, 4.0f), std::max(y, 4.0f), bw, 23};
}

} // namespace pm

namespace pm::space_map_panel_detail {

// The text is measured at the size it is drawn in, 11; the two must change together.
void drawTip(PMCtx& c, const Paint& p) {
  if (p.hoverText.empty()) return;
  const nui::Rect b = spaceMapTipRect(p.hoverX, p.hoverY, c.textWidth(p.hoverText, 11), p.width, p.height);
  c.fillRoundedRect(b, 4, nvgRGBA(15, 15, 15, 235));
  c.strokeRoundedRect(b, 4, nvgRGBA(255, 255, 255, 46), 1);
  c.text(b.x + 6, b.y + 11.5f, c.fitText(p.hoverText, b.w - 12, 11), kWhite, 11, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
}

// Paints one layout in canvas coordinates. The order is the stacking order: frames come in
// pre-order, so inner ones cover outer ones, then tiles, the location outline and last the tip.
void drawLayout(PMCtx& c, Paint& p, const std::vector<SpaceMapFrame>& frames, const std::vector<SpaceMapTile>& tiles) {
  // highlight matches exact paths, so a current or marked entry too deep to be drawn is first
  // replaced by the nearest folder that is.
  p.currentPath = visiblePath(frames, tiles, p.currentPath);
  for (const std::string& m : p.markedPaths) {
    std::string v = visiblePath(frames, tiles, m);
    if (!v.empty()) p.markedSet.insert(std::move(v));
  }
  if (p.drawBackground) c.fillRect({0, 0, p.width, p.height}, kCanvas);
  // An empty layout shows at most its message; location and tip are skipped.
  if (frames.empty() && tiles.empty()) {
    if (!p.emptyText.empty())
      c.text(p.width / 2, p.height / 2, c.fitText(p.emptyText, p.width, 11), kDim, 11,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    return;
  }
  for (const SpaceMapFrame& f : frames) drawFrame(c, p, f);
  for (const SpaceMapTile& t : tiles) drawTile(c, p, t);
  drawLocation(c, p, frames, tiles);
  drawTip(c, p);
}

// Progress 0 leaves the picture in place and 1 applies t in full; a scale of 3 at 0.5 gives 2.
// Translating before scaling keeps tx and ty in unscaled canvas units.
void applyTransform(NVGcontext* vg, const SpaceMapTransform& t, float progress) {
  if (!vg) return;
  nvgTranslate(vg, progress * t.tx, progress * t.ty);
  nvgScale(vg, 1 + progress * (t.sx - 1), 1 + progress * (t.sy - 1));
}

// With current false the hover, tip and empty text stay blank, because they belong to the layout
// now in s.frames and s.tiles and not to the outgoing one. canvasRect must be laid out already.
Paint makePaint(PMCtx& c, const PMNanoSpaceMap& m, bool current) {
  Paint p;
  p.width = c.spaceMapState.canvasRect.w;
  p.height = c.spaceMapState.canvasRect.h;
  p.currentPath = m.currentPath;
  for (const std::string& s : m.markedPaths)
    if (!s.empty()) p.markedPaths.push_back(s);
  p.locationPath = m.locationPath;
  p.accent = nui::accentColor();
  if (current) {
    p.hoverEntry = c.spaceMapState.hoverEntry;
    p.hoverText = c.spaceMapState.hoverText;
    p.hoverX = c.spaceMapState.hoverX;
    p.hoverY = c.spaceMapState.hoverY;
    p.emptyText = m.emptyText;
  }
  return p;
}

} // namespace pm::space_map_panel_detail

namespace pm {

// Places the header's controls from the right edge inwards, so each position depends on the one
// before. It appends to inspectorState.items without clearing it, and without a map it leaves the
// old rectangles alone.
void PMCtx::layoutSpaceMapPanel(nui::Rect body) {
  SpaceMapState& s = spaceMapState;
  const PMNanoSpaceMap* m = s.map.get();
  if (!m) return;
  const float x = body.x, y = body.y, w = body.w, h = body.h;
  s.headerRect = {x, y, w, 26};
  // The status line sits at the bottom of the body but not above the header's lower edge, so in a
  // body lower than 48 it extends past the bottom.
  s.statusRect = {x, std::max(y + h - 22, y + 26), w, 22};
  // One unit is left for the rule under the header and one above the status line. A body 400 high
  // from y = 0 puts the status line at 378 and gives a canvas from 27 to 377.
  s.canvasRect = {x, y + 27, w, std::max(s.statusRect.y - 1 - (y + 27), 0.0f)};
  const float r = x + w - 10, c = y + 13;
  // 16 is the 12 wide box plus the gap of 4 that drawSpaceMapPanel puts before the title.
  const float a = textWidth(m->overviewTitle, 10) + 16;
  s.overviewRect = {r - a, c - 9, a, 18};
  const float b = textWidth(m->photosOnlyTitle, 10) + 16;
  s.photosOnlyRect = {s.overviewRect.x - 8 - b, c - 9, b, 18};
  s.rescanRect = {s.photosOnlyRect.x - 8 - 18, c - 9, 18, 18};
  // The title gets what the controls leave over, down to zero.
  s.titleRect = {x + 10, y, std::max(s.rescanRect.x - 8 - (x + 10), 0.0f), 26};
  std::vector<InspectorLayoutItem>& items = inspectorState.items;
  items.push_back({InspectorItemLine, -1, -1, s.titleRect, "sm.header", m->headerText});
  items.push_back({InspectorItemButton, -1, -1, s.rescanRect, m->canRescan ? "sm.rescan" : "", m->rescanTitle});
  items.push_back({InspectorItemButton, -1, -1, s.photosOnlyRect, "sm.photosOnly", m->photosOnlyTip});
  items.push_back({InspectorItemButton, -1, -1, s.overviewRect, "sm.overview", m->overviewTip});
  items.push_back({InspectorItemLine, -1, -1, s.statusRect, "sm.status", m->statusTip});
}

void PMCtx::drawSpaceMapPanel() {
  namespace d = space_map_panel_detail;
  SpaceMapState& s = spaceMapState;
  if (!s.map || !(s.headerRect.w > 0 && s.headerRect.h > 0)) return;
  // Holds the snapshot for the whole call, so m stays valid even if s.map is replaced meanwhile.
  const std::shared_ptr<const PMNanoSpaceMap> keep = s.map;
  const PMNanoSpaceMap& m = *keep;
  const int left = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
  const InspectorViewState& is = inspectorState;
  // Header.
  text(s.titleRect.x, s.titleRect.y + 13, nui::ellipsizeMiddle(*this, m.headerText, s.titleRect.w, 10), d::kSecondary,
       10, left);
  if (m.canRescan && is.hoverKind == InspectorItemButton && is.hoverKey == "sm.rescan")
    fillRoundedRect(s.rescanRect, 4, nvgRGB(52, 57, 65));
  drawSymbol("arrow.clockwise", s.rescanRect.x + s.rescanRect.w / 2, s.rescanRect.y + s.rescanRect.h / 2, 11,
             m.canRescan ? d::kPrimary : nvgRGB(92, 97, 106));
  auto box = [&](const nui::Rect& r, const char* key, const std::string& title, bool on) {
    const float mid = r.y + r.h / 2;
    checkbox({r.x, mid - 6, 12, 12}, on, is.hoverKind == InspectorItemButton && is.hoverKey == key);
    text(r.x + 16, mid, title, d::kPrimary, 10, left);
  };
  box(s.photosOnlyRect, "sm.photosOnly", m.photosOnlyTitle, m.photosOnly);
  box(s.overviewRect, "sm.overview", m.overviewTitle, m.overview);
  hline(s.headerRect.x, s.headerRect.x + s.headerRect.w, s.headerRect.y + 26, d::kRule);
  // Canvas.
  const nui::Rect cv = s.canvasRect;
  if (cv.w > 0 && cv.h > 0) {
    // Has to come before the transition, frames and tiles are read below.
    ensureSpaceMapLayout();
    const float b = spaceMapProgress();
    // From here to the matching restore, drawing is clipped to the canvas and has its origin at
    // the canvas corner.
    if (vg) {
      nvgSave(vg);
      nvgIntersectScissor(vg, cv.x, cv.y, cv.w, cv.h);
      nvgTranslate(vg, cv.x, cv.y);
    }
    if (s.transition == SpaceMapNoTransition) {
      d::Paint p = d::makePaint(*this, m, true);
      d::drawLayout(*this, p, s.frames, s.tiles);
    } else {
      // During a transition the background is painted once, under both pictures; painted with the
      // new one it would cover the old one.
      fillRect({0, 0, cv.w, cv.h}, d::kCanvas);
      // The outgoing picture fades out while moving towards oldEndTransform, and is skipped once
      // it is practically invisible.
      if (s.oldRoot && b < 0.999f && vg) {
        d::Paint p = d::makePaint(*this, m, false);
        p.drawBackground = false;
        // Thumbnails already in the store are still drawn, but none are requested for a picture
        // that is going away.
        p.requestThumbnails = false;
        nvgSave(vg);
        nvgGlobalAlpha(vg, std::max(1 - b, 0.0f));
        d::applyTransform(vg, s.oldEndTransform, b);
        d::drawLayout(*this, p, s.oldFrames, s.oldTiles);
        nvgRestore(vg);
      }
      d::Paint p = d::makePaint(*this, m, true);
      p.drawBackground = false;
      if (vg) {
        nvgSave(vg);
        nvgGlobalAlpha(vg, std::min(b, 1.0f));
        // The new picture starts at newStartTransform and settles into place: at b = 0.25 it has
        // an opacity of 0.25 and three quarters of the transform left.
        d::applyTransform(vg, s.newStartTransform, 1 - b);
      }
      d::drawLayout(*this, p, s.frames, s.tiles);
      if (vg) nvgRestore(vg);
    }
    if (vg) nvgRestore(vg);
  }
  // Status line.
  const nui::Rect st = s.statusRect;
  hline(st.x, st.x + st.w, st.y, d::kRule);
  const float x1 = st.x + st.w - 10, my = st.y + 11;
  float x0 = st.x + 10;
  if (!m.statusName.empty()) {
    // The name gets at most half the line, so that a long one leaves room for the detail and path.
    const std::string name = fitText(m.statusName, std::max((x1 - x0) / 2, 0.0f), 10);
    text(x0, my, name, d::kPrimary, 10, left);
    x0 += textWidth(name, 10) + 6;
    if (!m.statusDetail.empty()) {
      text(x0, my, m.statusDetail, d::kSecondary, 10, left);
      x0 += textWidth(m.statusDetail, 10) + 6;
    }
    if (x1 - x0 > 12) text(x0, my, fitText(m.statusPath, x1 - x0, 10), d::kSecondary, 10, left);
  } else {
    text(x0, my, m.statusPlaceholder, d::kSecondary, 10, left);
  }
  // Nodes.
  auto node = [&](const std::string& id, int32_t role, const std::string& label, nui::Rect r) {
    nui::Node n;
    n.id = id;
    n.role = role;
    n.name = label;
    n.rect = n.visibleRect = r;
    return n;
  };
  addNode(node("in.sm.header", nui::RoleText, m.headerText, s.titleRect));
  nui::Node rescan = node("in.b.sm.rescan", nui::RoleButton, m.rescanTitle, s.rescanRect);
  rescan.enabled = m.canRescan;
  addNode(std::move(rescan));
  nui::Node photos = node("in.b.sm.photosOnly", nui::RoleCheckbox, m.photosOnlyTitle, s.photosOnlyRect);
  photos.on = m.photosOnly;
  addNode(std::move(photos));
  nui::Node overview = node("in.b.sm.overview", nui::RoleCheckbox, m.overviewTitle, s.overviewRect);
  overview.on = m.overview;
  addNode(std::move(overview));
  addNode(node("in.sm.canvas", nui::RoleGroup, m.headerText, cv));
  // Layout rectangles are relative to the canvas and nodes are not, hence the added origin. The id
  // is built from the path, so it stays the same when the layout changes.
  auto entryNode = [&](const SMEntry& e, nui::Rect r) {
    nui::Node n = node("in.m." + e.path, nui::RoleButton, e.name, {r.x + cv.x, r.y + cv.y, r.w, r.h});
    n.valueText = d::sizeText(e);
    n.parentId = "in.sm.canvas";
    n.on = e.path == m.currentPath;
    addNode(std::move(n));
  };
  // Nodes describe the new layout from the start of a transition; the old picture gets none.
  for (const SpaceMapFrame& f : s.frames) entryNode(*f.entry, f.rect);
  // Small tiles get no node. The limits match the label's in drawTile, but are applied here before
  // the inset.
  for (const SpaceMapTile& t : s.tiles)
    if (t.rect.w >= 54 && t.rect.h >= 26) entryNode(*t.entry, t.rect);
  nui::Node status = node("in.sm.status", nui::RoleText, m.statusName.empty() ? m.statusPlaceholder : m.statusName, st);
  status.valueText = m.statusDetail;
  if (!m.statusPath.empty()) status.valueText += " " + m.statusPath;
  addNode(std::move(status));
}

// Returns whether the hover state changed. Only tiles count; over a frame's header or free space
// the hover is cleared.
bool PMCtx::spaceMapHover(float x, float y) {
  SpaceMapState& s = spaceMapState;
  if (s.map && s.canvasRect.contains(x, y)) {
    ensureSpaceMapLayout();
    const float cx = x - s.canvasRect.x, cy = y - s.canvasRect.y;
    const SpaceMapTile* t = hitTile(s.tiles, cx, cy);
    const nui::Rect H = t ? t->rect : nui::Rect{};
    // Hover is tracked by rectangle. Moving within one tile changes nothing, so the tip stays
    // where the pointer entered, and moving between two points without a tile compares two empty
    // rectangles.
    if (H.x == s.hoverRect.x && H.y == s.hoverRect.y && H.w == s.hoverRect.w && H.h == s.hoverRect.h) return false;
    s.hoverRect = H;
    s.hoverX = cx;
    s.hoverY = cy;
    if (t) {
      s.hoverEntry = t->entry;
      s.hoverText = t->entry->name + " · " + space_map_panel_detail::sizeText(*t->entry);
    } else {
      s.hoverEntry = nullptr;
      s.hoverText.clear();
    }
    return true;
  }
  // Outside the canvas a change is reported just once, when there was an entry to let go of.
  if (!s.hoverEntry) return false;
  s.hoverEntry = nullptr;
  s.hoverRect = {};
  s.hoverText.clear();
  return true;
}

// Returns true for any press on the canvas, even one that hits nothing. Headers are tried before
// tiles, and frame bodies last.
bool PMCtx::spaceMapMouseDown(float x, float y, int64_t clicks) {
  SpaceMapState& s = spaceMapState;
  if (!s.map || !s.canvasRect.contains(x, y)) return false;
  ensureSpaceMapLayout();
  const float cx = x - s.canvasRect.x, cy = y - s.canvasRect.y;
  // A copy, so that the path passed to the host does not depend on the entry staying alive during
  // the call.
  std::string path;
  bool open = false;
  if (const SpaceMapFrame* f = hitFrameHeader(s.frames, cx, cy)) {
    path = f->entry->path, open = clicks == 2;
  } else if (const SpaceMapTile* t = hitTile(s.tiles, cx, cy)) {
    // A double click opens folders only; on a file it is reported as another press.
    path = t->entry->path, open = clicks == 2 && t->entry->isFolder;
  } else if (const SpaceMapFrame* b = hitFrame(s.frames, cx, cy)) {
    path = b->entry->path, open = clicks == 2;
  }
  if (!path.empty() && inspectorHost) {
    if (open)
      inspectorHost->inspectorSpaceMapOpen(path);
    else
      inspectorHost->inspectorSpaceMapPress(path);
  }
  return true;
}

bool PMCtx::spaceMapRightMouseDown(float x, float y) {
  SpaceMapState& s = spaceMapState;
  if (!s.map || !s.canvasRect.contains(x, y)) return false;
  ensureSpaceMapLayout();
  const float cx = x - s.canvasRect.x, cy = y - s.canvasRect.y;
  std::string path;
  // Stays true for a frame, which is always a folder; a tile may be either.
  bool folder = true;
  if (const SpaceMapTile* t = hitTile(s.tiles, cx, cy))
    path = t->entry->path, folder = t->entry->isFolder;
  else if (const SpaceMapFrame* f = hitFrame(s.frames, cx, cy))
    path = f->entry->path;
  // The host gets the point as it came in, not the canvas-relative one used for hit testing.
  if (!path.empty() && inspectorHost) inspectorHost->inspectorSpaceMapContextMenu(path, folder, NUIPoint{x, y});
  return true;
}

} // namespace pm
