// SPDX-License-Identifier: GPL-3.0-or-later
// The develop panel's pointer input and its develop actions (see section_rows.h): presses,
// slider drags with their live values and one commit at the release, resets, sets by value,
// section switches and the white-balance chips. Every edit passes the edit gate first.
#include "editor/editor_host.h"
#include "editor/editor_trace.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/inspector.h"
#include "editor/panels/menu_rows.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "nui/pmg_runtime.h"
#include "win/shell/keys.h"

#include <algorithm>
#include <cmath>

namespace pme {

namespace {

// Left and top edges inside, right and bottom outside.
bool inRowRect(const nui::Rect& r, float x, float y) {
  // Two rows that share an edge can therefore never both claim a point, and a rect with no width
  // or height is never hit.
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Rounded to the row's decimals (halves away from zero) in doubles and kept in its range.
double quantized(const PanelRow& row, double v) {
  // p becomes 10 to the power of the decimals: with 2 decimals, 0.126 turns into 12.6, rounds to
  // 13 and comes back as 0.13.
  double p = 1;
  for (int32_t i = 0; i < std::clamp(row.decimals, 0, 6); ++i) p *= 10;
  const double lo = row.min, hi = row.max;
  // The outer clamp is needed because rounding can step past a bound: with 1 decimal and a maximum
  // of 0.25, the value 0.25 rounds to 0.3 and is brought back to 0.25.
  return std::clamp(std::round(std::clamp(v, lo, hi) * p) / p, lo, hi);
}

void captureDevelop(EdCtx& ctx) {
  ctx.pressedId = "develop";
}

// Tests the header's parts from the most specific to the least: switch, reset button, tone-curve
// controls, the curve's grab zone, and last the fold toggle. Every path returns true, so a press
// on a header never falls through to something else.
bool pressHeader(EdCtx& ctx, const Placed& item, const std::vector<Placed>& layout, float x, float y,
                 int32_t clicks, uint64_t modifiers) {
  const std::string& section = item.row->id;
  const nui::Rect& r = item.rect;
  if (section == "straighten") return true;
  if (sectionHasSwitch(section) && inRowRect(sectionSwitchRect(r), x, y)) {
    toggleSectionEnabled(ctx, section);
    return true;
  }
  if (inRowRect(sectionResetRect(r), x, y)) {
    resetSection(ctx, section);
    return true;
  }
  const bool open = !ctx.closedSections.count(section);
  // A closed tone curve has no header controls or grab zone to test, so its press goes straight to
  // the fold toggle.
  if (section == "toneCurve" && open) {
    if (toneCurveHeaderPress(ctx, item, x, y)) return true;
    const Placed* body = nullptr;
    for (const Placed& p : layout)
      if (p.row->kind == PanelRow::kToneCurve) {
        body = &p;
        break;
      }
    // Only the last 10 points above the body count: for a body at y 200 that is 190 up to, but not
    // including, 200.
    if (body && y >= body->rect.y - 10 && y < body->rect.y) {
      // The top points of the first graph can be grabbed from just above it.
      const nui::Rect g = curveGraphRect(ctx, body->rect, 0);
      const int32_t channel = curveGraphChannel(ctx, 0);
      // The list holds x, y pairs as fractions of the graph, with y growing upward. That is why
      // the loop subtracts from the bottom edge: in a graph at y 204 with height 156, a point with
      // y 1 lies at 204 and one with y 0 at 360.
      const std::vector<float> points = curvePoints(ctx, channel);
      bool near = false;
      for (size_t i = 0; i + 1 < points.size(); i += 2) {
        const float px = g.x + g.w * points[i], py = g.y + g.h - g.h * points[i + 1];
        if (std::hypot(px - x, py - y) <= 34) near = true;
      }
      // Once a point is near, the press is spent even if the edit gate refuses it. Otherwise a
      // missed grab would fold the section under the pointer.
      if (near) {
        if (canEdit(ctx) && curvePointerDown(ctx, g, channel, x, y, clicks, modifiers)) captureDevelop(ctx);
        return true;
      }
    }
  }
  if (hasNativeSection(section)) {
    toggleSection(ctx, section);
    return true;
  }
  ctx.showMessage(
      editorText(ctx, pm::editor::editorSectionTitle(section) + ": not in Plovermark's NanoVG editor yet"));
  return true;
}

// Sorts a press on a slider row into level button, reset, value area or drag, in that order. It
// returns true for all of them; editRow is set only for a press in the value area.
bool pressSlider(EdCtx& ctx, const Placed& item, float x, float y, int32_t clicks, uint64_t modifiers,
                 const PanelRow** editRow) {
  const PanelRow& row = *item.row;
  const int32_t slot = sliderSlot(ctx, row);
  if (slot < 0) return true;
  // Slot 1000 is the straighten angle, the one slider with a level button. The button is tested
  // ahead of the edit gate because it toggles a tool and sets no value here.
  if (slot == 1000 && inRowRect(levelButtonRect(item.rect), x, y)) {
    toggleLevelTool(ctx);
    return true;
  }
  if (!canEdit(ctx)) return true;
  // Double-click, Alt-click and the reset button all mean reset. This has to precede the
  // value-area test, since the reset button also lies right of the track.
  if (clicks >= 2 || (modifiers & pm::keys::kAltFlag) || inRowRect(sliderResetRect(item.rect), x, y)) {
    resetSlider(ctx, row);
    return true;
  }
  const nui::Rect track = sliderTrackRect(item.rect, &row);
  // In a row 300 wide at x 0 the track runs from 104 to 226, so a press at 240 lands on the value
  // and hands the row back through editRow without starting a drag.
  if (x >= track.x + track.w) {
    *editRow = &row;
    return true;
  }
  // The drag keeps the control id beside the slot so that developDrag and developPointerUp can
  // find the row again in a fresh layout. startValue stays fixed for the comparison at the
  // release, while liveValue and fineValue move.
  SliderDrag& drag = developRows(ctx).drag;
  drag.dragSlot = slot;
  drag.dragControlId = sliderControlId(ctx, row);
  drag.liveValue = drag.startValue = drag.fineValue = double(sliderValue(ctx, row));
  drag.lastX = x;
  drag.liveSent = false;
  captureDevelop(ctx);
  // A press on the track jumps to that position at once. A press on the label left of it only arms
  // the drag, and the value stays put until developDrag runs again.
  if (inRowRect(track, x, y)) developDrag(ctx, x, y);
  return true;
}

// Menu rows and crop rows go to their own handlers first; what remains is the profile button or a
// segmented control.
bool pressChoice(EdCtx& ctx, const Placed& item, float x, float y) {
  const PanelRow& row = *item.row;
  if (isMenuRow(row)) return clickMenuRow(ctx, item, x, y);
  if (isCropRow(row)) return cropRowMouseDown(ctx, item, x, y);
  if (row.id == "profile") {
    const nui::Rect b = menuButtonRect(item.rect);
    if (inRowRect(b, x, y) && canEdit(ctx) && ctx.host) ctx.host->editorProfileMenuAt({b.x, b.y + b.h + 2});
    return true;
  }
  const nui::Rect s = segmentedRect(item.rect);
  if (!inRowRect(s, x, y)) return true;
  // At least one segment is assumed, so an empty item list cannot lead to a division by zero
  // below.
  const int32_t n = std::max(int32_t(row.items.size()), 1);
  // With three items on a 280-wide control each segment is about 93.3 wide, so a press 200 points
  // in gives 2.14 and picks segment 2. The clamp covers rounding at the right edge.
  const int32_t segment = std::clamp(int32_t(std::trunc((x - s.x) / (s.w / float(n)))), 0, n - 1);
  if (row.id == "gradeView")
    setStoredChoice(ctx, "gradeView", segment);
  else if (row.id == "wb")
    setWhiteBalanceMode(ctx, segment);
  return true;
}

bool pressCurveBody(EdCtx& ctx, const Placed& item, float x, float y, int32_t clicks, uint64_t modifiers) {
  const int32_t graph = curveGraphAt(ctx, item.rect, x, y);
  if (graph < 0) return true;
  if (!canEdit(ctx)) return true;
  const int32_t channel = curveGraphChannel(ctx, graph);
  // Channel 6 is the b curve. While it is linked it follows the a curve, so a press explains that
  // instead of starting an edit.
  if (channel == 6 && labCurvesShown(ctx) && abLink(ctx)) {
    ctx.showMessage(editorText(ctx, "Tone Curve: a and b are linked — edit the a curve, or unlink them"));
    return true;
  }
  if (curvePointerDown(ctx, curveGraphRect(ctx, item.rect, graph), channel, x, y, clicks, modifiers))
    captureDevelop(ctx);
  return true;
}

bool pressWheel(EdCtx& ctx, const Placed& item, float x, float y, int32_t clicks) {
  if (item.row->id == "mixerWheel") return mixerRingPress(ctx, item, x, y);
  // The gate is checked first because wheelPointerDown relies on it having passed. The mixer ring
  // above gets its press without that check and decides itself whether the press is taken.
  if (canEdit(ctx) && wheelPointerDown(ctx, item, x, y, clicks)) captureDevelop(ctx);
  return true;
}

// Looks the slider up by control id in a newly built layout, so the rect is current even if rows
// moved since the press. Returns null, leaving rect untouched, when no slider row has that id.
const PanelRow* dragRow(EdCtx& ctx, const std::string& id, nui::Rect* rect) {
  for (const Placed& p : sectionLayout(ctx))
    if (p.row->kind == PanelRow::kSlider && sliderControlId(ctx, *p.row) == id) {
      if (rect) *rect = p.rect;
      return p.row;
    }
  return nullptr;
}

} // namespace

bool developPointerDown(EdCtx& ctx, float x, float y, int32_t clicks, uint64_t modifiers,
                        const PanelRow** editRow) {
  // A caller may pass null for editRow; pointing it at a local lets the code below write to it
  // without checking.
  const PanelRow* ignored = nullptr;
  if (!editRow) editRow = &ignored;
  *editRow = nullptr;
  // Parts of a row that lie outside the content area must not react, so this test comes before any
  // row is matched.
  if (!inRowRect(inspectorContentRect(ctx), x, y)) return false;
  const std::vector<Placed> layout = sectionLayout(ctx);
  const Placed* hit = nullptr;
  for (const Placed& p : layout)
    if (inRowRect(p.rect, x, y)) {
      hit = &p;
      break;
    }
  // False tells the caller the press met no row and was not used here.
  if (!hit) return false;
  switch (hit->row->kind) {
  case PanelRow::kHeader:
    return pressHeader(ctx, *hit, layout, x, y, clicks, modifiers);
  case PanelRow::kSlider:
    return pressSlider(ctx, *hit, x, y, clicks, modifiers, editRow);
  case PanelRow::kMenu:
    return pressChoice(ctx, *hit, x, y);
  case PanelRow::kToneCurve:
    return pressCurveBody(ctx, *hit, x, y, clicks, modifiers);
  case PanelRow::kWheel:
    return pressWheel(ctx, *hit, x, y, clicks);
  default:
    return true; // group labels take the press and do nothing
  }
}

// Continues whichever drag is running, curve first, then wheel, then slider. With none active it
// returns without effect, so it can be called for any move.
void developDrag(EdCtx& ctx, float x, float y) {
  if (curveDragActive(ctx)) {
    curveDrag(ctx, x, y);
    return;
  }
  if (wheelDragActive(ctx)) {
    wheelDrag(ctx, x, y);
    return;
  }
  SliderDrag& drag = developRows(ctx).drag;
  if (drag.dragSlot < 0) return;
  nui::Rect rect;
  const PanelRow* row = dragRow(ctx, drag.dragControlId, &rect);
  if (!row) return;
  const nui::Rect T = sliderTrackRect(rect, row);
  const double lo = row->min, hi = row->max;
  // The usable travel leaves 6 points free at each end of the track. The lower limit of 1 keeps
  // the divisions below from meeting zero.
  const double travel = std::max(double(T.w) - 12, 1.0);
  double v;
  if (pmg::modifierFlags() & pm::keys::kShiftFlag) {
    // Shift moves at a tenth of the speed, relative to the last x: over a range of 100 and a
    // travel of 110, 11 points change the value by 1 instead of 10. The sum builds up unrounded in
    // fineValue; adding to the rounded value would lose small steps.
    drag.fineValue = std::clamp(drag.fineValue + double(x - drag.lastX) * (hi - lo) / travel * 0.1, lo, hi);
    v = quantized(*row, drag.fineValue);
  } else {
    // Without Shift the position is absolute: with the track at 104 and 122 wide, x 165 gives (165
    // - 110) / 110 = 0.5, the middle of the range.
    const double t = std::clamp((double(x) - (double(T.x) + 6)) / travel, 0.0, 1.0);
    v = quantized(*row, lo + (hi - lo) * t);
    // Keeping fineValue in step lets Shift be pressed in mid-drag without a jump.
    drag.fineValue = v;
  }
  // This must come before the early return, or a move too small to change the value would be
  // counted again in the next Shift step.
  drag.lastX = x;
  if (std::fabs(v - drag.liveValue) < 1e-9) return;
  // Read before liveSent is set, so the host is told exactly once per drag that a live run begins.
  const bool first = !drag.liveSent;
  drag.liveValue = v;
  drag.liveSent = true;
  pm::editor::trace::noteMotion();
  if (drag.dragSlot == 1000)
    liveStraighten(ctx, v);
  else if (ctx.host)
    ctx.host->editorLiveSlot_value_first(drag.dragSlot, v, first);
}

void developPointerUp(EdCtx& ctx) {
  if (curveDragActive(ctx)) {
    curvePointerUp(ctx);
    return;
  }
  if (wheelDragActive(ctx)) {
    wheelPointerUp(ctx);
    return;
  }
  SliderDrag& drag = developRows(ctx).drag;
  if (drag.dragSlot < 0) return;
  // The row is looked up while the drag still holds its control id. If it is no longer in the
  // layout, the commit goes ahead with an empty undo name.
  const PanelRow* row = dragRow(ctx, drag.dragControlId, nullptr);
  const std::string undoName = row ? sliderTitle(ctx, *row) : std::string();
  // The drag is copied and cleared before the commit, so sliderValue no longer reports the live
  // value while the commit runs.
  const SliderDrag ended = drag;
  drag = SliderDrag();
  // A drag that ends back on its start value makes no commit; the live run is only closed.
  if (ended.liveSent && std::fabs(ended.liveValue - ended.startValue) > 1e-9) {
    commitSlots(ctx, {{ended.dragSlot, ended.liveValue}}, undoName);
  } else if (ended.liveSent && ctx.host) {
    ctx.host->editorLiveEnd();
  }
}

void commitSlots(EdCtx& ctx, const std::map<int64_t, double>& slots, const std::string& undoName) {
  if (slots.empty()) return;
  // Slot 1000 is committed through the crop tools, not as a host slot. A map that contains it
  // commits nothing else and ignores undoName, so it should be passed alone.
  if (const auto it = slots.find(1000); it != slots.end()) {
    commitStraighten(ctx, it->second);
    return;
  }
  if (ctx.host) ctx.host->editorSetSlots_undoName(slots, undoName);
}

void resetSection(EdCtx& ctx, const std::string& section) {
  std::vector<int32_t> slots;
  const std::string title = pm::editor::editorSectionTitle(section);
  // The order decides what the user sees: a section that cannot be reset shows a message, while
  // one already at its defaults does nothing and leaves no undo step.
  if (!sectionSlots(section, slots)) {
    ctx.showMessage(editorText(ctx, title + ": nothing to reset in Plovermark"));
    return;
  }
  if (sectionIsDefault(ctx, section)) return;
  if (!canEdit(ctx)) return;
  const std::string undoName = editorText(ctx, "Reset " + title);
  std::map<int64_t, double> map;
  for (int32_t slot : slots) map[slot] = double(pm::editor::editorSlotDefault(slot));
  // These five hold state beyond their sliders, such as curve points or the profile, so the host
  // resets them by section name. Their slot map may be empty, which commitSlots would ignore.
  if (section == "toneCurve" || section == "lens" || section == "basic" || section == "decoding" ||
      section == "color") {
    if (ctx.host) ctx.host->editorResetSection_slots_undoName(section, map, undoName);
    return;
  }
  commitSlots(ctx, map, undoName);
}

void resetSlider(EdCtx& ctx, const PanelRow& row) {
  const int32_t slot = sliderSlot(ctx, row);
  if (slot < 0 || !canEdit(ctx)) return;
  // row.value is the default. Skipping an unchanged slider avoids an undo step that does nothing.
  if (std::fabs(double(sliderValue(ctx, row)) - double(row.value)) <= 1e-9) return;
  commitSlots(ctx, {{slot, double(row.value)}}, resetTitle(ctx, row));
}

void setSliderValue(EdCtx& ctx, const PanelRow& row, double value) {
  // A value from outside that is not a number would reach the develop and the sidecar.
  if (!std::isfinite(value)) return;
  const int32_t slot = sliderSlot(ctx, row);
  if (slot < 0 || !canEdit(ctx)) return;
  // Rounding comes before the comparison, so 5.004 on a slider with 2 decimals counts as 5 and is
  // not committed when 5 is already set.
  const double v = quantized(row, value);
  if (std::fabs(v - double(sliderValue(ctx, row))) < 1e-9) return;
  commitSlots(ctx, {{slot, v}}, sliderTitle(ctx, row));
}

void setWhiteBalanceMode(EdCtx& ctx, int32_t mode) {
  if (!canEdit(ctx)) return;
  // Custom stores only a marker; the temperature of the photo is not touched by choosing it.
  if (mode == 2) {
    setStoredChoice(ctx, "wbCustom", 1);
    return;
  }
  // The marker has to go first, because whiteBalanceMode reports custom for as long as it exists.
  removeStoredChoice(ctx, "wbCustom");
  if (mode == 0) {
    if (ctx.host) ctx.host->editorAutoWhiteBalance();
  } else if (mode == 1) {
    const std::vector<double>& v = snapshotOf(ctx).slotValues;
    // As Shot means slots 1 and 2 are both 0. If they already are, or the snapshot has fewer than
    // three values, there is nothing to commit.
    if (v.size() < 3 || (std::fabs(v[1]) < 1e-6 && std::fabs(v[2]) < 1e-6)) return;
    commitSlots(ctx, {{1, 0.0}, {2, 0.0}}, editorText(ctx, "White Balance: As Shot"));
  }
}

void toggleSectionEnabled(EdCtx& ctx, const std::string& section) {
  const int64_t bit = pm::editor::editorSectionBypassBit(section);
  // Bit 0 means the section has no switch.
  if (bit == 0 || !canEdit(ctx)) return;
  const std::string title = pm::editor::editorSectionTitle(section);
  // Colour grading is switched through its own named switch, not the bypass bits, and gets the
  // opposite of what sectionEnabled reports.
  if (section == "colorGrading") {
    const bool on = sectionEnabled(ctx, section);
    if (ctx.host)
      ctx.host->editorSetSwitch_on_undoName("colorGradingEye", !on,
                                            editorText(ctx, (on ? "Disable " : "Enable ") + title));
    return;
  }
  const int64_t bits = ctx.bypassBits;
  if (!ctx.host) return;
  // A set bit means the section is off. Only this section's bit changes: from 0101, clearing 0100
  // leaves 0001, so the other sections keep their state.
  if (bits & bit)
    ctx.host->editorSetSectionsBypassed_undoName(bits & ~bit, editorText(ctx, "Enable " + title));
  else
    ctx.host->editorSetSectionsBypassed_undoName(bits | bit, editorText(ctx, "Disable " + title));
}

} // namespace pme
