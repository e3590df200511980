// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's controls. They only draw; the caller hit-tests and passes the state in. The
// scroll bar keeps a little state of its own (fade, drag) and handles forwarded mouse events.
#include "nui/ctx.h"

#include "foundation/hsv.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nui {
namespace {


// Draws buttons, checkboxes, popups, segments, sliders, hue discs, headers and scroll bars with
// NanoVG, through the shape and text helpers of Ctx. Most controls are stateless: rectangle, value
// and hover flags come in as arguments, and sliderValueAt turns a mouse position back into a value
// with the geometry slider draws. Scroll bars work across calls: scrollbar() records an entry for
// what it draws, and the mouse functions search those entries, so a bar must have been drawn
// before it can be hit. A press on the thumb fills scrollDrag, which drag, move and release events
// then consult.
const NVGcolor kFace = nvgRGB(42, 46, 53);
const NVGcolor kFaceHovered = nvgRGB(52, 57, 65);
const NVGcolor kWell = nvgRGB(16, 18, 21);
const NVGcolor kBorder = nvgRGB(58, 63, 72);
const NVGcolor kBorderHovered = nvgRGB(146, 151, 160); // also the dim glyph colour
const NVGcolor kLabel = nvgRGB(218, 221, 226);
const NVGcolor kRule = nvgRGB(44, 48, 55);

NVGcolor withAlpha(NVGcolor c, float a) {
  c.a = a;
  return c;
}

// Pulls a fill in by half a unit per side, onto the centre line of the border strokeRoundedRect
// draws for the same rectangle, so the fill does not show outside the border. Sizes stop at 0 for
// rectangles narrower than 1.
Rect inset(Rect r) {
  return {r.x + 0.5f, r.y + 0.5f, std::max(0.0f, r.w - 1), std::max(0.0f, r.h - 1)};
}

float clampf(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void Ctx::button(Rect r, const std::string& title, bool hovered, bool active) {
  NVGcolor accent = accentColor();
  // Active wins over hovered: an active button looks the same with or without the pointer on it.
  fillRoundedRect(inset(r), 4, active ? withAlpha(accent, 0.28f) : (hovered ? kFaceHovered : kFace));
  strokeRoundedRect(r, 4, active ? accent : kBorder, 1);
  text(r.x + r.w / 2, r.y + r.h / 2 + 0.5f, title, active ? accent : kLabel, 12,
       NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
}

void Ctx::checkbox(Rect r, bool on, bool hovered) {
  if (on) {
    fillRoundedRect(r, 3, accentColor());
    // The shape helpers check vg themselves; the direct NanoVG calls below need this check.
    if (!vg) return;
    // Save and restore keep the round line cap and the stroke settings of the tick from reaching
    // later strokes.
    nvgSave(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, r.x + 0.24f * r.w, r.y + 0.52f * r.h);
    nvgLineTo(vg, r.x + 0.43f * r.w, r.y + 0.70f * r.h);
    nvgLineTo(vg, r.x + 0.77f * r.w, r.y + 0.30f * r.h);
    nvgLineCap(vg, NVG_ROUND);
    nvgStrokeColor(vg, onAccentColor());
    nvgStrokeWidth(vg, 1.8f);
    nvgStroke(vg);
    nvgRestore(vg);
  } else {
    fillRoundedRect(r, 3, hovered ? kFaceHovered : kWell);
    strokeRoundedRect(r, 3, hovered ? kBorderHovered : kBorder, 1);
  }
}

void Ctx::popupButton(Rect r, const std::string& title, bool hovered) {
  fillRoundedRect(inset(r), 4, hovered ? kFaceHovered : kFace);
  strokeRoundedRect(r, 4, kBorder, 1);
  // The 26 units kept from the title are 8 of left padding and 18 for the chevron. In a button 100
  // wide the text may use 74 and ends by 82, while the chevron is centred at 90.
  text(r.x + 8, r.y + r.h / 2 + 0.5f, fitText(title, r.w - 26, 12), kLabel, 12,
       NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  icon(IconChevron, r.x + r.w - 10, r.y + r.h / 2, 7, kBorderHovered);
}

void Ctx::activePopupButton(Rect r, const std::string& title, bool active, bool hovered) {
  if (!active) {
    popupButton(r, title, hovered);
    return;
  }
  NVGcolor accent = accentColor();
  fillRoundedRect(inset(r), 4, withAlpha(accent, hovered ? 0.28f : 0.18f));
  strokeRoundedRect(r, 4, accent, 1);
  text(r.x + 8, r.y + r.h / 2 + 0.5f, fitText(title, r.w - 26, 12), accent, 12,
       NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  icon(IconChevron, r.x + r.w - 10, r.y + r.h / 2, 7, accent);
}

void Ctx::segmented(Rect r, const std::vector<std::string>& items, int selected, int hovered) {
  if (items.empty()) return;
  fillRoundedRect(inset(r), 4, kFace);
  int n = int(items.size());
  float s = r.w / float(n);
  for (int i = 0; i < n; i++) {
    float sx = r.x + float(i) * s;
    if (i == selected || i == hovered) {
      // Only the outer corners of the first and last segment are rounded, to follow the frame; a
      // single item gets all four. The radii below run top left, top right, bottom right, bottom
      // left.
      float left = i == 0 ? 4.0f : 0.0f, right = i == n - 1 ? 4.0f : 0.0f;
      if (vg) {
        nvgBeginPath(vg);
        nvgRoundedRectVarying(vg, sx + 0.5f, r.y + 0.5f, s - 1, r.h - 1, left, right, right, left);
        nvgFillColor(vg, i == selected ? accentColor() : kFaceHovered);
        nvgFill(vg);
      }
    }
    // The divider stands on the left edge of segment i, so it is left out when the segment on
    // either side of it is the selected one. With selected = 1, the lines of segments 1 and 2 are
    // skipped.
    if (i > 0 && i != selected && i != selected + 1) vline(sx, r.y + 6, r.y + r.h - 6, kBorder);
    bool sel = i == selected;
    text(sx + s / 2, r.y + r.h / 2 + 0.5f, fitText(items[size_t(i)], s - 6, 11),
         sel ? onAccentColor() : kLabel, 11, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, sel);
  }
  // The border comes last so that the segment fills do not cover it.
  strokeRoundedRect(r, 4, kBorder, 1);
}

void Ctx::slider(Rect r, float value, float minimum, float maximum, bool active, bool hovered) {
  // The track is 6 units short at both ends, the radius of the larger knob, so the knob stays
  // inside r at minimum and maximum. sliderValueAt uses the same margins; change both together.
  float x0 = r.x + 6, L = (r.x + r.w - 6) - x0, cy = r.y + r.h / 2;
  fillRoundedRect({x0 - 2, cy - 2, L + 4, 4}, 2, kFace);
  // Maps a value to x without clamping, so the caller passes a value within the range and a
  // maximum different from the minimum.
  auto pos = [&](float u) { return (u - minimum) / (maximum - minimum) * L + x0; };
  // The coloured part starts at zero when the range spans it, otherwise at the minimum. For r.x =
  // 0, r.w = 112 and a range of -1 to 1, the value -0.5 lies at 31 and zero at 56, so the bar runs
  // from 30 to 57 with its 1-unit margins.
  float o = (minimum < 0 && 0 < maximum) ? 0.0f : minimum;
  float a = pos(std::min(value, o)), b = pos(std::max(value, o));
  fillRoundedRect({a - 1, cy - 2, b - a + 2, 4}, 2, withAlpha(accentColor(), 0.85f));
  if (!vg) return;
  nvgBeginPath(vg);
  nvgCircle(vg, pos(value), cy, (active || hovered) ? 6.0f : 5.0f);
  nvgFillColor(vg, active ? accentColor() : kLabel);
  nvgFill(vg);
}

// The inverse of the mapping in slider(). Positions past either end give the end value, so a drag
// may leave the control; a rectangle 12 units wide or less has no track and gives the minimum.
float Ctx::sliderValueAt(Rect r, float x, float minimum, float maximum) {
  float x0 = r.x + 6, x1 = r.x + r.w - 6;
  if (x0 >= x1) return minimum;
  float f = clampf((x - x0) / (x1 - x0), 0, 1);
  return minimum + (maximum - minimum) * f;
}

// Side of the disc image in device pixels: a scale below 1 counts as 1, and the result is held
// within 16 to 1024. Width 120 at scale 2 gives 240.
int hueDiscPixelSize(float width, float scale) {
  long c = std::lround(std::max(scale, 1.0f) * width);
  return int(std::min(std::max(c, 16L), 1024L));
}

// Builds a C by C RGBA image whose hue depends on the angle alone; saturation and value are the
// same over the whole disc. Pixels outside the disc stay fully transparent from the initial zero
// fill.
std::vector<unsigned char> hueDiscPixels(int C, float saturation, float value) {
  std::vector<unsigned char> px(size_t(C) * size_t(C) * 4, 0);
  float g = float(C - 1) / 2, rad = float(C) / 2;
  for (int j = 0; j < C; j++) {
    for (int i = 0; i < C; i++) {
      float dx = float(i) - g, dy = float(j) - g;
      float d = std::sqrt(dx * dx + dy * dy);
      // Coverage falls from 1 to 0 over one pixel around the radius, which smooths the edge. For C
      // = 16 the centre is 7.5 and the radius 8, so a distance of 8 gives 0.5 and a corner pixel,
      // at about 10.6, is skipped.
      float k = clampf(rad - d + 0.5f, 0, 1);
      if (k <= 0) continue;
      // Hue 0 is at the top and grows counter-clockwise, as y points down: left is 90, bottom 180,
      // right 270. A hue picker that reads angles from the mouse must use the same formula.
      float hue =
          std::fmod(std::fmod(270.0f - std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float> + 720.0f, 360.0f) + 720.0f, 360.0f);
      const pm::colour::Rgb c = pm::colour::hsvToRgb(double(hue) / 360, saturation, value);
      const float rr = float(c.r), gg = float(c.g), bb = float(c.b);
      unsigned char* o = &px[(size_t(j) * size_t(C) + size_t(i)) * 4];
      // Colour is multiplied by the coverage as well as alpha, so the pixels are premultiplied.
      o[0] = (unsigned char)std::lround(rr * 255 * k);
      o[1] = (unsigned char)std::lround(gg * 255 * k);
      o[2] = (unsigned char)std::lround(bb * 255 * k);
      o[3] = (unsigned char)std::lround(k * 255);
    }
  }
  return px;
}

void Ctx::hueDisc(Rect r, float saturation, float value) {
  int C = hueDiscPixelSize(r.w, scale);
  char key[96];
  // The key holds all that shapes the pixels. Saturation and value are rounded to two decimals, so
  // a slow change reuses one image until the second decimal moves.
  std::snprintf(key, sizeof key, "huedisc|%d|%.2f|%.2f", C, saturation, value);
  const ImageStore::Entry* e = images.find(key);
  if (!e) {
    std::vector<unsigned char> px = hueDiscPixels(C, saturation, value);
    images.put(vg, key, px.data(), C, C, false);
    e = images.find(key);
  }
  if (!e || !vg) return;
  nvgBeginPath(vg);
  nvgCircle(vg, r.x + r.w / 2, r.y + r.h / 2, r.w / 2);
  // The image is laid out r.w by r.w from the top left corner, so r is expected to be square.
  nvgFillPaint(vg, nvgImagePattern(vg, r.x, r.y, r.w, r.w, 0, e->image, 1));
  nvgFill(vg);
}

void Ctx::resetArrow(float cx, float cy, float size, NVGcolor c) {
  if (!vg) return;
  float r = 0.55f * size;
  nvgBeginPath(vg);
  // Sweeps 300 degrees counter-clockwise, from -100 to -400 degrees, leaving a 60-degree gap at
  // the top right of the circle.
  nvgArc(vg, cx, cy, r, -1.7453293f, -6.981317f, NVG_CCW);
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, 1.5f);
  nvgLineCap(vg, NVG_ROUND);
  nvgStroke(vg);
  // There is no save and restore here, so the cap is put back by hand for later strokes.
  nvgLineCap(vg, NVG_BUTT);
  float a = -6.981317f, ca = std::cos(a), sa = std::sin(a);
  float ex = cx + ca * r, ey = cy + sa * r;
  nvgBeginPath(vg);
  // At the arc's end (sa, -ca) is the direction of travel and (ca, sa) points outwards. The tip
  // lies 3.4 ahead and the base 0.8 behind, 2.8 to either side. These lengths are fixed and do not
  // follow size.
  nvgMoveTo(vg, ex + 3.4f * sa, ey - 3.4f * ca);
  nvgLineTo(vg, ex - 0.8f * sa + 2.8f * ca, ey + 0.8f * ca + 2.8f * sa);
  nvgLineTo(vg, ex - 0.8f * sa - 2.8f * ca, ey + 0.8f * ca - 2.8f * sa);
  nvgClosePath(vg);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

void Ctx::disclosureHeader(Rect r, const std::string& title, bool expanded, bool hot, float indent) {
  float ex = r.x + indent + 4, my = r.y + r.h / 2;
  if (vg) {
    nvgBeginPath(vg);
    if (expanded) {
      nvgMoveTo(vg, ex - 4, my - 2);
      nvgLineTo(vg, ex + 4, my - 2);
      nvgLineTo(vg, ex, my + 3);
    } else {
      nvgMoveTo(vg, ex - 2, my - 4);
      nvgLineTo(vg, ex + 3, my);
      nvgLineTo(vg, ex - 2, my + 4);
    }
    nvgClosePath(vg);
    nvgFillColor(vg, hot ? kLabel : kBorderHovered);
    nvgFill(vg);
  }
  caption(r.x + indent + 14, my, title);
}

float Ctx::sectionHeader(Rect r, const std::string& title, bool expanded, bool dimmed, float indent) {
  hline(r.x + 10, r.x + r.w - 10, r.y + 4, kRule);
  if (vg && dimmed) {
    nvgSave(vg);
    nvgGlobalAlpha(vg, 0.45f);
  }
  caption(r.x + indent, r.y + 19, title);
  // Restored before the chevron is drawn, so only the caption is dimmed.
  if (vg && dimmed) nvgRestore(vg);
  // The chevron follows the caption but stops 16 units before the right edge when the title is
  // long. This x is also the return value, so a caller can learn where the chevron went.
  float cx = std::min(r.x + r.w - 16, r.x + indent + captionWidth(title) + 12);
  if (vg) {
    if (expanded) {
      icon(IconChevron, cx, r.y + 19, 7, accentColor());
    } else {
      nvgSave(vg);
      // Moving the origin first makes the quarter turn pivot on the chevron's centre.
      nvgTranslate(vg, cx, r.y + 19);
      nvgRotate(vg, -std::numbers::pi_v<float> / 2);
      icon(IconChevron, 0, 0, 7, accentColor());
      nvgRestore(vg);
    }
  }
  return cx;
}

// ---- Scroll bars ----------------------------------------------------------------------------

void Ctx::scrollbar(Rect r, float contentHeight, float viewHeight, float* offset, double* touchTime) {
  // The first bar drawn at a new frame time empties the list. Until then the previous entries
  // remain, which lets mouse events between frames find the bars on screen.
  if (time != scrollbarsFrameTime) {
    scrollbars.clear();
    scrollbarsFrameTime = time;
  }
  if (contentHeight <= viewHeight + 0.5f || r.h < 8 || !offset) return;
  // The offset's address identifies the bar across frames, so it must stay the same for as long as
  // the scrolled view lives.
  ScrollbarState& st = scrollbarStates[offset];
  bool dragging = scrollDrag.dragging && scrollDrag.offset == offset;
  // The step is limited to 0 to 0.1 s, so a clock that steps back cannot lower the opacity. The
  // fade-in takes 0.1 s of frame time.
  double dt = std::clamp(time - st.lastTime, 0.0, 0.1);
  st.lastTime = time;
  if (st.opacity < 1) {
    st.opacity = std::min(st.opacity + float(dt / 0.1), 1.0f);
    animating = true;
  }
  scrollbars.push_back({r, contentHeight, viewHeight, offset, touchTime});
  if (st.opacity <= 0) return;
  bool hot = hoveredScrollbar == offset || dragging;
  float u = hot ? 8.0f : 6.0f, v = r.x + r.w - 12;
  fillRoundedRect({v + 3, r.y, 6, r.h}, 3, nvgRGBAf(1, 1, 1, 0.1f * st.opacity));
  // The thumb is the visible share of the track, at least 24 high. With track 200, view 200 and
  // content 1000 it is 40 high, and offset 400 of a range of 800 puts it 80 below the top.
  // scrollbarMouseDown repeats this calculation and must agree with it.
  float th = std::max(r.h * viewHeight / contentHeight, 24.0f);
  float range = contentHeight - viewHeight;
  float ty = r.y + (r.h - th) * (range > 0 ? clampf(*offset / range, 0, 1) : 0.0f);
  fillRoundedRect({v + (12 - u) / 2, ty, u, th}, u / 2,
                  nvgRGBAf(1, 1, 1, (hot ? 0.65f : 0.45f) * st.opacity));
}

const ScrollbarEntry* Ctx::hitScrollbar(float x, float y, bool hover) {
  // Searched backwards, so where bars overlap the one drawn last wins. The returned pointer refers
  // into scrollbars and is good only until that list changes.
  for (auto it = scrollbars.rbegin(); it != scrollbars.rend(); ++it) {
    const Rect& r = it->rect;
    if (!(x >= r.x + r.w - 12 && x < r.x + r.w + 6 && y >= r.y && y < r.y + r.h)) continue;
    auto st = scrollbarStates.find(it->offset);
    float opacity = st != scrollbarStates.end() ? st->second.opacity : 0;
    // A bar must be more than 0.2 opaque to take a click; hovering also counts on a fainter one,
    // near the right edge.
    if (opacity > 0.2f || (hover && x >= r.x + r.w - 8)) return &*it;
  }
  return nullptr;
}

bool Ctx::scrollbarWantsMouse(float x, float y) {
  return scrollDrag.dragging || hitScrollbar(x, y, false);
}

bool Ctx::scrollbarMouseDown(float x, float y) {
  for (const Rect& b : scrollBlockers)
    if (b.contains(x, y)) return false;
  const ScrollbarEntry* e = hitScrollbar(x, y, false);
  if (!e) return false;
  if (e->touchTime) *e->touchTime = time;
  const Rect& r = e->rect;
  float range = e->contentHeight - e->viewHeight;
  float th = std::max(r.h * e->viewHeight / e->contentHeight, 24.0f);
  float ty = r.y + (r.h - th) * (range > 0 ? clampf(*e->offset / range, 0, 1) : 0.0f);
  // A press on the track beside the thumb moves one page towards the pointer and starts no drag. A
  // page is the view less 24 units of overlap, at least 20: 176 for a view of 200.
  if (y < ty || y > ty + th) {
    float page = std::max(e->viewHeight - 24, 20.0f);
    *e->offset = clampf(*e->offset + (y < ty ? -page : page), 0, std::max(0.0f, range));
    return true;
  }
  // Keeps the bar's geometry as it was at the press, and how far below the thumb's top it was
  // grabbed, so the thumb does not jump to the pointer.
  scrollDrag = {true, r, e->contentHeight, e->viewHeight, e->offset, e->touchTime, y - ty};
  pressedId = "scrollbar";
  return true;
}

void Ctx::scrollbarMouseDragged(float x, float y) {
  if (!scrollDrag.dragging) return;
  const ScrollbarDrag& d = scrollDrag;
  float track = d.rect.h - std::max(d.rect.h * d.viewHeight / d.contentHeight, 24.0f);
  float range = d.contentHeight - d.viewHeight;
  if (track <= 0 || range <= 0) return;
  // With the track at 0 to 200, a thumb of 40, a range of 800 and a grab offset of 10, y = 90
  // gives (90 - 10) / 160 = 0.5 and so offset 400.
  float f = clampf((y - d.grabOffset - d.rect.y) / track, 0, 1);
  *d.offset = range * f;
  if (d.touchTime) *d.touchTime = time;
}

void Ctx::scrollbarMouseMoved(float x, float y) {
  // A bar being dragged stays highlighted wherever the pointer goes, even over a blocker.
  if (scrollDrag.dragging) {
    hoveredScrollbar = scrollDrag.offset;
    return;
  }
  for (const Rect& b : scrollBlockers)
    if (b.contains(x, y)) {
      hoveredScrollbar = nullptr;
      return;
    }
  const ScrollbarEntry* e = hitScrollbar(x, y, true);
  hoveredScrollbar = e ? e->offset : nullptr;
}

void Ctx::scrollbarMouseUp() {
  // The other drag fields keep their old values; readers must test dragging first.
  scrollDrag.dragging = false;
}

} // namespace nui
