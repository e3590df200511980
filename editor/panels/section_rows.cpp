// SPDX-License-Identifier: GPL-3.0-or-later
// The develop rows' geometry, values and labels (see section_rows.h).
#include "editor/panels/section_rows.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>

namespace pme {

// Creates the rows' shared state on first use and keeps it in the panel state. The slider drag,
// the name cache, the deferred nodes and the split setting all live in this one object.
DevelopRowsState& developRows(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (!state.developRows) state.developRows = std::make_shared<DevelopRowsState>();
  return *state.developRows;
}

nui::Rect menuButtonRect(const nui::Rect& r) {
  // Leaves 74 points on the left and 10 on the right: a row 300 wide has its button from 74 to
  // 290.
  return {r.x + 74, r.y + 4, r.w - 84, 22};
}
nui::Rect sectionSwitchRect(const nui::Rect& r) {
  return {r.x + 6, r.y + 9, 22, 20};
}
nui::Rect sectionResetRect(const nui::Rect& r) {
  return {r.x + r.w - 24, r.y + 9, 20, 20};
}
nui::Rect segmentedRect(const nui::Rect& r) {
  return {r.x + 10, r.y + 4, r.w - 20, 22};
}
nui::Rect sliderResetRect(const nui::Rect& r) {
  // Uses the same column as the section reset button, but the full height of the row.
  return {r.x + r.w - 24, r.y, 20, r.h};
}
nui::Rect sliderTrackRect(const nui::Rect& r, const PanelRow* row) {
  // The angle row has its level button at 50 to 114, so its track starts at 122; at the usual 104
  // the two would overlap. A null row gets the usual start.
  const float left = row && row->id == "angle" ? 122.0f : 104.0f;
  // The 74 points on the right hold the value and the reset button. A row 300 wide gets a track of
  // 300 - 104 - 74 = 122, and a very narrow one still gets 20.
  return {r.x + left, r.y, std::max(r.w - left - 74, 20.0f), r.h};
}
nui::Rect levelButtonRect(const nui::Rect& r) {
  return {r.x + 50, r.y + r.h / 2 - 9, 64, 18};
}

bool photoReady(const EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  // All three must hold: a photo is present, it may be edited and it is in order.
  return s.hasPhoto && s.editable && s.photoOk;
}

// The height of a row by its kind. Curve, wheel and crop rows ask the code that draws them, so the
// space reserved follows what they need.
float rowHeight(EdCtx& ctx, const PanelRow& row) {
  switch (row.kind) {
  case PanelRow::kHeader:
    return 32;
  case PanelRow::kLabel:
    return 20;
  case PanelRow::kMenu:
    return isCropRow(row) ? cropRowHeight(row) : 30;
  case PanelRow::kToneCurve:
    return curveBodyHeight(ctx);
  case PanelRow::kWheel:
    return row.id == "mixerWheel" ? mixerRingHeight() : wheelBodyHeight(ctx);
  default:
    return 24;
  }
}

std::string sliderControlId(EdCtx& ctx, const PanelRow& row) {
  // The id depends on the grade view, so one row can stand for different controls as the view
  // changes.
  return row.key(storedChoice(ctx, "gradeView"));
}

// Returns -1 for a row that has no value to edit now. 1000 is the straighten angle and is given
// out only while the crop page is open; other rows find their slot from the mixer band and the
// grade view.
int32_t sliderSlot(EdCtx& ctx, const PanelRow& row) {
  if (row.kind != PanelRow::kSlider) return -1;
  if (row.id == "angle") return panels(ctx).cropPageOpen ? 1000 : -1;
  if (!hasNativeSection(row.section)) return -1;
  return row.slotFor(mixerBand(ctx), storedChoice(ctx, "gradeView"));
}

// Looks for the value in order of freshness: straighten angle, running slider drag, running wheel
// drag, snapshot, and last the row's default.
float sliderValue(EdCtx& ctx, const PanelRow& row) {
  const int32_t slot = sliderSlot(ctx, row);
  if (slot == 1000) return float(straightenAngle(ctx));
  const SliderDrag& drag = developRows(ctx).drag;
  // Both slot and control id must match, so the live value appears only on the control being
  // dragged.
  if (slot >= 0 && slot == drag.dragSlot && drag.dragControlId == sliderControlId(ctx, row))
    return float(drag.liveValue);
  float wheel = 0;
  if (slot >= 0 && wheelDragValue(ctx, slot, wheel)) return wheel;
  const std::vector<double>& values = snapshotOf(ctx).slotValues;
  // A slot beyond the snapshot's values, as when there are none, falls through to the default.
  if (slot >= 0 && size_t(slot) < values.size()) return float(values[size_t(slot)]);
  return row.value;
}

std::string sliderGroupPrefix(EdCtx& ctx, const PanelRow& row) {
  if (row.id == "mixHue" || row.id == "mixSat" || row.id == "mixLum") return mixerBandName(mixerBand(ctx));
  if (row.id == "grade") {
    static const char* const kWheels[] = {"Shadows", "Midtones", "Highlights", "Global"};
    // Views 1 to 4 map to the four names, so view 3 gives index 2, Highlights. The clamp keeps
    // view 0 inside the table.
    return kWheels[std::clamp(gradeView(ctx) - 1, 0, 3)];
  }
  // This row's own title is the group, and sliderTitle adds "Luminance" after it.
  if (row.id == "gradeLum") return row.title;
  return {};
}

std::string sliderTitle(EdCtx& ctx, const PanelRow& row) {
  const std::string prefix = sliderGroupPrefix(ctx, row);
  if (!prefix.empty())
    return editorText(ctx, prefix) + " · " + editorText(ctx, row.id == "gradeLum" ? "Luminance" : row.title);
  const int32_t slot = sliderSlot(ctx, row);
  // Calibration titles come from the slot, not from the row.
  if (row.section == "calibration" && slot >= 0) return editorText(ctx, pm::editor::editorSlotTitle(slot));
  return editorText(ctx, row.title);
}

// Follows the same three cases as sliderTitle, so the undo name and the reset button name the
// control as the panel does.
std::string resetTitle(EdCtx& ctx, const PanelRow& row) {
  const int32_t slot = sliderSlot(ctx, row);
  if (row.section == "calibration" && slot >= 0)
    return editorText(ctx, "Reset " + pm::editor::editorSlotTitle(slot));
  if (!sliderGroupPrefix(ctx, row).empty()) return editorText(ctx, "Reset") + " " + sliderTitle(ctx, row);
  return editorText(ctx, "Reset " + row.title);
}

bool sectionHasSwitch(const std::string& section) {
  return pm::editor::editorSectionBypassBit(section) != 0;
}

bool sectionEnabled(EdCtx& ctx, const std::string& section) {
  // Colour grading can be off in two ways: through its own switch, tested here, or through its
  // bypass bit below.
  if (section == "colorGrading" && !snapshotOf(ctx).wheelsOn) return false;
  const int64_t bit = pm::editor::editorSectionBypassBit(section);
  return bit == 0 || (ctx.bypassBits & bit) == 0;
}

// Fills in the section's slots and tells whether it can be reset. Five sections can be reset even
// with an empty list; any other needs at least one slot and nothing but sliders.
bool sectionSlots(const std::string& section, std::vector<int32_t>& slots) {
  slots.clear();
  const bool onlySliders = pm::editor::editorSectionSlots(section, editorPanelOptions(), slots);
  if (section == "toneCurve" || section == "lens" || section == "basic" || section == "decoding" ||
      section == "color")
    return true;
  return !slots.empty() && onlySliders;
}

// Sections whose state is not held in sliders answer from curve points or snapshot flags; the rest
// compare each slot with its default.
bool sectionIsDefault(EdCtx& ctx, const std::string& section) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (section == "toneCurve") return curvesAreIdentity(ctx);
  if (section == "lens") return s.lensUntouched;
  if (section == "decoding") return s.sourceIsDefault && s.colorSpaceIsDefault;
  if (section == "color") return s.workingSpaceIsDefault;
  std::vector<int32_t> slots;
  // A section that cannot be reset counts as default, which keeps its reset node disabled.
  if (!sectionSlots(section, slots)) return true;
  if (section == "basic" && !s.profileIsDefault) return false;
  for (int32_t slot : slots) {
    // Slots without a value in the snapshot are skipped, so an empty snapshot reads as default.
    if (slot < 0 || size_t(slot) >= s.slotValues.size()) continue;
    if (std::fabs(s.slotValues[size_t(slot)] - double(pm::editor::editorSlotDefault(slot))) > 0.0001)
      return false;
  }
  return true;
}

int32_t storedChoice(EdCtx& ctx, const std::string& name) {
  const auto& map = panels(ctx).uiState;
  const auto it = map.find(name);
  // A missing entry reads as 0. Where presence itself matters, as with "wbCustom", the map is
  // asked directly.
  return it == map.end() ? 0 : it->second;
}

void setStoredChoice(EdCtx& ctx, const std::string& name, int32_t value) {
  panels(ctx).uiState[name] = value;
}

void removeStoredChoice(EdCtx& ctx, const std::string& name) {
  panels(ctx).uiState.erase(name);
}

int32_t gradeView(EdCtx& ctx) {
  return std::clamp(storedChoice(ctx, "gradeView"), 0, 4);
}

// Returns 0 for auto, 1 for as shot, 2 for custom. The marker wins over the values; after it,
// values that equal the automatic pair count as auto even if that pair is 0, 0.
int32_t whiteBalanceMode(EdCtx& ctx) {
  if (panels(ctx).uiState.count("wbCustom")) return 2;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const double t = s.slotValues.size() >= 3 ? s.slotValues[1] : 0;
  const double n = s.slotValues.size() >= 3 ? s.slotValues[2] : 0;
  const std::vector<double>& pair = s.autoWhiteBalance;
  if (pair.size() == 2 && std::fabs(t - pair[0]) < 0.0001 && std::fabs(n - pair[1]) < 0.0001) return 0;
  if (std::fabs(t) < 0.000001 && std::fabs(n) < 0.000001) return 1;
  return 2;
}

std::vector<float> curvePoints(EdCtx& ctx, int32_t channel) {
  std::vector<float> working;
  int32_t k = -1, p = -1;
  bool pulledOut = false;
  // While a point is being dragged on this channel, its working points replace the stored ones, so
  // all readers see the curve as it is now.
  if (curveWorkingPoints(ctx, channel, working, k, p, pulledOut) && !working.empty()) {
    if (!pulledOut) return working;
    // The pulled-out point (and its mirror partner) leave the curve while they are out.
    const int32_t count = int32_t(working.size() / 2);
    // Points are marked first and copied afterwards, so both indexes stay valid. The ends are
    // never dropped: with 5 points, point 3 dragged and partner 1, points 0, 2 and 4 remain.
    std::vector<bool> drop(size_t(count), false);
    if (p > 0 && k < p && p < count - 1) drop[size_t(p)] = true;
    if (k > 0 && k < count - 1) drop[size_t(k)] = true;
    if (p > 0 && p < k && p < count - 1) drop[size_t(p)] = true;
    std::vector<float> out;
    for (int32_t i = 0; i < count; ++i)
      if (!drop[size_t(i)]) {
        out.push_back(working[size_t(2 * i)]);
        out.push_back(working[size_t(2 * i + 1)]);
      }
    return out;
  }
  const std::vector<float>& stored = ctx.curvePoints[size_t(std::clamp(channel, 0, 6))];
  // Fewer than two points make no curve, so the straight line from 0, 0 to 1, 1 is used.
  if (stored.size() < 4) return {0, 0, 1, 1};
  // A leftover value without its pair is cut off: 7 numbers give 6, or three points.
  return std::vector<float>(stored.begin(), stored.begin() + long(stored.size() / 2 * 2));
}

bool pointsAreIdentity(const std::vector<float>& points) {
  // A curve is linear when every point has x equal to y, however many points it has. An empty list
  // passes too.
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    if (std::fabs(points[i] - points[i + 1]) > 0.0001f) return false;
  return true;
}

bool curvesAreIdentity(EdCtx& ctx) {
  // All seven channels are checked, including those not shown, so one changed hidden curve is
  // enough to enable the reset.
  for (int32_t c = 0; c < 7; ++c)
    if (!pointsAreIdentity(curvePoints(ctx, c))) return false;
  return true;
}

bool curveSplit(EdCtx& ctx) {
  DevelopRowsState& rows = developRows(ctx);
  // A negative cache means not read yet; the setting is fetched once and then served from memory.
  if (rows.curveSplitCache < 0)
    rows.curveSplitCache = ns::defaults::boolForKey("NanoEditorCurveSplit") ? 1 : 0;
  return rows.curveSplitCache == 1;
}

void setCurveSplit(EdCtx& ctx, bool split) {
  // The cache is updated along with the stored setting, or curveSplit would keep returning the old
  // value.
  developRows(ctx).curveSplitCache = split ? 1 : 0;
  ns::defaults::setBoolForKey(split, "NanoEditorCurveSplit");
}

} // namespace pme
