// SPDX-License-Identifier: GPL-3.0-or-later
// The spot tool's re-reading, hit test, gestures, keys, press by id and commit (see the header).
#include "editor/panels/spot_tool.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/mask_subtools.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/spot_list_json.h"
#include "foundation/compat/ns_defaults.h"
#include "nui/pmg_runtime.h"

#include <algorithm>
#include <cmath>

namespace pme {

using pm::develop::JWSpot;

namespace {

// Turns pointer and key input into edits of the selected mask layer's spots. MaskUI holds a parsed
// copy of the layer's spot text; spotToolSync refreshes it, the gestures change it live, and
// spotToolCommit sends a whole list to the host, whose new text comes back through the next sync.
// Gesture 0 is none, 1 paints a new spot, 2 moves a spot and 3 moves its source. Press, drag and
// release must come in that order, as each relies on the state left by the one before.
constexpr float kReachPixels = 8;      // a spot smaller than this on screen is still easy to hit
constexpr double kPaintSpacing = 0.25; // painted points a quarter of the spot's size apart
constexpr uint32_t kBackspace = 0x7f, kDelete = 0xf728;

// Null also when the selected layer holds no spots, which is what makes the tool inactive.
const PMEditorMaskRow* spotRow(EdCtx& ctx) {
  const PMEditorMaskRow* row = selectedMaskRow(ctx);
  return row && row->hasSpots ? row : nullptr;
}

bool validSpot(const MaskUI& ui, int32_t index) {
  return index >= 0 && size_t(index) < ui.spots.size();
}

// Whether the screen point lies within reach of one of the path's points (shifted by the offset).
bool touchesPath(const ViewerMapping& m, const JWSpot& spot, double offX, double offY, float x, float y) {
  // A spot of size 0.01 at scale 400 is 4 pixels on screen, so the 8 pixels apply. Only the points
  // are tested, not the lines between them; painted points lie close enough for their circles to
  // overlap.
  const float reach = std::max(float(spot.size) * m.s, kReachPixels);
  for (size_t i = 0; i + 1 < spot.points.size(); i += 2) {
    const auto [px, py] = m.toScreen(float(spot.points[i] + offX), float(spot.points[i + 1] + offY));
    if (std::hypot(x - px, y - py) <= reach) return true;
  }
  return false;
}

// The viewer tools' shared preconditions for a press on the photo.
bool canPress(EdCtx& ctx, float x, float y, const ViewerMapping& m) {
  return spotToolActive(ctx) && !ctx.spaceHeld && pointInViewer(ctx, x, y) && masksEditable(ctx) && m.usable();
}

} // namespace

bool spotToolActive(EdCtx& ctx) {
  return spotRow(ctx) && !panels(ctx).cropPageOpen && !ctx.cropMode;
}

float defaultSpotSize() {
  // The preference from 1 to 100 goes through the brush's own curve, and the result is held
  // between 0.001 and 0.25.
  return std::clamp(brushRadius(numberPreference("JWRawMaskBrushSize", 25, 1, 100)), 0.001f, 0.25f);
}

void spotToolSync(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  const bool active = spotToolActive(ctx);
  const std::string text = active ? spotRow(ctx)->spots : std::string();
  // Stands before the gesture check, so that leaving the tool ends the visualisation even in the
  // middle of a drag.
  if (!active && ui.spotVizOn) setSpotVisualization(ctx, false);
  // A running drag writes into the list; reading it anew now would throw the movement away and
  // could shift the indices.
  if (ui.spotGesture != 0) return;
  if (text == ui.spotsText) return;
  // The selection is only an index, so it is dropped when the list starts from nothing or ends.
  if (!active || ui.spotsText.empty() || text.empty()) ui.selectedSpot = -1;
  ui.spotsText = text;
  pm::editor::readSpotList(ui.spotsText, ui.spots);
  // With three spots and the last selected, a list shortened to two selects index 1; an empty list
  // gives -1.
  if (ui.selectedSpot >= int32_t(ui.spots.size())) ui.selectedSpot = int32_t(ui.spots.size()) - 1;
}

void spotToolCommit(EdCtx& ctx, const std::vector<JWSpot>& spots, const std::string& undoName) {
  const PMEditorMaskRow* row = spotRow(ctx);
  // The layer is looked up afresh, and without one the edit is dropped. The list in MaskUI is left
  // as it is.
  if (!row || !ctx.host) return;
  ctx.host->editorMaskSetSpots_layer_undoName(pm::editor::writeSpotList(spots), row->id,
                                              editorText(ctx, undoName));
}

SpotHit spotAt(EdCtx& ctx, const ViewerMapping& m, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  if (!m.usable()) return {};
  // The selected spot is tried first, its source before the spot itself, so it can still be
  // grabbed where others overlap it.
  if (validSpot(ui, ui.selectedSpot)) {
    const JWSpot& s = ui.spots[size_t(ui.selectedSpot)];
    if (s.hasSource && touchesPath(m, s, s.sourceX, s.sourceY, x, y)) return {ui.selectedSpot, true};
    if (touchesPath(m, s, 0, 0, x, y)) return {ui.selectedSpot, false};
  }
  // From last to first, since later spots are drawn on top.
  for (int32_t i = int32_t(ui.spots.size()) - 1; i >= 0; --i)
    if (touchesPath(m, ui.spots[size_t(i)], 0, 0, x, y)) return {i, false};
  return {};
}

bool spotToolMouseDown(EdCtx& ctx, float x, float y) {
  // The list must be current before the hit test, because the index found is kept for the whole
  // gesture.
  spotToolSync(ctx);
  const ViewerMapping m = viewerMapping(ctx);
  if (!canPress(ctx, x, y, m)) return false;
  MaskUI& ui = maskUI(ctx);
  const SpotHit hit = spotAt(ctx, m, x, y);
  ui.spotDownX = x;
  ui.spotDownY = y;
  ui.spotMoved = false;
  if (hit.index >= 0) {
    ui.selectedSpot = hit.index;
    ui.spotGesture = hit.source ? 3 : 2;
    ui.spotGestureIndex = hit.index;
    // The start copy stays untouched during the drag; each move is worked out from it.
    ui.liveSpot = ui.spotDragStart = ui.spots[size_t(hit.index)];
  } else {
    JWSpot spot;
    spot.mode = int32_t(std::clamp<int64_t>(ns::defaults::integerForKey("VXNanoMockSpotMode"), 0, 2));
    const auto [u, v] = m.toImage(x, y);
    spot.points = {double(u), double(v)};
    spot.size = defaultSpotSize();
    spot.feather = numberPreference("JWRawMaskBrushFeather", 50, 0, 100);
    spot.opacity = numberPreference("VXNanoMockSpotOpacity", 100, 1, 100);
    ui.liveSpot = spot;
    ui.selectedSpot = -1;
    ui.spotGesture = 1;
    ui.spotGestureIndex = -1;
    // A new spot counts as moved at once, so a plain click commits a spot with one point. The
    // other gestures need a real drag first.
    ui.spotMoved = true;
  }
  ctx.pressedId = "spottool";
  return true;
}

void spotToolMouseDragged(EdCtx& ctx, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  if (ui.spotGesture == 0) return;
  const ViewerMapping m = viewerMapping(ctx);
  if (!m.usable()) return;
  if (ui.spotGesture == 1) {
    std::vector<double>& p = ui.liveSpot.points;
    if (p.size() < 2) return;
    const auto [u, v] = m.toImage(x, y);
    // The steps are scaled by ax and ay so that their length can be compared with the spot's size.
    // Size 0.08 adds a point after each 0.02 of travel. The distance runs from the last stored
    // point, so slow movements add up.
    const double du = (double(u) - p[p.size() - 2]) * m.ax, dv = (double(v) - p[p.size() - 1]) * m.ay;
    if (std::hypot(du, dv) >= kPaintSpacing * ui.liveSpot.size) p.insert(p.end(), {double(u), double(v)});
    return;
  }
  if (!ui.spotMoved) {
    // Small jitter during a click does not move the spot. Once past the threshold the gesture
    // stays a move, even if the pointer returns.
    if (std::hypot(x - ui.spotDownX, y - ui.spotDownY) < kDragPixels) return;
    ui.spotMoved = true;
  }
  // Measured from the press and not from the last event, so rounding does not build up over a long
  // drag.
  const double du = double(x - ui.spotDownX) / m.sx, dv = double(y - ui.spotDownY) / m.sy;
  ui.liveSpot = ui.spotDragStart;
  if (ui.spotGesture == 3) {
    ui.liveSpot.sourceX += du;
    ui.liveSpot.sourceY += dv;
  } else {
    // All points shift by the same amount, which keeps the path's shape; the source is an offset
    // and so travels along.
    for (size_t i = 0; i + 1 < ui.liveSpot.points.size(); i += 2) {
      ui.liveSpot.points[i] += du;
      ui.liveSpot.points[i + 1] += dv;
    }
  }
  // Written into the shown list, so the next frame draws the spot in its new place before anything
  // is committed.
  if (validSpot(ui, ui.spotGestureIndex)) ui.spots[size_t(ui.spotGestureIndex)] = ui.liveSpot;
}

void spotToolMouseUp(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  const int32_t gesture = ui.spotGesture;
  // Cleared before the commit, as spotToolSync does not read a new list while a gesture runs.
  ui.spotGesture = 0;
  // A click that did not move anything has only selected a spot, and leaves no undo step.
  if (gesture == 0 || !ui.spotMoved) return;
  ui.spotMoved = false;
  std::vector<JWSpot> list = ui.spots;
  const char* undoName = "Move Spot";
  if (gesture == 1) {
    list.push_back(ui.liveSpot);
    // This index is one past the end of the list in MaskUI until the host's new text is read;
    // validSpot answers false until then.
    ui.selectedSpot = int32_t(list.size()) - 1;
    undoName = "Add Spot";
  } else if (gesture == 3) {
    undoName = "Move Spot Source";
  }
  spotToolCommit(ctx, list, undoName);
}

bool spotToolRightMouseDown(EdCtx& ctx, float x, float y) {
  const ViewerMapping m = viewerMapping(ctx);
  MaskUI& ui = maskUI(ctx);
  if (!spotToolActive(ctx) || ui.spotGesture != 0 || !pointInViewer(ctx, x, y) || !masksEditable(ctx) ||
      !m.usable())
    return false;
  const SpotHit hit = spotAt(ctx, m, x, y);
  ui.selectedSpot = hit.index;
  // drawBrushCircle keeps the circle here while the panel is open with no spot selected.
  ui.panelAnchor[0] = x;
  ui.panelAnchor[1] = y;
  // Without a hit, the panel gets a square around the pointer as large as a new spot. A hit uses
  // the spot's first point and size: radius 20 makes a square of 40, and the half side is never
  // under 4 pixels.
  float cx = x, cy = y, half = std::max(defaultSpotSize() * m.s, 4.0f);
  if (hit.index >= 0) {
    const JWSpot& s = ui.spots[size_t(hit.index)];
    if (s.points.size() >= 2) std::tie(cx, cy) = m.toScreen(float(s.points[0]), float(s.points[1]));
    half = std::max(float(s.size) * m.s, 4.0f);
  }
  if (ctx.host)
    ctx.host->editorSpotPanel_spot_rect(spotRow(ctx)->id, hit.index,
                                        {cx - half, cy - half, 2 * half, 2 * half});
  return true;
}

bool spotToolKeyDown(EdCtx& ctx, const std::string& text, uint64_t modifiers) {
  const uint32_t key = singleCodePoint(text);
  if (key == 0) return false;
  spotToolSync(ctx);
  if (!spotToolActive(ctx)) return false;
  MaskUI& ui = maskUI(ctx);
  if ((key == 'A' || key == 'a') && !(modifiers & pmg::kFlagAlt)) {
    setSpotVisualization(ctx, !ui.spotVizOn);
    return true;
  }
  if (key == '[' || key == ']') {
    const double size = numberPreference("JWRawMaskBrushSize", 25, 1, 100);
    // A step is 15 percent, but at least 1: size 25 goes to 21 or 29, and size 3 to 2 or 4.
    // Without the minimum, small sizes would round to a step of 0 and stay stuck.
    const double step = std::max(std::round(size * 0.15), 1.0);
    ns::defaults::setDoubleForKey(std::clamp(key == '[' ? size - step : size + step, 1.0, 100.0),
                                  "JWRawMaskBrushSize");
    return true;
  }
  // With no valid selection or no editable photo the key is answered as not handled, leaving it to
  // the caller.
  if ((key == kBackspace || key == kDelete) && snapshotOf(ctx).hasPhoto && snapshotOf(ctx).editable &&
      validSpot(ui, ui.selectedSpot)) {
    std::vector<JWSpot> list = ui.spots;
    list.erase(list.begin() + ui.selectedSpot);
    spotToolCommit(ctx, list, "Delete Spot");
    ui.selectedSpot = -1;
    return true;
  }
  return false;
}

bool pressSpotById(EdCtx& ctx, const std::string& id) {
  if (id.size() <= 4 || id.compare(0, 5, "spot#") != 0) return false;
  // An id with a dot, such as that of a spot's source, is answered as handled but changes nothing.
  if (id.find('.') != std::string::npos) return true;
  spotToolSync(ctx);
  MaskUI& ui = maskUI(ctx);
  if (spotToolActive(ctx) && ui.spotGesture == 0) {
    const int64_t n = leadingNumber(std::string_view(id).substr(5));
    // The number is the index from 0, so spot#2 selects the third spot. One out of range leaves
    // the selection alone, yet the press still counts as handled.
    if (n >= 0 && n < int64_t(ui.spots.size())) ui.selectedSpot = int32_t(n);
  }
  return true;
}

} // namespace pme
