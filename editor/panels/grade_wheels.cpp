// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-grading wheels (see the header).
#include "editor/panels/grade_wheels.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/inspector.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "nui/pmg_runtime.h"
#include "win/shell/keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace pme {

namespace grade_wheels_detail {

// Lays out, draws and edits the colour-grading wheels, whose hue, saturation and luminance live in
// numbered slots of the snapshot. A press starts a drag kept in the panel state; each move turns
// the pointer into hue and saturation and sends them to the host as live values, and the release
// either commits them as one named undo step or ends the live edit. Drawing takes the dragged
// wheel's values from that state and the others from the snapshot. Drawing, nodes and hit tests
// share wheelLayout, and the angle formula of the puck and its inverse in wheelDrag must stay in
// step.
constexpr float kWheelPi = 3.14159265358979f;
const char* const kWheelNames[4] = {"Shadows", "Midtones", "Highlights", "Global"};

// A slot that is negative or beyond the snapshot's values reads as 0, so callers need no range
// check of their own.
float storedSlot(const EdCtx& ctx, int32_t slot) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  return slot >= 0 && size_t(slot) < s.slotValues.size() ? float(s.slotValues[size_t(slot)]) : 0.0f;
}

// Empty when the photo index matches no path. The drag stores this at the press and compares it at
// the release, to notice that the photo has changed in between.
std::string currentPath(const EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (s.photoIndex >= 0 && size_t(s.photoIndex) < s.photoPaths.size())
    return s.photoPaths[size_t(s.photoIndex)];
  return {};
}

} // namespace grade_wheels_detail
using namespace grade_wheels_detail;

std::string wheelName(int32_t wheel) {
  return kWheelNames[std::clamp(wheel, 0, 3)];
}

std::string wheelUndoName(EdCtx& ctx, int32_t wheel) {
  return editorText(ctx, "Color Grading") + " · " + editorText(ctx, wheelName(wheel));
}

std::vector<WheelEntry> wheelLayout(EdCtx& ctx, const nui::Rect& b) {
  const int32_t view = gradeView(ctx);
  // Views from 1 up show one large wheel, numbered one lower than the view: view 1 is Shadows and
  // view 4 Global. Lower views show the three tonal wheels.
  if (view >= 1) {
    const float s = std::min(150.0f, b.w - 68);
    return {{{b.x + b.w / 2 - s / 2, b.y + 18, s, s}, view - 1}};
  }
  // In a body 300 wide, c is 88 and d is 76, so the wheels start at 16, 112 and 208 and the middle
  // one is centred at 150. The 18 above each wheel holds its name.
  const float c = (b.w - 36) / 3, d = std::min(c - 4, 76.0f);
  std::vector<WheelEntry> out;
  for (int32_t i = 0; i < 3; ++i)
    out.push_back({{b.x + 10 + (float(i) + 0.5f) * c + 8 * float(i) - d / 2, b.y + 18, d, d}, i});
  return out;
}

float wheelBodyHeight(EdCtx& ctx) {
  // Must agree with wheelLayout: 18 plus a wheel of at most 150 or 76, then room for the caption
  // centred 11 below the wheel.
  return gradeView(ctx) >= 1 ? 182.0f : 120.0f;
}

void drawGradeWheel(EdCtx& ctx, const nui::Rect& rect, int32_t wheel, float hue, float saturation,
                    bool active) {
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  const float cx = rect.x + rect.w / 2, cy = rect.y + rect.h / 2, r = rect.w / 2;
  const float brightness = wheel == 0 ? 0.55f : wheel == 2 ? 0.95f : 0.75f;
  ctx.hueDisc(rect, 0.85f, brightness);
  const int g = wheel == 0 ? 40 : wheel == 2 ? 245 : 87;
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r);
  // An opaque grey in the centre fades out towards the rim, so colour strength grows with distance
  // as saturation does. The grey is dark for Shadows and light for Highlights.
  nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 0, r, nvgRGBA(uint8_t(g), uint8_t(g), uint8_t(g), 255),
                                     nvgRGBA(uint8_t(g), uint8_t(g), uint8_t(g), 0)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r);
  nvgFillColor(vg, wheel == 0   ? nvgRGBA(0, 0, 0, 100)
                   : wheel == 2 ? nvgRGBA(255, 255, 255, 41)
                                : nvgRGBA(0, 0, 0, 36));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(191, 191, 191, 128));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  nvgBeginPath(vg);
  // Twelve marks, 30 degrees apart, gathered in one path and stroked once. They reach 4.5 beyond
  // the wheel's rectangle.
  for (int i = 0; i < 12; ++i) {
    const float a = float(i) * 30 * kWheelPi / 180;
    nvgMoveTo(vg, cx + std::cos(a) * (r + 1.5f), cy + std::sin(a) * (r + 1.5f));
    nvgLineTo(vg, cx + std::cos(a) * (r + 4.5f), cy + std::sin(a) * (r + 4.5f));
  }
  nvgStrokeColor(vg, nvgRGBA(179, 179, 179, 115));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  // The three-wheel view never exceeds 76, so only the large wheel has room for letters. Their
  // angles follow the puck's formula: hue 0 is at -90, the top, and hue 120 at 150.
  if (rect.w >= 90) {
    static const struct {
      const char* letter;
      float degrees;
    } kLetters[] = {{"R", -90}, {"Mg", -30}, {"B", 30}, {"C", 90}, {"Gr", 150}, {"Yl", 210}};
    for (const auto& l : kLetters) {
      const float a = l.degrees * kWheelPi / 180;
      ctx.text(cx + std::cos(a) * (r - 8), cy + std::sin(a) * (r - 8), l.letter, nvgRGBA(71, 71, 71, 255), 7,
               NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    }
  }
  // Hue 0 points up and rising hues run anticlockwise, as y grows downwards: hue 90 gives 180
  // degrees, the left side.
  const float theta = (270 - hue) * kWheelPi / 180;
  // Full saturation lies at 0.8 of the radius, which keeps the puck within the disc: 60 from the
  // centre of a wheel 150 wide. wheelDrag uses the same factor.
  const float distance = 0.8f * r * std::clamp(saturation / 100, 0.0f, 1.0f);
  const float px = cx + std::cos(theta) * distance, py = cy + std::sin(theta) * distance;
  nvgBeginPath(vg);
  nvgCircle(vg, px, py, 5.5f);
  nvgFillColor(vg, nvgRGBA(0, 0, 0, 30));
  nvgFill(vg);
  nvgStrokeColor(vg, active ? nui::accentColor() : nvgRGBA(255, 255, 255, 230));
  nvgStrokeWidth(vg, 1.4f);
  nvgStroke(vg);
}

void drawGradeWheels(EdCtx& ctx, const Placed& p) {
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  const WheelDrag& drag = panels(ctx).wheelDrag;
  nvgSave(vg);
  // The two dimmings don't add up: without a ready photo 0.4 applies, whether or not the section
  // is enabled.
  if (!photoReady(ctx))
    nvgGlobalAlpha(vg, 0.4f);
  else if (!sectionEnabled(ctx, p.row->section))
    nvgGlobalAlpha(vg, 0.55f);
  for (const WheelEntry& e : wheelLayout(ctx, p.rect)) {
    const bool active = drag.active && drag.wheel == e.wheel;
    const float hue = active ? drag.hue : storedSlot(ctx, pm::editor::editorGradeSlot(e.wheel, 0));
    const float sat = active ? drag.saturation : storedSlot(ctx, pm::editor::editorGradeSlot(e.wheel, 1));
    const float mid = e.rect.x + e.rect.w / 2;
    ctx.text(mid, e.rect.y - 8, editorText(ctx, wheelName(e.wheel)),
             active ? nui::accentColor() : panelColour(146, 151, 160), 11,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    drawGradeWheel(ctx, e.rect, e.wheel, hue, sat, active);
    char caption[64];
    std::snprintf(caption, sizeof caption, "H %.0f · S %.0f", double(hue), double(sat));
    ctx.text(mid, e.rect.y + e.rect.h + 11, caption, panelColour(92, 97, 106), 10,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  }
  nvgRestore(vg);
}

void addWheelNodes(EdCtx& ctx, const Placed& p, const nui::Rect& visible) {
  const bool ready = photoReady(ctx);
  for (const WheelEntry& e : wheelLayout(ctx, p.rect)) {
    // Each wheel gives two slider nodes, hue and saturation, which share the wheel's rectangle and
    // differ in the last part of the id, as in "wheel#0.1" for the saturation of Shadows. Their
    // values come from the snapshot, also during a drag.
    for (int32_t k = 0; k < 2; ++k) {
      const float value = storedSlot(ctx, pm::editor::editorGradeSlot(e.wheel, k));
      nui::Node n;
      n.role = nui::RoleSlider;
      n.id =
          "editor.develop." + p.row->section + ".wheel#" + std::to_string(e.wheel) + "." + std::to_string(k);
      n.name = editorText(ctx, k == 0 ? "Hue" : "Saturation") + " · " + editorText(ctx, wheelName(e.wheel));
      char text[32];
      std::snprintf(text, sizeof text, "%.0f", double(value));
      n.valueText = text;
      n.value = value;
      n.minimum = 0;
      n.maximum = k == 0 ? 360 : 100;
      n.step = 1;
      n.rect = e.rect;
      // The visible part of the row serves only as a yes or no; the node then gets the whole wheel
      // as its visible rectangle.
      if (visible.w > 0 && visible.h > 0) n.visibleRect = e.rect;
      n.enabled = ready;
      n.on = false;
      ctx.addNode(std::move(n));
    }
  }
}

bool wheelPointerDown(EdCtx& ctx, const Placed& p, float x, float y, int32_t clicks) {
  // Must outlive the loop, as hit points into it.
  const std::vector<WheelEntry> entries = wheelLayout(ctx, p.rect);
  const WheelEntry* hit = nullptr;
  for (const WheelEntry& e : entries) {
    const float r = e.rect.w / 2;
    // The 6 beyond the rim makes the tick marks part of the target.
    if (std::hypot(x - (e.rect.x + r), y - (e.rect.y + r)) <= r + 6) {
      hit = &e;
      break;
    }
  }
  if (!hit) return false;
  const int32_t w = hit->wheel;
  const int32_t hueSlot = pm::editor::editorGradeSlot(w, 0), satSlot = pm::editor::editorGradeSlot(w, 1),
                lumSlot = pm::editor::editorGradeSlot(w, 2);
  if (clicks < 2) {
    WheelDrag& d = panels(ctx).wheelDrag;
    d = {};
    d.active = true;
    d.wheel = w;
    d.hue = d.startHue = storedSlot(ctx, hueSlot);
    d.saturation = d.startSaturation = storedSlot(ctx, satSlot);
    d.photoPath = currentPath(ctx);
    // The effective and last positions both start at the press. With Shift held, the first move
    // therefore adds nothing and the puck goes to the pressed point rather than creeping from some
    // older one.
    d.effectiveX = d.lastX = x;
    d.effectiveY = d.lastY = y;
    ctx.pressedId = "develop";
    ctx.showMessage(editorText(ctx, "⇧ fine · ⌥ hue lock · ⌘ sat lock"));
    // The press counts as a move already, so the puck jumps to the pointer at once. The drag state
    // must be complete before this call.
    wheelDrag(ctx, x, y);
    return true;
  }
  // A wheel already at zero takes the double click without asking the host, so no empty undo step
  // appears. Luminance is tested and reset too, although the puck doesn't move it.
  if (std::fabs(storedSlot(ctx, hueSlot)) <= 1e-6f && std::fabs(storedSlot(ctx, satSlot)) <= 1e-6f &&
      std::fabs(storedSlot(ctx, lumSlot)) <= 1e-6f)
    return true;
  if (ctx.host)
    ctx.host->editorSetSlots_undoName({{hueSlot, 0.0}, {satSlot, 0.0}, {lumSlot, 0.0}},
                                      editorText(ctx, "Reset") + " " + wheelUndoName(ctx, w));
  return true;
}

void wheelDrag(EdCtx& ctx, float x, float y) {
  WheelDrag& d = panels(ctx).wheelDrag;
  if (!d.active) return;
  const WheelEntry* entry = nullptr;
  std::vector<WheelEntry> entries;
  // The layout is looked up again on every move, so the puck stays right when the row has shifted.
  // If the dragged wheel is no longer laid out, the move is ignored but the drag stays active
  // until the release.
  for (const Placed& p : sectionLayout(ctx))
    if (p.row->kind == PanelRow::kWheel && p.row->id == "gradeWheels") {
      entries = wheelLayout(ctx, p.rect);
      break;
    }
  for (const WheelEntry& e : entries)
    if (e.wheel == d.wheel) entry = &e;
  if (!entry) return;
  const uint64_t flags = pmg::modifierFlags();
  // Shift adds a tenth of each movement to the effective position: 20 of pointer travel moves the
  // puck by 2. Once Shift is let go, the next move sets the position back to the pointer itself.
  if (flags & pm::keys::kShiftFlag) {
    d.effectiveX += (x - d.lastX) * 0.1f;
    d.effectiveY += (y - d.lastY) * 0.1f;
  } else {
    d.effectiveX = x;
    d.effectiveY = y;
  }
  // Updated in both cases, so that pressing Shift in mid-drag continues from the current point
  // without a jump.
  d.lastX = x;
  d.lastY = y;
  const float r = entry->rect.w / 2;
  const float dx = d.effectiveX - (entry->rect.x + r), dy = d.effectiveY - (entry->rect.y + r);
  const float R = 0.8f * r;
  // The inverse of the puck's angle. Straight up, atan2 gives -90 degrees, so 1080 wraps to hue 0;
  // to the left it gives 180, so 810 wraps to hue 90.
  float hue = std::fmod(270 - std::atan2(dy, dx) * 180 / kWheelPi + 720, 360.0f);
  const float raw = R > 0 ? std::sqrt(dx * dx + dy * dy) / R * 100 : 0;
  float sat;
  // Alt keeps the starting hue and projects the pointer onto that hue's direction, so a pointer on
  // the far side of the centre gives saturation 0. Alt wins when Ctrl is held as well.
  if (flags & pm::keys::kAltFlag) {
    hue = d.startHue;
    const float phi = (270 - d.startHue) * kWheelPi / 180;
    sat = R > 0 ? std::clamp((std::sin(phi) * dy + std::cos(phi) * dx) / R * 100, 0.0f, 100.0f) : 0;
  } else if (flags & pm::keys::kCtrlFlag) {
    sat = d.startSaturation;
  } else {
    sat = std::clamp(raw, 0.0f, 100.0f);
  }
  hue = std::round(hue);
  sat = std::round(sat);
  // Rounding can bring 359.6 up to 360, which is the same hue as 0.
  if (hue >= 360) hue = 0;
  // Moves that round to the values already held are not sent again. Only the first one sent
  // carries the first flag.
  if (std::fabs(hue - d.hue) >= 0.5f || std::fabs(sat - d.saturation) >= 0.5f) {
    d.hue = hue;
    d.saturation = sat;
    const bool first = !d.moved;
    d.moved = true;
    if (ctx.host)
      ctx.host->editorLiveSlots_first(
          {{pm::editor::editorGradeSlot(d.wheel, 0), hue}, {pm::editor::editorGradeSlot(d.wheel, 1), sat}},
          first);
  }
}

bool wheelDragActive(EdCtx& ctx) {
  return panels(ctx).wheelDrag.active;
}

bool wheelDragValue(EdCtx& ctx, int32_t slot, float& value) {
  const WheelDrag& d = panels(ctx).wheelDrag;
  // Until the puck has moved, and for slots of other wheels or luminance, the answer is false and
  // value is left untouched.
  if (!d.active || !d.moved) return false;
  if (slot == pm::editor::editorGradeSlot(d.wheel, 0))
    value = d.hue;
  else if (slot == pm::editor::editorGradeSlot(d.wheel, 1))
    value = d.saturation;
  else
    return false;
  return true;
}

void wheelPointerUp(EdCtx& ctx) {
  WheelDrag& d = panels(ctx).wheelDrag;
  if (!d.active) return;
  const WheelDrag done = d;
  // Cleared before the host is called, so anything that asks during the commit finds no drag
  // running.
  d = {};
  const bool changed =
      std::fabs(done.hue - done.startHue) > 0.5f || std::fabs(done.saturation - done.startSaturation) > 0.5f;
  // A commit needs the same photo and a net change. A puck taken from hue 30 to 45 and back to 30
  // ends the live edit without an undo step, as does a change of photo.
  if (done.moved && done.photoPath == currentPath(ctx) && changed) {
    if (ctx.host)
      ctx.host->editorSetSlots_undoName({{pm::editor::editorGradeSlot(done.wheel, 0), done.hue},
                                         {pm::editor::editorGradeSlot(done.wheel, 1), done.saturation}},
                                        wheelUndoName(ctx, done.wheel));
  } else if (done.moved && ctx.host) {
    ctx.host->editorLiveEnd();
  }
}

void setWheelValue(EdCtx& ctx, int32_t wheel, int32_t component, double value) {
  const int32_t slot = pm::editor::editorGradeSlot(wheel, component);
  if (slot < 0 || !photoReady(ctx) || !std::isfinite(value)) return;
  float lo, hi;
  int32_t decimals;
  pm::editor::editorSlotRange(slot, lo, hi, decimals);
  // Rounded first, then clamped, so the result stays within the slot's range even if a limit is
  // not a whole number. The finite test above must come before this, as clamping would let a NaN
  // through.
  const double v = std::clamp(std::round(value), double(lo), double(hi));
  // A value equal to the stored one makes no undo step.
  if (std::fabs(v - storedSlot(ctx, slot)) < 0.000001) return;
  if (ctx.host) ctx.host->editorSetSlots_undoName({{slot, v}}, wheelUndoName(ctx, wheel));
}

} // namespace pme
