// SPDX-License-Identifier: GPL-3.0-or-later
// How one row of the right-hand panel is painted, and the sizes and control rectangles the panel
// lays out and hit-tests with.
#include "nui/text_fit.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pm {

namespace inspector_row_detail {

// Equal to what lineTint returns for codes 0 and 1; change both places together or fixed-colour
// texts stop matching tinted ones.
const NVGcolor kPrimary = nvgRGB(218, 221, 226);
const NVGcolor kSecondary = nvgRGB(146, 151, 160);

NVGcolor alpha(NVGcolor c, float a) {
  c.a = a;
  return c;
}

// Title width at 11 points plus padding: 8 on each side for a button, 4 in all for a link.
// lineControlRects and lineTextWidth both use it, so the room taken from the text equals the room
// the controls occupy.
float controlWidth(nui::Ctx& ctx, const PMNanoInspectorControl& c) {
  return ctx.textWidth(c.title, 11) + (c.link ? 4 : 16);
}

// Changes ASCII letters only. Bytes of multi-byte UTF-8 characters lie outside a to z and pass
// through, so the text stays valid but accented letters keep their case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The caption shortened 4 points at a time until it fits.
std::string fitCaption(nui::Ctx& ctx, const std::string& title, float width) {
  const std::string up = upper(title);
  float w = width;
  std::string s = ctx.fitText(up, w, 11, true);
  // captionWidth can report more than fitText allowed for, so the target shrinks while the real
  // limit stays: for 100 it tries 100, 96, 92 and so on. The loop also ends once the target
  // reaches zero, even if the result is still too wide.
  while (w > 0 && ctx.captionWidth(s) > width) {
    w -= 4;
    s = ctx.fitText(up, std::max(w, 0.0f), 11, true);
  }
  return s;
}

// NaN is the "no progress" mark and the field's default. Infinities count as numbers, so callers
// clamp before drawing.
bool isNumber(double v) {
  return !std::isnan(v);
}

} // namespace inspector_row_detail

float inspectorFontSize(const PMNanoInspectorLine& l) {
  if (l.fontSize > 0) return float(l.fontSize);
  return l.type == 2 ? 13 : (l.type == 8 ? 12 : 11);
}

// Also the step between wrapped text lines. The defaults follow the same size-plus-4 rule as
// explicit sizes (13 gives 17, 12 gives 16, 11 gives 15), so they must change along with
// inspectorFontSize.
float inspectorRowHeight(const PMNanoInspectorLine& l) {
  if (l.fontSize > 0) return std::round(float(l.fontSize) + 4);
  return l.type == 2 ? 17 : (l.type == 8 ? 16 : 15);
}

NVGcolor lineTint(PMInspectorTint tint) {
  switch (tint) {
  case 1: return nvgRGB(146, 151, 160);
  case 2: return nvgRGB(255, 159, 10);
  case 3: return nvgRGB(48, 209, 88);
  case 4: return nvgRGB(255, 69, 58);
  case 5: return nvgRGB(255, 214, 10);
  case 6: return nvgRGB(142, 142, 147);
  case 7: return nui::accentColor();
  case 8: return nvgRGBA(0, 0, 0, 0);
  // Code 0 and any code outside the table end up as primary.
  default: return nvgRGB(218, 221, 226);
  }
}

// Returns one rectangle per control, at the same index. A control that has no place keeps an empty
// rectangle, which drawControls and controlsLeft skip.
std::vector<nui::Rect> lineControlRects(nui::Ctx& ctx, const PMNanoInspectorLine& l, nui::Rect r) {
  std::vector<nui::Rect> out(l.controls.size());
  const float mid = r.y + r.h / 2;
  if (l.type == 10) {
    // The first control covers the whole meter row and the second its last 10 points, the same
    // strip as the fourth rectangle of meterRects. The two overlap there, so a caller that looks
    // up a point must decide which comes first.
    if (!out.empty()) out[0] = r;
    if (out.size() > 1) out[1] = {r.x + r.w - 10, r.y, 10, r.h};
    return out;
  }
  // Handled before the busy test on purpose: these chips keep their places while busy, and
  // drawInspectorLine puts the busy arc after them.
  if (l.type == 11) {
    float cx = r.x + float(l.indent);
    for (size_t i = 0; i < l.controls.size(); ++i) {
      const float w = inspector_row_detail::controlWidth(ctx, l.controls[i]);
      out[i] = {cx, mid - 10, w, 20};
      cx += w + 8;
    }
    return out;
  }
  if (l.busy) return out;
  const float S = inspectorFontSize(l);
  // Type 5 centres its controls in the row; other types align them with the first text line, so
  // they stay at the top when the text wraps. At size 11 this is max(15 + 4, 20) / 2 + 1 = 11
  // below the top, so a control spans 1 to 21.
  const float c = l.type == 5 ? mid : r.y + 1 + std::max(std::round(S + 4) + 4, 20.0f) / 2;
  float right = r.x + r.w;
  // Placed from the last control backwards, so the last one touches the right edge and the order
  // still reads left to right. With widths 40 and 60 and a right edge of 300, the second spans 240
  // to 300 and the first 194 to 234.
  for (size_t i = l.controls.size(); i-- > 0;) {
    const float w = inspector_row_detail::controlWidth(ctx, l.controls[i]);
    out[i] = {right - w, c - 10, w, 20};
    right -= w + 6;
  }
  return out;
}

// The right limit for a line's text: 6 points before the leftmost control, 22 points before the
// edge when the busy arc stands there, or the edge itself when there are no controls.
float controlsLeft(nui::Ctx& ctx, const PMNanoInspectorLine& l, nui::Rect r) {
  if (l.busy) return r.x + r.w - 22;
  float left = r.x + r.w;
  for (const nui::Rect& c : lineControlRects(ctx, l, r))
    if (c.w > 0 && c.h > 0) left = std::min(left, c.x - 6);
  return left;
}

// Width left for the main text of a line that is W wide. Each amount taken off mirrors an advance
// in drawInspectorLine; if one side changes alone, text is cut too early or runs into its
// neighbours.
float lineTextWidth(nui::Ctx& ctx, const PMNanoInspectorLine& l, float W) {
  float D = 0;
  if (l.busy)
    D = 22;
  else
    for (const PMNanoInspectorControl& c : l.controls) D += inspector_row_detail::controlWidth(ctx, c) + 6;
  float T = W - float(l.indent) - D;
  const float S = inspectorFontSize(l), S2 = std::max(S - 1, 9.0f);
  if (l.type == 3) {
    // The label column takes 94, a visible dot 14, a symbol 16, and the progress track 84 plus a
    // gap of 8. For W of 300 with a dot and nothing else, 300 - 94 - 14 leaves 192.
    T -= 94;
    if (l.dotTint != 8) T -= 14;
    if (!l.symbol.empty()) T -= 16;
    if (l.imageSize > 0) T -= float(l.imageSize) + 6;
    if (inspector_row_detail::isNumber(l.progress)) T -= 92;
  } else if (l.type == 4) {
    if (!l.symbol.empty()) T -= 16;
    if (l.background) T -= 12;
    if (!l.detail.empty()) T -= ctx.textWidth(l.detail, S2) + 8;
    // The trailing text reserves at least 50 points, so short ones of different lengths leave the
    // detail beside them at the same place.
    if (!l.trailing.empty()) T -= std::max(ctx.textWidth(l.trailing, S2), 50.0f) + 6;
  } else if (l.type == 5) {
    T -= std::max(float(l.imageSize), 0.0f) + 8;
    // Detail is painted only when neither the arc nor controls occupy the right side, so room is
    // reserved under the same condition, at most 45% of the row.
    if (!l.detail.empty() && !l.busy && l.controls.empty())
      T -= std::min(0.45f * W, ctx.textWidth(l.detail, S)) + 8;
  }
  // Narrow rows can push the sum below zero, and the fitting functions are handed zero instead.
  return std::max(T, 0.0f);
}

std::vector<nui::Rect> chipRects(nui::Ctx& ctx, const PMNanoInspectorLine& l, nui::Rect r) {
  std::vector<nui::Rect> out;
  const float L = r.x + float(l.indent), right = r.x + r.w;
  float A = right - L;
  // Keeps a usable chip width when the indent eats up the row. Chips may then pass the right edge,
  // where drawChips clips them.
  if (A <= 24) A = 24;
  float cx = L, cy = r.y + 3;
  for (const PMNanoInspectorControl& c : l.controls) {
    // The paddings and gaps here must match the steps in drawChips: 8 on each side, 14 for a
    // symbol, 4 beside the badge and the count.
    float w = ctx.textWidth(c.title, 10) + 16;
    if (!c.badge.empty()) w += ctx.textWidth(c.badge, 9, true) + 4;
    if (!c.symbol.empty()) w += 14;
    if (!c.count.empty()) w += ctx.textWidth(c.count, 9) + 4;
    w = std::min(w, A);
    // The first chip of a row never wraps, otherwise a chip as wide as the row could leave an
    // empty row above it. A row step of 25 is the 20-point chip plus a gap of 5.
    if (cx != L && cx + w > right) {
      cx = L;
      cy += 25;
    }
    out.push_back({cx, cy, w, 20});
    cx += w + 6;
  }
  return out;
}

// Runs the real chip layout at the origin, so width must be the one later drawn with. One row
// gives 23 + 3 = 26, also when there are no chips; two rows give 3 + 25 + 20 + 3 = 51.
float chipBlockHeight(nui::Ctx& ctx, const PMNanoInspectorLine& l, float width) {
  float bottom = 23;
  for (const nui::Rect& c : chipRects(ctx, l, {0, 0, width, 0})) bottom = std::max(bottom, c.y + 20);
  return bottom + 3;
}

// The label takes 45% of the width up to 130, and the bar gets what remains before the value
// column. With width 300 and no indent, the label is 130, the value starts at 250 and the bar
// spans 136 to 244. In a narrow row the bar shrinks to zero instead of going negative.
std::vector<nui::Rect> meterRects(const PMNanoInspectorLine& l, nui::Rect r) {
  const float L = r.x + float(l.indent), mid = r.y + r.h / 2;
  const nui::Rect label{L, r.y, std::min((r.x + r.w - L) * 0.45f, 130.0f), r.h};
  const nui::Rect value{r.x + r.w - 50, r.y, 34, r.h};
  const float barX = label.x + label.w + 6;
  const nui::Rect bar{barX, mid - 3, std::max(value.x - 6 - barX, 0.0f), 6};
  return {label, bar, value, {r.x + r.w - 10, r.y, 10, r.h}};
}

std::string fitLineText(nui::Ctx& ctx, const PMNanoInspectorLine& l, const std::string& text, float width, float size,
                        bool bold) {
  // With keepEnd the start of the text is cut and its end stays visible. Both branches pass the
  // monospaced flag, so the text is measured in the face it is drawn with.
  if (l.keepEnd) return nui::ellipsizeStart(ctx, text, width, size, bold, l.monospaced);
  return nui::fitTextFace(ctx, text, width, size, bold, l.monospaced);
}

} // namespace pm

namespace pm::inspector_row_detail {

// The dark box is filled first and remains as a placeholder while the image is absent or has no
// size. The symbol then appears only if the caller allows it, at 40% of the box width up to 12: a
// 24-point box gives 9.6.
void drawImageBox(PMCtx& c, const PMNanoInspectorLine& l, nui::Rect box, bool symbolFallback) {
  const float radius = box.w >= 30 ? 5 : 4;
  c.fillRoundedRect(box, radius, nvgRGB(16, 18, 21));
  if (const nui::ImageStore::Entry* e = c.inspectorImage(l.imageKey); e && e->width > 0 && e->height > 0)
    c.drawImageCover(e, box, radius);
  else if (symbolFallback && !l.symbol.empty())
    c.drawSymbol(l.symbol, box.x + box.w / 2, box.y + box.h / 2, std::min(0.4f * box.w, 12.0f), kSecondary);
}

void drawControls(PMCtx& c, const PMNanoInspectorLine& l, nui::Rect r) {
  const float mid = r.y + r.h / 2;
  // The arc replaces the controls, within the 22 points that controlsLeft keeps free. Type 11 is
  // excepted because its controls stay visible and drawInspectorLine adds the arc itself.
  if (l.busy && l.type != 11) {
    c.drawBusyArc(r.x + r.w - 8, l.type == 5 ? mid : r.y + 12, 5, kSecondary);
    return;
  }
  const InspectorViewState& s = c.inspectorState;
  const std::vector<nui::Rect> rects = lineControlRects(c, l, r);
  for (size_t i = 0; i < l.controls.size(); ++i) {
    const PMNanoInspectorControl& k = l.controls[i];
    const nui::Rect b = rects[i];
    if (!(b.w > 0 && b.h > 0)) continue;
    const float ty = b.y + b.h / 2 + 0.5f;
    if (k.enabled) {
      // A control without a key never lights up; otherwise all keyless controls would match an
      // empty hover key together.
      const bool hovered = s.hoverKind == InspectorItemButton && s.hoverKey == k.key && !k.key.empty();
      const bool pressed = s.pressKind == InspectorItemButton && s.pressKey == k.key && !k.key.empty();
      if (k.link) {
        NVGcolor a = nui::accentColor();
        a.a *= hovered ? 1.0f : 0.85f;
        c.text(b.x + b.w, ty, k.title, a, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
      } else {
        // The button is drawn without a title so that the title can go on top in its own colour,
        // the accent while pressed.
        c.button(b, "", hovered, pressed);
        c.text(b.x + b.w / 2, ty, k.title, pressed ? nui::accentColor() : kPrimary, 11,
               NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
      }
    } else {
      if (c.vg) {
        // The save confines the reduced alpha to this one control; it needs the matching restore
        // below, under the same test of vg.
        nvgSave(c.vg);
        nvgGlobalAlpha(c.vg, 0.45f);
      }
      if (k.link)
        c.text(b.x + b.w, ty, k.title, kSecondary, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
      else {
        c.button(b, "", false, false);
        c.text(b.x + b.w / 2, ty, k.title, kSecondary, 11, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
      }
      if (c.vg) nvgRestore(c.vg);
    }
  }
}

void drawChips(PMCtx& c, const PMNanoInspectorLine& l, nui::Rect r) {
  if (c.vg) {
    nvgSave(c.vg);
    // Intersecting keeps any clip already set by the caller and adds the row's own, so chips that
    // overflow the row are cut off. The restore at the end undoes it.
    nvgIntersectScissor(c.vg, r.x, r.y, r.w, r.h);
  }
  const InspectorViewState& s = c.inspectorState;
  const std::vector<nui::Rect> rects = chipRects(c, l, r);
  const NVGcolor accent = nui::accentColor();
  for (size_t i = 0; i < rects.size(); ++i) {
    const PMNanoInspectorControl& k = l.controls[i];
    const nui::Rect b = rects[i];
    const NVGcolor K = lineTint(k.tint);
    const bool hovered = s.hoverKind == InspectorItemChip && s.hoverKey == k.key && !k.key.empty();
    // Selected wins over outlined, so a chip with both flags gets the accent fill and border.
    if (k.selected) {
      c.fillRoundedRect(b, b.h / 2, alpha(accent, hovered ? 0.28f : 0.18f));
      c.strokeRoundedRect(b, b.h / 2, alpha(accent, 0.35f), 1);
    } else if (k.outlined) {
      if (hovered) c.fillRoundedRect(b, b.h / 2, nvgRGB(52, 57, 65));
      c.strokeRoundedRect(b, b.h / 2, alpha(K, 0.5f), 1);
    } else {
      c.fillRoundedRect(b, 6, hovered ? nvgRGB(52, 57, 65) : nvgRGBA(255, 255, 255, 18));
    }
    float cx = b.x + 8;
    const float my = b.y + b.h / 2 + 0.5f;
    if (!k.symbol.empty()) {
      c.drawSymbol(k.symbol, cx + 5, my, 10, K);
      cx += 14;
    }
    if (!k.badge.empty()) {
      c.text(cx, my, k.badge, K, 9, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, true);
      cx += c.textWidth(k.badge, 9, true) + 4;
    }
    const float countW = k.count.empty() ? 0 : c.textWidth(k.count, 9) + 4;
    // In a chip with just a title, the width is the title plus 16, and taking 8 off each side
    // returns the title's width. When chipRects has capped the chip, only the title shortens;
    // badge and count keep their full width.
    const std::string title = c.fitText(k.title, std::max(b.x + b.w - 8 - cx - countW + 1, 0.0f), 10); // a point of slack for rounding
    const NVGcolor tc = k.outlined ? K : (k.tint == 1 ? kSecondary : kPrimary);
    c.text(cx, my, title, tc, 10, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    if (!k.count.empty())
      c.text(cx + c.textWidth(title, 10) + 4, my, k.count, kSecondary, 9, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  }
  if (c.vg) nvgRestore(c.vg);
}

} // namespace pm::inspector_row_detail

namespace pm {

// Paints one line into r. The caller supplies wrapped, and fewer than two entries means the text
// is drawn on one line and shortened to fit. Types without a case, such as the gap, draw nothing.
void PMCtx::drawInspectorLine(const PMNanoInspectorLine& l, const std::vector<std::string>& wrapped, nui::Rect r) {
  namespace d = inspector_row_detail;
  const int left = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
  const float x = r.x, y = r.y, w = r.w, h = r.h, mid = y + h / 2;
  const float S = inspectorFontSize(l), R = inspectorRowHeight(l), S2 = std::max(S - 1, 9.0f);
  const float indent = float(l.indent);
  switch (l.type) {
  case 0: {
    hline(x, x + w, y + 6, nvgRGB(44, 48, 55));
    float cx = x;
    if (!l.symbol.empty()) {
      drawSymbol(l.symbol, x + 6, y + 20, 11, nui::accentColor());
      cx = x + 16;
    }
    caption(cx, y + 20, d::fitCaption(*this, l.title, x + w - cx));
    break;
  }
  case 1:
    // The header reaches 10 points past the row on both sides, while its caption is fitted to the
    // row's width less 24.
    disclosureHeader({x - 10, y, w + 20, h}, d::fitCaption(*this, l.title, w - 24), l.expanded, false, 10);
    break;
  case 2: {
    const float c = x + indent, A = x + w - c;
    // The detail, with its gap of 8, gets at most half the width. For a width of 200 and a detail
    // 150 wide, the title may use 100 and the detail is fitted into 92.
    const float E = l.detail.empty() ? 0 : std::min(A / 2, textWidth(l.detail, 11) + 8);
    const std::string title = fitText(l.title, A - E, S, true);
    text(c, y + 12, title, d::kPrimary, S, left, true);
    if (!l.detail.empty())
      text(c + textWidth(title, S, true) + 8, y + 12, fitText(l.detail, E - 8, 11), d::kSecondary, 11, left);
    size_t i = 0, start = 0;
    // One pass per newline-separated piece. For "a\nb" the start goes 0, 2, 4 and the loop stops
    // past the length of 3. The min turns "not found" into the end of the text, which keeps start
    // from overflowing.
    while (!l.note.empty() && start <= l.note.size()) {
      const size_t end = std::min(l.note.find('\n', start), l.note.size());
      text(c, y + 29 + 14 * float(i), fitLineText(*this, l, l.note.substr(start, end - start), A, 10, false), d::kSecondary,
           10, left);
      ++i;
      start = end + 1;
    }
    break;
  }
  case 3: {
    // A single line is centred in the row; wrapped text starts at the top instead, at 11, 26, 41
    // and so on for a row height of 15.
    const float t = wrapped.size() < 2 ? mid : y + 3.5f + R / 2;
    // Code 0 is drawn as secondary here, so a label left at its default tint stays quieter than
    // its value. The 86 points leave a gap of 8 before the value column.
    text(x, t, fitText(l.title, 86, 11), lineTint(l.titleTint == 0 ? 1 : l.titleTint), 11, left);
    float cx = x + 94;
    if (l.dotTint != 8) {
      if (vg) {
        nvgBeginPath(vg);
        nvgCircle(vg, cx + 4, t, 4);
        nvgFillColor(vg, lineTint(l.dotTint));
        nvgFill(vg);
      }
      // Advances even without a drawing context, so the positions after the dot don't depend on
      // it.
      cx += 14;
    }
    if (!l.symbol.empty()) {
      drawSymbol(l.symbol, cx + 6, t, 12, lineTint(l.symbolTint));
      cx += 16;
    }
    if (l.imageSize > 0) {
      const float side = float(l.imageSize);
      d::drawImageBox(*this, l, {cx, mid - side / 2, side, side}, false);
      cx += side + 6;
    }
    if (wrapped.size() < 2) {
      const std::string v = fitLineText(*this, l, l.value, lineTextWidth(*this, l, w), S, l.valueBold);
      nui::drawTextFace(*this, cx, t, v, lineTint(l.valueTint), S, left, l.valueBold, l.monospaced);
      const float after = cx + nui::textWidthFace(*this, v, S, l.valueBold, l.monospaced) + 6;
      // Space between the value and the progress track or controls. The detail is dropped when 12
      // points or less remain, and it is not drawn at all beside a wrapped value.
      const float rest = controlsLeft(*this, l, r) - (d::isNumber(l.progress) ? 92 : 0) - after;
      if (!l.detail.empty() && rest > 12) text(after, t, fitText(l.detail, rest, S2), lineTint(l.detailTint), S2, left);
    } else {
      for (size_t i = 0; i < wrapped.size(); ++i)
        nui::drawTextFace(*this, cx, t + float(i) * R, wrapped[i], lineTint(l.valueTint), S, left, l.valueBold,
                          l.monospaced);
    }
    if (d::isNumber(l.progress)) {
      const float right = controlsLeft(*this, l, r);
      const nui::Rect track{right - 84, t - 1.5f, 84, 3};
      fillRoundedRect(track, 1.5f, nvgRGBA(255, 255, 255, 31));
      // Progress is signed here and grows from the middle of the 84-point track: 0.5 fills 21
      // points to the right of the centre, -0.5 the 21 points to its left. Fills of half a point
      // or less are left out.
      const float v = std::clamp(float(l.progress), -1.0f, 1.0f);
      const float fw = std::fabs(v) * 42;
      const float centre = track.x + 42;
      if (fw > 0.5f) fillRoundedRect({v >= 0 ? centre : centre - fw, track.y, fw, 3}, 1.5f, lineTint(2));
    }
    d::drawControls(*this, l, r);
    break;
  }
  case 4: {
    float cx = x + indent;
    const float top = y + 2;
    float t = top + R / 2;
    if (l.background) {
      fillRoundedRect({cx, top, x + w - cx, h - 4}, 6, nvgRGBA(0, 0, 0, 46));
      // The background pads its content by 6 on each side; lineTextWidth takes off the matching
      // 12.
      cx += 6;
      t += 6;
    }
    if (!l.symbol.empty()) {
      drawSymbol(l.symbol, cx + 6, t, std::min(S + 1, 12.0f), lineTint(l.symbolTint));
      cx += 16;
    }
    if (wrapped.size() < 2) {
      const std::string& src = wrapped.empty() ? l.title : wrapped[0];
      const std::string v = fitLineText(*this, l, src, lineTextWidth(*this, l, w), S, l.titleBold);
      nui::drawTextFace(*this, cx, t, v, lineTint(l.titleTint), S, left, l.titleBold, l.monospaced);
    } else {
      for (size_t i = 0; i < wrapped.size(); ++i)
        nui::drawTextFace(*this, cx, t + float(i) * R, wrapped[i], lineTint(l.titleTint), S, left, l.titleBold,
                          l.monospaced);
    }
    // Filled from the right edge inwards: controls, then trailing text, then detail. lineTextWidth
    // reserves the same amounts, which keeps the main text clear of them.
    float right = controlsLeft(*this, l, r);
    const int ralign = NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE;
    if (!l.trailing.empty()) {
      text(right, t, l.trailing, lineTint(l.trailingTint), S2, ralign);
      right -= std::max(textWidth(l.trailing, S2), 50.0f) + 6;
    }
    if (!l.detail.empty()) text(right, t, l.detail, lineTint(l.detailTint), S2, ralign);
    d::drawControls(*this, l, r);
    break;
  }
  case 5: {
    const float side = std::max(float(l.imageSize), 0.0f);
    if (side > 0) d::drawImageBox(*this, l, {x + indent, mid - side / 2, side, side}, true);
    const float tx = x + indent + side + 8;
    text(tx, l.note.empty() ? mid : mid - 7, fitLineText(*this, l, l.title, lineTextWidth(*this, l, w), S, l.titleBold),
         lineTint(l.titleTint), S, left, l.titleBold);
    if (!l.note.empty()) text(tx, mid + 8, fitText(l.note, x + w - tx, 10), d::kSecondary, 10, left);
    if (!l.detail.empty() && !l.busy && l.controls.empty())
      text(x + w, mid, fitText(l.detail, 0.45f * w, S), lineTint(l.detailTint), S, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    d::drawControls(*this, l, r);
    break;
  }
  case 6: {
    const nui::Rect track{x + indent, mid - 2, std::max(w - indent, 0.0f), 4};
    fillRoundedRect(track, 2, nvgRGBA(255, 255, 255, 31));
    if (d::isNumber(l.progress)) {
      const float v = std::clamp(float(l.progress), 0.0f, 1.0f);
      // A small positive value still shows: 1% of a 200-point track would be 2 points and is
      // widened to 4. Zero and NaN leave the bare track.
      if (v > 0) fillRoundedRect({track.x, track.y, std::max(v * track.w, 4.0f), 4}, 2, lineTint(l.titleTint));
    }
    break;
  }
  case 7: d::drawChips(*this, l, r); break;
  case 8: {
    drawSymbol(l.symbol, x + w / 2, y + 42, 40, d::kSecondary);
    const int centre = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;
    if (wrapped.size() < 2)
      text(x + w / 2, y + 88, fitText(l.title, w, 12), d::kSecondary, 12, centre);
    else
      for (size_t i = 0; i < wrapped.size(); ++i) text(x + w / 2, y + 88 + 16 * float(i), wrapped[i], d::kSecondary, 12, centre);
    // The note moves down 16 points for each title line after the first: offset 108 for one line,
    // 140 for three. Taking at least 1 before subtracting keeps the unsigned size from wrapping
    // when nothing was wrapped.
    if (!l.note.empty())
      text(x + w / 2, y + 108 + 16 * float(std::max<size_t>(wrapped.size(), 1) - 1), fitText(l.note, w, 11),
           d::kSecondary, 11, centre);
    break;
  }
  case 10: {
    const std::vector<nui::Rect> m = meterRects(l, r);
    text(m[0].x, mid, fitText(l.title, m[0].w, S), lineTint(l.titleTint), S, left);
    if (m[1].w > 2) {
      fillRoundedRect(m[1], 3, nvgRGBA(255, 255, 255, 18));
      // Unlike the progress line, a meter without a value is drawn as zero, and the fill is at
      // least 2 points wide. That is why bars of 2 points or less are skipped.
      const float v = d::isNumber(l.progress) ? std::clamp(float(l.progress), 0.0f, 1.0f) : 0.0f;
      fillRoundedRect({m[1].x, m[1].y, std::max(v * m[1].w, 2.0f), 6}, 3, d::alpha(nui::accentColor(), 0.55f));
    }
    monoText(m[2].x + m[2].w, mid, l.value, d::kSecondary, 10, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    if (!l.symbol.empty())
      drawSymbol(l.symbol, m[3].x + m[3].w / 2, mid, 8, d::alpha(nui::accentColor(), 0.8f));
    break;
  }
  case 11: {
    d::drawControls(*this, l, r);
    if (l.busy) {
      // Starts at the indent, so the arc has a place even when the line has no controls.
      float end = x + indent;
      for (const nui::Rect& b : lineControlRects(*this, l, r)) end = std::max(end, b.x + b.w);
      drawBusyArc(end + 14, mid, 5, d::kSecondary);
    }
    break;
  }
  default: break;
  }
}

} // namespace pm
