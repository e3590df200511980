// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in bodies of the special develop rows (see section_handover.h) until their own code
// replaces them: they draw nothing, take no pointer and add no node. Each body leaves this file
// when its owner's file defines it.
#include "editor/panels/section_handover.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"

#include <algorithm>

namespace pme {

// The body is one 168-point band per graph, the same spacing curveGraphRect uses to place graphs,
// so the two numbers must change together.
float curveBodyHeight(EdCtx& ctx) {
  return 168.0f * float(curveGraphCount(ctx));
}
int32_t curveGraphCount(EdCtx&) {
  return 1;
}
int32_t curveGraphChannel(EdCtx&, int32_t) {
  return 0;
}
nui::Rect curveGraphRect(EdCtx&, const nui::Rect& body, int32_t graph) {
  // The graph sits 4 points below the top of its band and 10 in from each side. Its height is 156
  // or its own width, whichever is smaller: a 300-wide body gives 280 x 156, a 120-wide one gives
  // 100 x 100.
  return {body.x + 10, body.y + 168.0f * float(graph) + 4, body.w - 20, std::min(156.0f, body.w - 20)};
}
int32_t curveGraphAt(EdCtx&, const nui::Rect&, float, float) {
  // With -1 for every point, pressCurveBody takes the press and goes no further.
  return -1;
}
void drawCurveBody(EdCtx&, const nui::Rect&) {}
bool curvePointerDown(EdCtx&, const nui::Rect&, int32_t, float, float, int32_t, uint64_t) {
  return false;
}
bool curveDragActive(EdCtx&) {
  return false;
}
void curveDrag(EdCtx&, float, float) {}
void curvePointerUp(EdCtx&) {}
bool curveWorkingPoints(EdCtx&, int32_t, std::vector<float>&, int32_t&, int32_t&, bool&) {
  // The output arguments stay untouched on false, and curvePoints then falls back to the stored
  // points.
  return false;
}
bool labCurvesShown(EdCtx& ctx) {
  return panels(ctx).labCurvesShown;
}
bool abLink(EdCtx& ctx) {
  // Without a snapshot the curves count as unlinked.
  return ctx.snapshot && ctx.snapshot->abLink;
}
void drawToneCurveHeader(EdCtx&, const Placed&) {}
bool toneCurveHeaderPress(EdCtx&, const Placed&, float, float) {
  return false;
}
float toneCurveHeaderRightEnd(EdCtx&, const Placed& header) {
  return header.rect.x;
}

float wheelBodyHeight(EdCtx& ctx) {
  return gradeView(ctx) == 0 ? 120.0f : 182.0f;
}
void drawGradeWheels(EdCtx&, const Placed&) {}
void addWheelNodes(EdCtx&, const Placed&, const nui::Rect&) {}
bool wheelPointerDown(EdCtx&, const Placed&, float, float, int32_t) {
  return false;
}
bool wheelDragActive(EdCtx&) {
  return false;
}
void wheelDrag(EdCtx&, float, float) {}
void wheelPointerUp(EdCtx&) {}
bool wheelDragValue(EdCtx&, int32_t, float&) {
  return false;
}
void setWheelValue(EdCtx& ctx, int32_t wheel, int32_t component, double value) {
  const SectionEntryPoints& sections = panels(ctx).sections;
  // The call goes out only when the entry point is set; otherwise the value is dropped silently.
  if (sections.setWheelValue) sections.setWheelValue(wheel, component, value);
}

float mixerRingHeight() {
  return 140.0f;
}
int32_t mixerBand(EdCtx& ctx) {
  // An absent choice reads as 0, so the first band (Red) is the default; a stored 9 would become
  // 7.
  return std::clamp(storedChoice(ctx, "mixerColor"), 0, 7);
}
std::string mixerBandName(int32_t band) {
  static const char* const kNames[] = {"Red",  "Orange", "Yellow", "Green",
                                       "Aqua", "Blue",   "Purple", "Magenta"};
  // The clamp keeps the index inside the eight names for any band passed in.
  return kNames[std::clamp(band, 0, 7)];
}
void drawMixerRing(EdCtx&, const Placed&) {}
void addMixerBandNodes(EdCtx&, const Placed&, const nui::Rect&) {}
bool mixerRingPress(EdCtx&, const Placed&, float, float) {
  return true; // a press on the ring is taken even where it selects nothing
}

bool isCropRow(const PanelRow& row) {
  return row.id == "cropPresets" || row.id == "cropAspect" || row.id == "cropActions";
}
float cropRowHeight(const PanelRow& row) {
  return row.id == "cropPresets" ? 214.0f : 30.0f;
}
void drawCropRow(EdCtx&, const Placed&) {}
void addCropRowNodes(EdCtx&, const Placed&, const nui::Rect&) {}
bool cropRowMouseDown(EdCtx&, const Placed&, float, float) {
  return true;
}
std::string cropRowHoverKey(EdCtx&, const Placed&, float, float) {
  return {};
}
bool pressCropControl(EdCtx& ctx, const std::string& key) {
  const SectionEntryPoints& sections = panels(ctx).sections;
  // False covers both an entry point that is not set and a key that it rejects.
  return sections.pressCropPageKey && sections.pressCropPageKey(key);
}

} // namespace pme
