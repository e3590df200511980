// SPDX-License-Identifier: GPL-3.0-or-later
// The develop rows' readers the curve, wheel, ring and crop rows use (see the header).
#include "editor/panels/section_rows_bridge.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/tone_curves.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>

namespace pme {

// Reads the develop state from the snapshot, the context's bypass bits and curve points, the
// panel's uiState map and the user defaults, keeping no copy here. The named choices share that
// one map, so gradeView sees what setStoredChoice last wrote. A photo is ready only when all three
// snapshot flags hold.
bool photoReady(const EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  return s.hasPhoto && s.editable && s.photoOk;
}

bool sectionEnabled(EdCtx& ctx, const std::string& section) {
  if (section == "colorGrading" && !snapshotOf(ctx).wheelsOn) return false;
  // A set bit means bypassed; a section without a bit of its own cannot be switched off here.
  const int64_t bit = pm::editor::editorSectionBypassBit(section);
  return bit == 0 || (ctx.bypassBits & bit) == 0;
}

int32_t storedChoice(EdCtx& ctx, const std::string& name) {
  const auto& map = panels(ctx).uiState;
  const auto it = map.find(name);
  return it == map.end() ? 0 : it->second;
}

void setStoredChoice(EdCtx& ctx, const std::string& name, int32_t value) {
  panels(ctx).uiState[name] = value;
}

int32_t gradeView(EdCtx& ctx) {
  return std::clamp(storedChoice(ctx, "gradeView"), 0, 4);
}

std::vector<float> curvePoints(EdCtx& ctx, int32_t channel) {
  std::vector<float> working;
  int32_t k = -1, p = -1;
  bool pulledOut = false;
  // Points still being worked on win over the stored ones, so that the reader follows a running
  // edit.
  if (curveWorkingPoints(ctx, channel, working, k, p, pulledOut) && !working.empty())
    return pulledOut ? withoutPulledOut(working, k, p) : working;
  const std::vector<float>& stored = ctx.curvePoints[size_t(std::clamp(channel, 0, 6))];
  // Fewer than two points make no curve, so the straight diagonal stands in.
  if (stored.size() < 4) return {0, 0, 1, 1};
  return stored;
}

bool pointsAreIdentity(const std::vector<float>& points) {
  // Compares x with y in each pair: 0,0, 0.5,0.5, 1,1 is an identity, and so is an empty list.
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    if (std::fabs(points[i] - points[i + 1]) > 0.0001f) return false;
  return true;
}

bool curveSplit(EdCtx&) {
  return ns::defaults::boolForKey("NanoEditorCurveSplit");
}

void setCurveSplit(EdCtx&, bool split) {
  ns::defaults::setBoolForKey(split, "NanoEditorCurveSplit");
}

nui::Rect sectionResetRect(const nui::Rect& r) {
  return {r.x + r.w - 24, r.y + 9, 20, 20};
}

} // namespace pme
