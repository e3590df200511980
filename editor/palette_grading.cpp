// SPDX-License-Identifier: GPL-3.0-or-later
// The Color Grading palette's body: four wheels (Dark, Mid, Light, Global), each with a puck for
// hue and strength, a left arc for its tonal range (luminance on Global) and a right arc for its
// saturation gain; drags send live values and the release commits them once.
#include "editor/editor_window_stage.h"
#include "editor/palette_drawing.h"
#include "editor/palette_support.h"
#include "editor/palettes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pm::editor::detail {

namespace grading_detail {

// Index layout of the 19 values.
constexpr size_t kX = 0, kY = 4, kLum = 8, kGain = 12, kTone = 16;
// Indexed by wheel: Dark, Mid, Light. Global has no tonal value, since kTone + 3 would be 19, one
// past the last index, so code for the left arc must treat wheel 3 separately.
constexpr double kToneDefaults[3] = {0.12, 0.22, 0.22};
// These limits keep the results of toneG and toneY within 0.1 to 0.9, so neither the Dark nor the
// Light range can vanish or fill the bar.
constexpr double kToneMin = 0.05, kToneMax = 0.45;
// 44 points move the puck by the disc's radius; 96 points of travel cover an arc's range.
constexpr float kPuckTravel = 44;
// An arc's range spans 4 units, so 24 points of travel change the value by 1. The bar is 124
// points high, so the knob runs slightly ahead of the pointer.
constexpr float kArcTravel = 96;

struct WheelLayout {
  float left;   // the column's left edge
  float cx, cy; // the wheel's centre
};

// Hit testing, the control list and the drawing take the columns from here, so they move together.
// With body.x at 0 the left edges are 15, 189, 363 and 537, and each centre lies 80 points further
// right.
WheelLayout wheelLayout(nui::Rect body, int i) {
  const float left = body.x + 15 + 174 * float(i);
  return {left, left + 80, body.y + 104};
}

// The height on a bar of a position between 0 (bottom) and 1 (top).
float barY(nui::Rect body, double p) {
  return body.y + 42 + float(1 - std::clamp(p, 0.0, 1.0)) * 124;
}

// The top of the Dark range on the bar: the default 0.12 gives 0.24.
double toneG(const GradeRecord& g) {
  return std::min(2 * std::clamp(g[kTone], kToneMin, kToneMax), 1.0);
}
// The bottom of the Light range, measured down from the top of the bar: the default 0.22 gives 1 -
// 0.44 = 0.56.
double toneY(const GradeRecord& g) {
  return std::max(1 - 2 * std::clamp(g[kTone + 2], kToneMin, kToneMax), 0.0);
}

// The left knob's position: Dark g, Mid where its drag puts midValue, Light Y, Global its lum.
double leftKnob(const GradeRecord& g, int i) {
  // Gives a bar position where 0 is the bottom and 1 the top. The Mid default 0.22 gives 0.17 /
  // 0.4 = 0.425, and a Global luminance of 0 sits at 0.5. Mid and Global are not clamped here;
  // barY does that when drawing.
  switch (i) {
  case 0:
    return toneG(g);
  case 1:
    return (g[kTone + 1] - kToneMin) / (kToneMax - kToneMin);
  case 2:
    return toneY(g);
  default:
    return (g[kLum + 3] + 2) / 4;
  }
}

// Red straight up, hues growing counter-clockwise; 0 for a puck near the centre.
double puckHue(const GradeRecord& g, int i) {
  const double x = g[kX + size_t(i)], y = g[kY + size_t(i)];
  // Written as a negated test so that a NaN coordinate also gives 0.
  if (!(std::hypot(x, y) > 0.05)) return 0;
  // With x as the first argument the angle runs clockwise from straight up, and 1 - theta / 360
  // reverses it. A puck at (-1, 0) has theta -90, then 270, and hue 0.25. Straight up gives 1,
  // which fmod brings back to 0.
  double theta = std::atan2(x, y) * 180 / M_PI;
  if (theta < 0) theta += 360;
  const double h = std::fmod(1 - theta / 360, 1.0);
  return h < 0 ? h + 1 : h;
}

NVGcolor grey(float g, float a = 1) {
  return nvgRGBAf(g, g, g, a);
}

// Draws either a small circle with eight rays or a ring whose left half is filled.
void drawTitleGlyph(NVGcontext* vg, float cx, float cy, bool sun) {
  const NVGcolor c = grey(0.55f);
  nvgStrokeWidth(vg, 1.1f);
  nvgStrokeColor(vg, c);
  if (sun) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 2.6f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    for (int k = 0; k < 8; ++k) {
      const float a = float(k) * float(M_PI) / 4;
      nvgMoveTo(vg, cx + 4.3f * std::cos(a), cy + 4.3f * std::sin(a));
      nvgLineTo(vg, cx + 6 * std::cos(a), cy + 6 * std::sin(a));
    }
    nvgStroke(vg);
    return;
  }
  nvgBeginPath(vg);
  nvgArc(vg, cx, cy, 5, float(M_PI) / 2, float(M_PI) * 3 / 2, NVG_CW);
  nvgClosePath(vg);
  nvgFillColor(vg, c);
  nvgFill(vg);
  // A new path for the whole ring; stroking the current one would outline only the filled half and
  // its straight edge.
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, 5);
  nvgStroke(vg);
}

// A null fill or stroke skips that part; both use the same path, with the stroke on top.
void circle(NVGcontext* vg, float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke,
            float width) {
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r);
  if (fill) {
    nvgFillColor(vg, *fill);
    nvgFill(vg);
  }
  if (stroke) {
    nvgStrokeColor(vg, *stroke);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
  }
}

} // namespace grading_detail

// The range check matters because puckHue indexes the record with the wheel number unchecked.
double gradePuckHue(const GradeRecord& grade, int wheel) {
  return wheel < 0 || wheel > 3 ? 0 : grading_detail::puckHue(grade, wheel);
}

double gradeLeftKnob(const GradeRecord& grade, int wheel) {
  return wheel < 0 || wheel > 3 ? 0 : grading_detail::leftKnob(grade, wheel);
}

// Sends the grade on as an uncommitted change. The pending flag is set before the call so that a
// syncGrade running during it does not replace the new grade with older values. Without a receiver
// the change stays local and is not marked pending.
void Palettes::liveGrade() {
  if (!setWheels) return;
  gradePending = true;
  setWheels(gradeValues(grade), false);
}

// These rectangles are repeated in drawGrade for the reset arrows and the button, so a change to
// one needs the same change in the other, or the hover highlight and the clickable area part ways.
void Palettes::gradeNodes(std::vector<PaletteControl>& list) const {
  const nui::Rect b = bodyRect(0);
  for (int i = 0; i < 4; ++i) {
    const grading_detail::WheelLayout w = grading_detail::wheelLayout(b, i);
    list.push_back({"w.reset." + std::to_string(i), {w.left + 132, b.y + 13, 22, 17}, true});
  }
  list.push_back({"w.resetAll", {b.x + b.w - 62, b.y + 190, 52, 18}, !gradeNeutral(grade)});
}

bool Palettes::gradeDown(float px, float py, int64_t clicks) {
  using namespace grading_detail;
  const nui::Rect b = bodyRect(0);
  const float T = b.y + 34;
  for (int i = 0; i < 4; ++i) {
    const float L = wheelLayout(b, i).left;
    const size_t w = size_t(i);
    int zone = 0; // 3 puck, 4 left arc, 5 right arc: the gesture modes
    // The puck zone is a square reaching 52 points either way from the wheel's centre, slightly
    // inside the drawn radius of 56. A press anywhere in it starts a drag; the puck itself need
    // not be hit.
    if (px >= L + 28 && px < L + 132 && py >= T + 18 && py < T + 122)
      zone = 3;
    else if (px >= L && px < L + 24 && py >= T && py < T + 140)
      zone = 4;
    else if (px >= L + 136 && px < L + 160 && py >= T && py < T + 140)
      zone = 5;
    if (!zone) continue;
    // A double click resets just the control under the pointer, then sends and flushes the change
    // at once, because no drag follows that would do so.
    if (clicks >= 2) {
      if (zone == 3) {
        grade[kX + w] = 0;
        grade[kY + w] = 0;
      } else if (zone == 4) {
        if (i == 3)
          grade[kLum + 3] = 0;
        else
          grade[kTone + w] = kToneDefaults[w];
      } else {
        grade[kGain + w] = 1;
      }
      liveGrade();
      flushGrade();
      return true;
    }
    // The drag works from this start point and start value, not from the previous move, so
    // rounding errors do not add up. From here on the mode also keeps syncGrade from reloading the
    // grade.
    activeWheel = i;
    gradeStartPointer = {px, py};
    mode = zone;
    // The left arc starts on a common scale of -2 to 2 for all wheels: the Dark default 0.12 has
    // its knob at 0.24, which gives (0.48 - 1) * 2 = -1.04.
    if (zone == 3)
      gradeStart = {grade[kX + w], grade[kY + w]};
    else if (zone == 4)
      gradeStart = {i == 3 ? grade[kLum + 3] : (2 * leftKnob(grade, i) - 1) * 2, 0};
    else
      gradeStart = {grade[kGain + w], 0};
    return true;
  }
  return false;
}

void Palettes::gradeDrag(float px, float py) {
  using namespace grading_detail;
  if (activeWheel < 0 || activeWheel > 3) return;
  const int i = activeWheel;
  const size_t w = size_t(i);
  // Screen y grows downwards, so an upward drag is made positive.
  const double dy = double(gradeStartPointer.y) - double(py);
  if (mode == 3) {
    double nx = (double(px) - gradeStartPointer.x) / kPuckTravel + gradeStart[0];
    double ny = dy / kPuckTravel + gradeStart[1];
    const double r = std::hypot(nx, ny);
    // A puck outside the unit circle is pulled back along its own direction, which keeps the hue:
    // (1.2, 0.9) has length 1.5 and becomes (0.8, 0.6).
    if (r > 1) {
      nx /= r;
      ny /= r;
    }
    grade[kX + w] = roundTo(nx, 3);
    grade[kY + w] = roundTo(ny, 3);
  } else if (mode == 4) {
    const double d = std::clamp(dy / kArcTravel * 4 + gradeStart[0], -2.0, 2.0);
    // q is the bar position from 0 to 1, and the branches undo leftKnob. For Dark, -1.04 gives q =
    // 0.24 and 0.12; for Light, q = 0.56 gives 0.22; for Mid, 0.425 gives 0.22. Clamping comes
    // last because q / 2 can reach 0.5, above the tonal limit.
    const double q = (d / 2 + 1) / 2;
    if (i == 3)
      grade[kLum + 3] = roundTo(d, 2);
    else if (i == 0)
      grade[kTone] = std::clamp(roundTo(q / 2, 2), kToneMin, kToneMax);
    else if (i == 2)
      grade[kTone + 2] = std::clamp(roundTo((1 - q) / 2, 2), kToneMin, kToneMax);
    else
      grade[kTone + 1] = std::clamp(roundTo(q * 0.4 + 0.05, 2), kToneMin, kToneMax);
  } else if (mode == 5) {
    // The gain runs from 0 to 4 and is drawn at a quarter of its value, so the neutral 1 sits a
    // quarter of the way up. From there, 24 points upwards give 2.
    grade[kGain + w] = roundTo(std::clamp(dy / kArcTravel * 4 + gradeStart[0], 0.0, 4.0), 2);
  } else {
    return;
  }
  liveGrade();
}

// An id that is unknown or names a wheel outside 0 to 3 returns early, so nothing is sent or
// flushed for it.
void Palettes::gradeFire(const std::string& id) {
  static const std::string kWheelPrefix = "w.reset.";
  if (id == "w.resetAll") {
    grade = defaultGrade();
  } else if (id.compare(0, kWheelPrefix.size(), kWheelPrefix) == 0) {
    const long n = std::atol(id.c_str() + kWheelPrefix.size());
    if (n < 0 || n > 3) return;
    resetGradeWheel(grade, int(n));
  } else {
    return;
  }
  liveGrade();
  flushGrade();
}

// The outside values are taken over only when no change is pending and no puck or arc is being
// dragged; otherwise a redraw during a drag would throw the edit away.
void Palettes::syncGrade() {
  if (!gradePending && !(mode >= 3 && mode <= 5))
    grade = parseGrade(wheels ? wheels() : std::vector<double>());
}

void Palettes::drawGrade(pme::EdCtx& ctx) {
  using namespace grading_detail;
  syncGrade();
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  const nui::Rect b = bodyRect(0);
  const float mx = float(mouse.x), my = float(mouse.y);
  static const char* const kTitles[4] = {"Dark", "Mid", "Light", "Global"};
  static const float kCentreGrey[4] = {0.34f, 0.52f, 0.96f, 0.6f};
  static const float kBarTop[4] = {0.3f, 0.62f, 1, 1};
  static const float kBarBottom[4] = {0, 0.22f, 0.5f, 0};
  struct Letter {
    const char* text;
    float degrees;
  };
  // Angles in screen direction, where -90 is straight up. They follow puckHue: red on top, and
  // yellow at 210, which is 60 degrees counter-clockwise from it.
  static const Letter kLetters[6] = {{"R", -90}, {"Mg", -30}, {"B", 30}, {"C", 90}, {"Gr", 150}, {"Yl", 210}};

  for (int i = 0; i < 4; ++i) {
    const WheelLayout wl = wheelLayout(b, i);
    const float L = wl.left, cx = wl.cx, cy = wl.cy;
    const size_t w = size_t(i);

    // Title row.
    drawTitleGlyph(vg, L + 12, b.y + 22, i == 2);
    ctx.text(L + 80, b.y + 22, text(kTitles[i]), grey(0.85f), 13, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    const bool overReset = nui::Rect{L + 132, b.y + 13, 22, 17}.contains(mx, my);
    ctx.resetArrow(L + 147, b.y + 22, 12, grey(overReset ? 0.85f : 0.55f));

    // The disc, its shading, tint and outline.
    ctx.hueDisc({cx - 56, cy - 56, 112, 112}, 0.85f, 0.95f);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 56);
    // The grey is opaque at the centre and clear at the rim, so the hues show more strongly
    // outwards.
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 0, 56, grey(kCentreGrey[i]), grey(kCentreGrey[i], 0)));
    nvgFill(vg);
    // The tint and the outline below reuse the circle path of the shading, so no new path may
    // begin in between. Global gets no tint.
    if (i < 3) {
      static const NVGcolor kTints[3] = {nvgRGBAf(0, 0, 0, 0.14f), nvgRGBAf(0, 0, 0, 0.05f),
                                         nvgRGBAf(1, 1, 1, 0.16f)};
      nvgFillColor(vg, kTints[i]);
      nvgFill(vg);
    }
    nvgStrokeColor(vg, grey(0.75f, 0.5f));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    // Ticks every 30 degrees and the hue letters.
    nvgBeginPath(vg);
    for (int k = 0; k < 12; ++k) {
      const float a = float(k) * float(M_PI) / 6;
      nvgMoveTo(vg, cx + 57.5f * std::cos(a), cy + 57.5f * std::sin(a));
      nvgLineTo(vg, cx + 60.5f * std::cos(a), cy + 60.5f * std::sin(a));
    }
    nvgStrokeColor(vg, grey(0.7f, 0.45f));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    for (const Letter& letter : kLetters) {
      const float a = letter.degrees * float(M_PI) / 180;
      ctx.text(cx + 48 * std::cos(a), cy + 48 * std::sin(a), letter.text, grey(0.28f), 7,
               NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, true);
    }

    // The two arcs.
    const nui::Rect leftBar{L + 7, b.y + 42, 10, 124};
    const nui::Rect rightBar{L + 143, b.y + 42, 10, 124};
    gradientBar(ctx, leftBar, grey(kBarTop[i]), grey(kBarBottom[i]));
    const double h = puckHue(grade, i);
    gradientBar(ctx, rightBar, hsvColor(h, 0.85, 0.62), hsvColor(h, 0.1, 0.08));
    if (i < 3) {
      // Dark covers 0 to g, Mid g to Y and Light Y to 1; with the defaults they meet at 0.24 and
      // 0.56. Mid's own value moves its knob but not this span. When g exceeds Y, Mid has no span
      // and nothing is drawn for it.
      const double g = toneG(grade), Y = toneY(grade);
      const double lo = i == 0 ? 0 : i == 1 ? g : Y;
      const double hi = i == 0 ? g : i == 1 ? Y : 1;
      const float top = barY(b, hi), bottom = barY(b, lo);
      if (bottom - top > 0)
        ctx.fillRoundedRect({leftBar.x, top, leftBar.w, bottom - top}, 3, nvgRGBAf(1, 0.7f, 0, 0.5f));
    }
    const NVGcolor knobFill = grey(0.08f), knobStroke = nvgRGBAf(1, 1, 1, 0.5f);
    circle(vg, L + 12, barY(b, leftKnob(grade, i)), 5, &knobFill, &knobStroke, 1);
    const NVGcolor gainFill = nvgRGBAf(0.95f, 0.35f, 0.28f, 1), gainStroke = nvgRGBAf(0, 0, 0, 0.55f);
    circle(vg, L + 148, barY(b, grade[kGain + w] / 4), 4.5f, &gainFill, &gainStroke, 1);

    // The puck.
    const float px = cx + 44 * float(grade[kX + w]), py = cy - 44 * float(grade[kY + w]);
    const NVGcolor shadow = nvgRGBAf(0, 0, 0, 0.28f), puckFill = nvgRGBAf(0, 0, 0, 0.12f),
                   puckStroke = nvgRGBAf(1, 1, 1, 0.9f);
    circle(vg, px, py + 0.6f, 6.5f, &shadow, nullptr, 0);
    circle(vg, px, py, 5.5f, &puckFill, &puckStroke, 1.4f);
  }

  // Footer: a rule, the hint and the reset button.
  ctx.hline(b.x, b.x + b.w, b.y + 184, nvgRGBAf(0, 0, 0, 0.6f));
  // The width limit ends the hint at b.w - 70, leaving 8 points before the reset button.
  const std::string hint = ctx.fitText(text("Drag the puck to grade \xC2\xB7 left arc = tonal range (luma on "
                                            "Global) \xC2\xB7 right arc = saturation"),
                                       b.w - 80, 10);
  ctx.text(b.x + 10, b.y + 199, hint, grey(0.55f), 10, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  const nui::Rect reset{b.x + b.w - 62, b.y + 190, 52, 18};
  drawResetButton(ctx, reset, text("Reset"), gradeNeutral(grade), reset.contains(mx, my));
}

} // namespace pm::editor::detail
