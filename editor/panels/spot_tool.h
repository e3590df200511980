// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's spot tool: the retouch spots of the selected spot layer over the photo, painted,
// moved (body or source), deleted and selected there or by control id, one commit per gesture;
// and the spot visualisation, a picture of the develop the host computes, laid under the spots.
// The tool's state lives in the masks panel's record (editor/panels/masks_panel.h). UI thread only.
#pragma once

#include "develop/mask_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pme {

class EdCtx;
struct ViewerMapping;

// The selected mask row is a spot layer and the crop page is closed.
bool spotToolActive(EdCtx& ctx);
// The size new spots get (long-side units): the brush size preference as the mask brush takes it.
float defaultSpotSize();
// Re-reads the selected row's spot list when its text changed; switches the visualisation off
// while the tool is not active. Nothing is re-read during a gesture.
void spotToolSync(EdCtx& ctx);
// Sends the list to the host for the selected spot layer under the translated undo name.
void spotToolCommit(EdCtx& ctx, const std::vector<pm::develop::JWSpot>& spots, const std::string& undoName);
// A new photo: the gesture, the copy and the selection are dropped, and so are the shown
// visualisation and a request in flight (the host does not hand over a picture of another photo),
// so that the new photo's picture is asked for.
void resetSpotTool(EdCtx& ctx);

// The spot under a screen point: the selected spot first (its source, then its body), then the
// others from the last to the first. Index -1 when none or the mapping is unusable.
struct SpotHit {
  int32_t index = -1;
  bool source = false;
};
SpotHit spotAt(EdCtx& ctx, const ViewerMapping& m, float x, float y);

// The stage's entry points (screen points).
bool spotToolMouseDown(EdCtx& ctx, float x, float y);
void spotToolMouseDragged(EdCtx& ctx, float x, float y);
void spotToolMouseUp(EdCtx& ctx);
bool spotToolRightMouseDown(EdCtx& ctx, float x, float y);
// Key text as the stage gives it (Backspace U+007F, Delete U+F728).
bool spotToolKeyDown(EdCtx& ctx, const std::string& text, uint64_t modifiers);
// id is the control id without "editor.viewer.": "spot#3" selects spot 3.
bool pressSpotById(EdCtx& ctx, const std::string& id);

// Every frame from the viewer's overlay: sync, visualisation update, then the spots, their
// control nodes and the brush circle.
void drawSpots(EdCtx& ctx);

// The visualisation switch: raises the revision and tells the host when the state changes.
void setSpotVisualization(EdCtx& ctx, bool on);
// The threshold sent with a request: "VXNanoMockSpotsThreshold" (50 when absent) within 0..100.
int32_t spotVisualizationThreshold();
// The texture key of a request: "spotviz|" + the snapshot's file name + "|" + revision.
std::string spotVisualizationKey(EdCtx& ctx, int32_t revision);
// Hands a delivered picture over, releases what is no longer shown and sends the next request
// (at most one in flight, at least 0.06 s apart).
void updateSpotVisualization(EdCtx& ctx);
void drawSpotVisualization(EdCtx& ctx, const ViewerMapping& m);

} // namespace pme
