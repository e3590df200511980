// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's sixteen line icons, drawn as paths at any size in one colour.
#include "nui/ctx.h"

#include <numbers>
#include <cmath>

namespace nui {
namespace {


// Works on whatever path is current and leaves it in place, so a shape can be filled and then
// stroked without being built again, as the printer's sheet is. Each new shape therefore needs its
// own nvgBeginPath first, or the earlier ones are painted once more.
void stroke(NVGcontext* vg, NVGcolor c, float width) {
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, width);
  nvgStroke(vg);
}

void fill(NVGcontext* vg, NVGcolor c) {
  nvgFillColor(vg, c);
  nvgFill(vg);
}

// Only adds a segment to the current path; nothing shows until stroke. Several calls between one
// nvgBeginPath and one stroke are drawn together, as the gear's teeth are.
void line(NVGcontext* vg, float x0, float y0, float x1, float y1) {
  nvgMoveTo(vg, x0, y0);
  nvgLineTo(vg, x1, y1);
}

// The block is centred: it starts at -0.82 d and ends at -0.82 + 0.93 + 0.71 = +0.82 d. With d =
// 10 the squares are 7.1 wide with gaps of 2.2. i % 2 picks the column and i / 2 the row.
void gridSquares(NVGcontext* vg, float cx, float cy, float d, NVGcolor c, float width) {
  const float side = 0.71f * d, step = 0.93f * d;
  for (int i = 0; i < 4; i++) {
    float x = cx - 0.82f * d + float(i % 2) * step, y = cy - 0.82f * d + float(i / 2) * step;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, side, side, 1.2f);
    stroke(vg, c, width);
  }
}

} // namespace

// Positions are fractions of d, half the size, measured from the centre, with y growing downwards.
// Line widths, corner radii and the small dots are fixed lengths, so a larger icon keeps thin
// lines. An unknown kind or a missing context draws nothing.
void Ctx::icon(int kind, float cx, float cy, float size, NVGcolor c) {
  if (!vg || kind < 0 || kind > 15) return;
  const float d = size / 2;
  // Caps, joins, colours and widths set below are undone by nvgRestore. Each case must leave by
  // break: a return inside the switch would skip the restore and leave the state stack one deep.
  nvgSave(vg);
  nvgLineCap(vg, NVG_ROUND);
  nvgLineJoin(vg, NVG_ROUND);
  switch (kind) {
  case IconGrid:
    gridSquares(vg, cx, cy, d, c, 1.4f);
    break;
  case IconGridThin:
    gridSquares(vg, cx, cy, d, c, 1.2f);
    break;
  case IconSliders: {
    const float ys[3] = {-0.6f * d, 0, 0.6f * d};
    // Knob offsets along the three tracks: at size 20 they sit 3 left, 3.5 right and 3 left of the
    // centre.
    const float dots[3] = {-0.3f * d, 0.35f * d, -0.3f * d};
    for (int i = 0; i < 3; i++) {
      nvgBeginPath(vg);
      line(vg, cx - d, cy + ys[i], cx + d, cy + ys[i]);
      stroke(vg, c, 1.4f);
      nvgBeginPath(vg);
      nvgCircle(vg, cx + dots[i], cy + ys[i], 2.2f);
      fill(vg, c);
    }
    break;
  }
  case IconBook:
    nvgBeginPath(vg);
    line(vg, cx, cy - 0.6f * d, cx, cy + 0.8f * d);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    // One outline from the top of the spine round the left page, the bottom and the right page,
    // ending where it began, so it needs no nvgClosePath. It meets the spine drawn above at both
    // its ends.
    nvgMoveTo(vg, cx, cy - 0.6f * d);
    nvgQuadTo(vg, cx - 0.5f * d, cy - 0.9f * d, cx - d, cy - 0.7f * d);
    nvgLineTo(vg, cx - d, cy + 0.6f * d);
    nvgQuadTo(vg, cx - 0.5f * d, cy + 0.45f * d, cx, cy + 0.8f * d);
    nvgQuadTo(vg, cx + 0.5f * d, cy + 0.45f * d, cx + d, cy + 0.6f * d);
    nvgLineTo(vg, cx + d, cy - 0.7f * d);
    nvgQuadTo(vg, cx + 0.5f * d, cy - 0.9f * d, cx, cy - 0.6f * d);
    stroke(vg, c, 1.4f);
    break;
  case IconVideo:
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - d, cy - 0.72f * d, 2 * d, 1.44f * d, 2);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 0.25f * d, cy - 0.38f * d);
    nvgLineTo(vg, cx + 0.4f * d, cy);
    nvgLineTo(vg, cx - 0.25f * d, cy + 0.38f * d);
    nvgClosePath(vg);
    fill(vg, c);
    break;
  case IconPrinter:
    nvgBeginPath(vg);
    // The upper sheet ends at -0.4 d, just where the body's top edge begins.
    nvgRect(vg, cx - 0.55f * d, cy - d, 1.1f * d, 0.6f * d);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - d, cy - 0.4f * d, 2 * d, 0.95f * d, 1.5f);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    nvgRect(vg, cx - 0.55f * d, cy + 0.2f * d, 1.1f * d, 0.8f * d);
    // The fixed dark fill does not follow c. It hides the part of the body's lower edge that
    // crosses the sheet, and comes before the stroke so that it does not cover the sheet's own
    // outline.
    fill(vg, nvgRGB(30, 33, 38));
    stroke(vg, c, 1.4f);
    break;
  case IconGlobe:
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, d);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    // As tall as the circle, so the two touch at the top and bottom.
    nvgEllipse(vg, cx, cy, 0.42f * d, d);
    stroke(vg, c, 1.1f);
    nvgBeginPath(vg);
    line(vg, cx - d, cy, cx + d, cy);
    stroke(vg, c, 1.1f);
    break;
  case IconDisplay:
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - d, cy - 0.75f * d, 2 * d, 1.25f * d, 1.5f);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    line(vg, cx - 0.45f * d, cy + 0.85f * d, cx + 0.45f * d, cy + 0.85f * d);
    stroke(vg, c, 1.4f);
    break;
  case IconGear:
    nvgBeginPath(vg);
    for (int i = 0; i < 8; i++) {
      // Eight teeth, 45 degrees apart, from the wheel's rim at 0.62 d out to d. At size 20, tooth
      // 1 runs from about (4.4, 4.4) to (7.1, 7.1).
      float a = float(i) * std::numbers::pi_v<float> / 4, ca = std::cos(a), sa = std::sin(a);
      line(vg, cx + 0.62f * d * ca, cy + 0.62f * d * sa, cx + d * ca, cy + d * sa);
    }
    stroke(vg, c, 2.2f);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 0.62f * d);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 0.24f * d);
    stroke(vg, c, 1.2f);
    break;
  case IconPlus:
    nvgBeginPath(vg);
    line(vg, cx - 0.7f * d, cy, cx + 0.7f * d, cy);
    line(vg, cx, cy - 0.7f * d, cx, cy + 0.7f * d);
    stroke(vg, c, 1.4f);
    break;
  case IconMinus:
    nvgBeginPath(vg);
    line(vg, cx - 0.7f * d, cy, cx + 0.7f * d, cy);
    stroke(vg, c, 1.4f);
    break;
  case IconChevron:
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - d, cy - 0.45f * d);
    nvgLineTo(vg, cx, cy + 0.45f * d);
    nvgLineTo(vg, cx + d, cy - 0.45f * d);
    stroke(vg, c, 1.3f);
    break;
  case IconMore:
    for (float x : {-0.75f * d, 0.0f, 0.75f * d}) {
      nvgBeginPath(vg);
      // The radius does not scale while the spacing is 0.75 d, so the dots run together below a
      // size of about 8.5.
      nvgCircle(vg, cx + x, cy, 1.6f);
      fill(vg, c);
    }
    break;
  case IconFunnel:
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - d, cy - 0.7f * d);
    nvgLineTo(vg, cx + d, cy - 0.7f * d);
    nvgLineTo(vg, cx + 0.2f * d, cy + 0.1f * d);
    nvgLineTo(vg, cx + 0.2f * d, cy + 0.8f * d);
    nvgLineTo(vg, cx - 0.2f * d, cy + 0.6f * d);
    nvgLineTo(vg, cx - 0.2f * d, cy + 0.1f * d);
    nvgClosePath(vg);
    stroke(vg, c, 1.2f);
    break;
  case IconFolder:
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - d, cy - 0.6f * d);
    nvgLineTo(vg, cx - 0.25f * d, cy - 0.6f * d);
    nvgLineTo(vg, cx - 0.05f * d, cy - 0.35f * d);
    nvgLineTo(vg, cx + d, cy - 0.35f * d);
    nvgLineTo(vg, cx + d, cy + 0.7f * d);
    nvgLineTo(vg, cx - d, cy + 0.7f * d);
    nvgClosePath(vg);
    stroke(vg, c, 1.4f);
    break;
  case IconPhotos:
    nvgBeginPath(vg);
    // Only the top and right edges of the rear picture are drawn; its other edges would show
    // through the front one, which has no fill.
    nvgMoveTo(vg, cx - 0.6f * d, cy - 0.8f * d);
    nvgLineTo(vg, cx + d, cy - 0.8f * d);
    nvgLineTo(vg, cx + d, cy + 0.35f * d);
    stroke(vg, c, 1.2f);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - d, cy - 0.45f * d, 1.6f * d, 1.25f * d, 1.2f);
    stroke(vg, c, 1.4f);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 0.8f * d, cy + 0.6f * d);
    nvgLineTo(vg, cx - 0.25f * d, cy + 0.05f * d);
    nvgLineTo(vg, cx + 0.1f * d, cy + 0.4f * d);
    nvgLineTo(vg, cx + 0.4f * d, cy + 0.15f * d);
    stroke(vg, c, 1.1f);
    break;
  default:
    break;
  }
  nvgRestore(vg);
}

} // namespace nui
