// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the spots over the viewer, their control nodes and the brush circle, and the spot
// visualisation's requests, hand-over and picture (see editor/panels/spot_tool.h).
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/spot_tool.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>

namespace pme {

using pm::develop::JWSpot;

namespace {

// Draws the spot list held in MaskUI over the photo and gives each spot with a point a control
// node. drawSpots runs the frame: it syncs the list, moves the visualisation on, then draws
// picture, spots and brush circle from one viewer mapping. The visualisation is a small state
// machine: a generation number says which picture is wanted, a pending key which one is awaited,
// and a shown number which one has been settled. Drawing needs a NanoVG context, while the nodes
// and the requests are made without one too.
constexpr double kRequestSpacing = 0.06; // seconds between two visualisation requests
// In screen pixels, so that a tiny spot in a zoomed-out photo still has a node 16 pixels wide.
constexpr float kNodeReach = 8;          // the control node's half side at least

NVGcolor white(int alpha) {
  return nvgRGBA(255, 255, 255, uint8_t(alpha));
}

// A spot path: every point a circle of the spot's radius, shifted by the offset, stroked in black
// one pixel wider under the colour so that it reads on light and dark photos alike.
void strokePath(EdCtx& ctx, const ViewerMapping& m, const std::vector<double>& points, double size,
                double offX, double offY, NVGcolor colour, float width) {
  if (!ctx.vg || points.size() < 2) return;
  // The radius scales with the zoom but stays at 2 pixels or more, so a small spot does not
  // vanish.
  const float r = std::max(float(size) * m.s, 2.0f);
  nvgBeginPath(ctx.vg);
  // Points lie flat as x, y, x, y; the bound skips a last x without its y.
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const auto [x, y] = m.toScreen(float(points[i] + offX), float(points[i + 1] + offY));
    nvgCircle(ctx.vg, x, y, r);
  }
  // NanoVG keeps the path after a stroke, so the same circles are stroked twice. Black must come
  // first, or it would cover the colour.
  nvgStrokeColor(ctx.vg, nvgRGBA(0, 0, 0, 150));
  nvgStrokeWidth(ctx.vg, width + 2);
  nvgStroke(ctx.vg);
  nvgStrokeColor(ctx.vg, colour);
  nvgStrokeWidth(ctx.vg, width);
  nvgStroke(ctx.vg);
}

void strokeCircle(EdCtx& ctx, float x, float y, float r, NVGcolor colour) {
  if (!ctx.vg) return;
  nvgBeginPath(ctx.vg);
  nvgCircle(ctx.vg, x, y, r);
  nvgStrokeColor(ctx.vg, colour);
  nvgStrokeWidth(ctx.vg, 1);
  nvgStroke(ctx.vg);
}

void drawSpot(EdCtx& ctx, const ViewerMapping& m, const MaskUI& ui, int32_t i) {
  // A copy, so that the open panel's live size and feather show at once without changing the list
  // that a commit would write.
  JWSpot spot = ui.spots[size_t(i)];
  const bool selected = i == ui.selectedSpot;
  if (selected && ui.spotPanelOpen) {
    // A negative live value means that the panel has not set one; the spot's own value then stays.
    if (ui.liveSpotSize >= 0) spot.size = ui.liveSpotSize;
    if (ui.liveSpotFeather >= 0) spot.feather = ui.liveSpotFeather;
  }
  // The inner circle marks where the feather begins: size 0.1 with feather 50 gives 0.05. The
  // factor stops at 0.05, so feather 100 still leaves a circle to draw.
  if (selected && spot.feather > 0.5)
    strokePath(ctx, m, spot.points, spot.size * std::max(0.05, 1 - spot.feather / 100), 0, 0, white(110), 1);
  strokePath(ctx, m, spot.points, spot.size, 0, 0, selected ? white(255) : white(170), selected ? 2 : 1);
  // Only the selected spot shows its source, which matches spotAt: the sources of other spots
  // cannot be hit either.
  if (selected && spot.hasSource && spot.points.size() >= 2) {
    const NVGcolor accent = nui::accentColor();
    strokePath(ctx, m, spot.points, spot.size, spot.sourceX, spot.sourceY, accent, 1.5f);
    if (ctx.vg) {
      // The source is stored as an offset from the spot, so it is added to the first point to find
      // the line's start.
      const auto [sx, sy] =
          m.toScreen(float(spot.points[0] + spot.sourceX), float(spot.points[1] + spot.sourceY));
      const auto [tx, ty] = m.toScreen(float(spot.points[0]), float(spot.points[1]));
      nvgBeginPath(ctx.vg);
      nvgMoveTo(ctx.vg, sx, sy);
      nvgLineTo(ctx.vg, tx, ty);
      nvgStrokeColor(ctx.vg, accent);
      nvgStrokeWidth(ctx.vg, 1);
      nvgStroke(ctx.vg);
    }
  }
}

nui::Rect squareAround(std::pair<float, float> c, float half) {
  return {c.first - half, c.second - half, 2 * half, 2 * half};
}

void addSpotNodes(EdCtx& ctx, const ViewerMapping& m, const MaskUI& ui) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const bool enabled = s.hasPhoto && s.editable && s.masksAvailable;
  static const char* const kModes[] = {"Remove", "Heal", "Clone"};
  for (size_t i = 0; i < ui.spots.size(); ++i) {
    const JWSpot& spot = ui.spots[i];
    // A spot without a point is passed over but keeps its number, so ids still match the indices
    // in the list.
    if (spot.points.size() < 2) continue;
    const float half = std::max(float(spot.size) * m.s, kNodeReach);
    // The id counts from 0 and the spoken name from 1: the first spot is spot#0 and reads as 1.
    const std::string id = "editor.viewer.spot#" + std::to_string(i);
    nui::Node n;
    n.role = nui::RoleButton;
    n.id = id;
    n.name = editorText(ctx, "Spot") + " " + std::to_string(i + 1);
    // The clamp keeps a mode outside 0 to 2 from reading past the three names.
    n.valueText = editorText(ctx, kModes[std::clamp(spot.mode, 0, 2)]);
    n.rect = squareAround(m.toScreen(float(spot.points[0]), float(spot.points[1])), half);
    n.enabled = enabled;
    n.on = int32_t(i) == ui.selectedSpot;
    ctx.addNode(std::move(n));
    if (int32_t(i) == ui.selectedSpot && spot.hasSource) {
      nui::Node src;
      src.role = nui::RoleImage;
      src.id = id + ".source";
      src.name = editorText(ctx, "Move Spot Source");
      src.rect = squareAround(
          m.toScreen(float(spot.points[0] + spot.sourceX), float(spot.points[1] + spot.sourceY)), half);
      src.enabled = enabled;
      ctx.addNode(std::move(src));
    }
  }
}

void drawBrushCircle(EdCtx& ctx, const ViewerMapping& m, const MaskUI& ui) {
  const bool selected = ui.selectedSpot >= 0 && size_t(ui.selectedSpot) < ui.spots.size();
  float x = 0, y = 0, size = 0, feather = 0;
  // With the panel open and no spot selected, the circle stays at the panel's anchor and previews
  // the values being set. With a spot selected, neither branch applies and no circle is drawn, as
  // drawSpot shows the live values on the spot itself.
  if (ui.spotPanelOpen && !selected) {
    x = ui.panelAnchor[0];
    y = ui.panelAnchor[1];
    size = ui.liveSpotSize >= 0 ? ui.liveSpotSize : defaultSpotSize();
    feather = ui.liveSpotFeather >= 0 ? ui.liveSpotFeather
                                      : float(numberPreference("JWRawMaskBrushFeather", 50, 0, 100));
  } else if (ui.spotGesture == 0 && !ui.spotPanelOpen && ctx.mouseInside &&
             panels(ctx).viewer.contains(ctx.mouseX, ctx.mouseY) && !ctx.spaceHeld) {
    x = ctx.mouseX;
    y = ctx.mouseY;
    size = defaultSpotSize();
    feather = float(numberPreference("JWRawMaskBrushFeather", 50, 0, 100));
  } else {
    return;
  }
  const float R = std::max(size * m.s, 2.0f);
  strokeCircle(ctx, x, y, R, white(200));
  // Radius 40 with feather 50 gives an inner circle of 20. One less than a pixel inside the outer
  // circle is left out, since the two would merge.
  const float inner = R * std::max(1 - feather / 100, 0.05f);
  if (inner < R - 1) strokeCircle(ctx, x, y, inner, white(110));
}

// Frees a visualisation texture and forgets its failure.
void releaseSpotPicture(EdCtx& ctx, const std::string& key) {
  if (key.empty()) return;
  ctx.images.remove(ctx.vg, key);
  ctx.failedImages.erase(key);
}

} // namespace

void resetSpotTool(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  ui.spotGesture = 0;
  ui.spotGestureIndex = -1;
  ui.spotMoved = false;
  ui.spotsText.clear();
  ui.spots.clear();
  ui.selectedSpot = -1;
  // Both the shown and the awaited picture go, along with their request marks. With the pending
  // key cleared, a picture that arrives late is no longer taken over.
  for (std::string* key : {&ui.spotVizKey, &ui.spotVizPendingKey}) {
    releaseSpotPicture(ctx, *key);
    ctx.requestedImages.erase(*key);
    key->clear();
  }
  ui.spotVizShown = -1;
  // Counted up rather than set back to zero, so that the next request gets a key of its own and no
  // earlier picture of the same file can answer it.
  ++ui.spotVizGeneration;
}

void setSpotVisualization(EdCtx& ctx, bool on) {
  MaskUI& ui = maskUI(ctx);
  if (ui.spotVizOn == on) return;
  // A new generation makes switching on ask for a fresh picture. The early return above keeps the
  // host from hearing of a change that did not happen.
  ++ui.spotVizGeneration;
  ui.spotVizOn = on;
  if (ctx.host) ctx.host->editorSpotVisualizeChanged_on(on);
}

int32_t spotVisualizationThreshold() {
  const ns::Any stored = ns::defaults::objectForKey("VXNanoMockSpotsThreshold");
  // A missing setting is told apart from a stored 0: the first gives 50, the second stays 0.
  const int64_t t = stored.isNull() ? 50 : ns::defaults::integerForKey("VXNanoMockSpotsThreshold");
  return int32_t(std::clamp<int64_t>(t, 0, 100));
}

std::string spotVisualizationKey(EdCtx& ctx, int32_t revision) {
  return "spotviz|" + snapshotOf(ctx).fileName + "|" + std::to_string(revision);
}

// Works in two steps: first it settles the awaited picture, if it has arrived or failed, then it
// decides whether to ask for another. Called once a frame by drawSpots, after the sync that may
// have switched the visualisation off.
void updateSpotVisualization(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  if (!ui.spotVizPendingKey.empty()) {
    const std::string pending = ui.spotVizPendingKey;
    const bool stored = ctx.images.entries.count(pending) > 0;
    if (!stored && ctx.failedImages.count(pending)) {
      ui.spotVizShown = ui.spotVizRequested; // not asked again for this revision
      ctx.failedImages.erase(pending);
      ui.spotVizPendingKey.clear();
    } else if (stored && ui.spotVizOn) {
      // The old picture is freed only once the new one is in the store, so the overlay does not
      // blink between revisions.
      if (!ui.spotVizKey.empty() && ui.spotVizKey != pending) releaseSpotPicture(ctx, ui.spotVizKey);
      ui.spotVizKey = pending;
      ui.spotVizShown = ui.spotVizRequested;
      ui.spotVizPendingKey.clear();
    } else if (stored) {
      releaseSpotPicture(ctx, pending); // switched off while it was computed
      ui.spotVizPendingKey.clear();
    }
  }
  if (ui.spotVizOn && spotToolActive(ctx)) {
    if (!ui.spotVizKey.empty() && !ctx.images.entries.count(ui.spotVizKey)) {
      ui.spotVizKey.clear(); // the store let it go
      // Falls behind any generation from 0 up, so the check below asks for the picture again.
      ui.spotVizShown = -1;
    }
    // A different photo texture means that the picture was computed from an older look of the
    // photo.
    if (ctx.photoImageName.current != ui.lastPhotoTextureKey) {
      ui.lastPhotoTextureKey = ctx.photoImageName.current;
      ++ui.spotVizGeneration;
    }
    const bool pending = !ui.spotVizPendingKey.empty();
    // One request runs at a time. If generation 5 is awaited and edits raise the count to 8, the
    // next request is for 8, and 6 and 7 are never asked for. While the awaited picture is the
    // newest, nothing here keeps the frames running.
    if (ui.spotVizShown < ui.spotVizGeneration && (!pending || ui.spotVizRequested < ui.spotVizGeneration)) {
      ctx.animating = true; // the hand-over and the next request are seen without input
      if (!pending && ctx.time - ui.spotVizRequestTime >= kRequestSpacing) {
        ui.spotVizRequestTime = ctx.time;
        ui.spotVizRequested = ui.spotVizGeneration;
        // The key is recorded before the host is called, so an answer given during the call finds
        // it already pending.
        ui.spotVizPendingKey = spotVisualizationKey(ctx, ui.spotVizGeneration);
        ctx.requestedImages.insert(ui.spotVizPendingKey);
        if (ctx.host) {
          const ViewerMapping m = viewerMapping(ctx);
          ctx.host->editorSpotVisualize_threshold_region_aspect(
              ui.spotVizPendingKey, spotVisualizationThreshold(),
              CGRect{m.cropL, m.cropT, m.cropR - m.cropL, m.cropB - m.cropT}, photoAspect(ctx));
        }
      }
    }
    return;
  }
  if (!ui.spotVizKey.empty()) {
    releaseSpotPicture(ctx, ui.spotVizKey);
    ui.spotVizKey.clear();
  }
  // With nothing shown, switching on again starts with a new request. A key still pending is left
  // for the first step, which frees its picture on arrival.
  ui.spotVizShown = -1;
}

void drawSpotVisualization(EdCtx& ctx, const ViewerMapping& m) {
  const MaskUI& ui = maskUI(ctx);
  if (!ui.spotVizOn || ui.spotVizKey.empty()) return;
  if (const nui::ImageStore::Entry* image = ctx.images.find(ui.spotVizKey))
    ctx.drawImage(image, {m.x, m.y, m.w, m.h}, 1);
}

void drawSpots(EdCtx& ctx) {
  spotToolSync(ctx);
  // Runs before the early return, so that pictures are also released once the tool is no longer
  // active.
  updateSpotVisualization(ctx);
  const ViewerMapping m = viewerMapping(ctx);
  if (!spotToolActive(ctx) || !m.usable()) return;
  MaskUI& ui = maskUI(ctx);
  const nui::Rect& v = panels(ctx).viewer;
  if (ctx.vg) {
    nvgSave(ctx.vg);
    // Circles near the edge are cut at the viewer, so they do not paint over the panels; the
    // restore at the end lifts this again.
    nvgIntersectScissor(ctx.vg, v.x, v.y, v.w, v.h);
  }
  drawSpotVisualization(ctx, m);
  for (size_t i = 0; i < ui.spots.size(); ++i) drawSpot(ctx, m, ui, int32_t(i));
  addSpotNodes(ctx, m, ui);
  // A spot being painted is not in the list until the button is released, so it is drawn
  // separately.
  if (ui.spotGesture == 1) strokePath(ctx, m, ui.liveSpot.points, ui.liveSpot.size, 0, 0, white(120), 1);
  drawBrushCircle(ctx, m, ui);
  if (ctx.vg) nvgRestore(ctx.vg);
}

} // namespace pme
