// SPDX-License-Identifier: GPL-3.0-or-later
// The masks panel between the viewer and the inspector: one row per layer of the develop chain
// with its mask thumbnail, and a last "Global" row; selecting, hiding, inverting, the row menu,
// adding a layer, the start of a reorder drag and the viewer's mask overlay switch. Also the
// record the viewer's mask and spot tools share with it. UI thread only.
#pragma once

#include "develop/mask_records.h"
#include "editor/editor_snapshot.h"
#include "nui/image_store.h"
#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor {
struct KeptMaskList;
}

namespace pme {

class EdCtx;

struct MaskUI {
  // Masks panel.
  std::string photoPath;
  int32_t hoverRow = -1;  // -2 Global, -1 none
  int32_t hoverPart = -1; // 0 eye, 1 invert, 2 menu
  bool hoverAdd = false, hoverOverlay = false;
  float scroll = 0;
  double scrollTime = -10;
  bool overlayShown = true, overlayLoaded = false;
  int32_t dragRow = -1;
  bool dragging = false;
  float pressX = 0, pressY = 0;
  float pointerX = 0, pointerY = 0;                 // the reorder drag's pointer
  float grabX = 0, grabY = 0;                       // keeps the lifted thumbnail where it was grabbed
  std::map<std::string, std::string> thumbnailKeys; // row id → last key asked for

  // The viewer's mask and spot tools.
  std::string layerId, masksText; // the layer the overlay shows and its mask-list text
  int32_t revision = 0;           // raised whenever the parsed masks are replaced
  bool previewApplied = false;
  double commitTime = 0;    // when the mask panel closed with a preview applied
  bool interacting = false; // that preview stays until the text changes or 3 s pass
  int32_t activeComponent = -1, selectedComponent = -1;
  bool maskPanelOpen = false;
  bool brushPreview = false;
  float brushX = 0, brushY = 0;
  float brushPreviewSize = -1, brushPreviewFeather = -1;
  bool held = false; // the host's mask panel holds the tool: the copy is not re-read

  // The spot tool (editor/panels/spot_tool.h): the selected spot layer's spot-list text as last
  // read, its parsed copy, the selected spot, the host's spot panel (its live size in long-side
  // units and feather, -1 when none) and the screen point that opened it.
  std::string spotsText;
  std::vector<pm::develop::JWSpot> spots;
  int32_t selectedSpot = -1;
  bool spotPanelOpen = false;
  float liveSpotSize = -1, liveSpotFeather = -1;
  float panelAnchor[2] = {0, 0};
  // The spot gesture: 0 none, 1 painting a new spot, 2 moving a spot, 3 moving its source. The
  // down point is a screen point; liveSpot is the spot painted or moved, spotDragStart the moved
  // spot as it was at the press.
  int32_t spotGesture = 0, spotGestureIndex = -1;
  float spotDownX = 0, spotDownY = 0;
  bool spotMoved = false;
  pm::develop::JWSpot liveSpot, spotDragStart;

  // The spot visualisation (editor/panels/spot_draw.cpp). spotVizGeneration is raised whenever
  // the picture must be computed again (each switch, each new photo texture, a new threshold);
  // the other revisions are of the last request and of the picture shown (or given up).
  bool spotVizOn = false;
  int32_t spotVizGeneration = 0;
  int32_t spotVizRequested = 0, spotVizShown = -1;
  std::string spotVizPendingKey, spotVizKey;
  double spotVizRequestTime = 0;
  std::string lastPhotoTextureKey; // the photo's texture as the visualisation last saw it

  // The mask tool's parsed copy of the selected row (its first layer forced on) and its gesture
  // (editor/panels/mask_tool.h). Points are screen points.
  std::vector<pm::develop::JWMaskLayer> masks;
  // The list the copy was read from when a parameter edit had just written it (its text, layers
  // and layout), so that the copy is written again without writing its unchanged brushes; null
  // otherwise.
  std::shared_ptr<const pm::editor::KeptMaskList> masksSource;
  int32_t dragMode = -1, dragComponent = -1; // handle code, 40 brush, 50 vertex, 60 objects box
  int32_t hoverCode = -1, hoverComponent = -1;
  pm::develop::JWMaskComponent dragStart;
  float downX = 0, downY = 0, downRadius = 0;
  float lastX = 0, lastY = 0;
  bool changed = false, hoverInside = false;
  int32_t openPolygon = -1; // the polygon whose vertices are still being placed

  // The polygon, colour-sample and objects-box tools (editor/panels/mask_subtools.h).
  int32_t dragVertex = -1;
  float boxAnchor[2] = {0, 0}, boxCorner[2] = {0, 0}; // image coordinates
  bool boxPending = false;
  float pendingBox[4] = {0, 0, 0, 0};

  // The overlay picture (editor/panels/mask_images.h).
  std::string overlayKey, overlayPendingKey;
  int32_t overlayShownRevision = -1, overlayRequested = 0;
  double overlayRequestTime = 0;
  std::string pixelSourceKey;
  uint64_t aiRevision = 0;
};

struct MaskRowPlace {
  int32_t row = -1; // 0..n-1 layer rows, -2 Global
  float x = 0, y = 0, w = 0, h = 0;
};

// The record, made on first use (reading "NanoEditorMaskOverlayShown" once).
MaskUI& maskUI(EdCtx& ctx);
std::shared_ptr<MaskUI> maskUIShared(EdCtx& ctx);

double photoAspect(EdCtx& ctx);
std::vector<MaskRowPlace> maskRowLayout(EdCtx& ctx, float* contentHeight = nullptr);
int32_t maskRowAt(EdCtx& ctx, float x, float y, int32_t* part);
const PMEditorMaskRow* selectedMaskRow(EdCtx& ctx);
// A photo is open, its develop may be edited and its chain has layers to mask.
bool masksEditable(EdCtx& ctx);
nui::Rect maskAddButtonRect(EdCtx& ctx);
nui::Rect maskOverlayToggleRect(EdCtx& ctx);

// The thumbnail's texture key ("maskK|id|hash" with "|px" and "|ai" parts) and its texture, or
// null while it is computed or after its computation gave nothing.
std::string maskThumbnailKey(EdCtx& ctx, const PMEditorMaskRow& row);
const nui::ImageStore::Entry* maskThumbnail(EdCtx& ctx, const PMEditorMaskRow& row);
// Asks for a thumbnail: (key, mask-list text with its first layer on, aspect, pixel size). The
// mask computations fill it; until then nothing is asked and the key stays in flight.
using MaskThumbnailRequest = std::function<void(EdCtx& ctx, const std::string& key, const std::string& masks,
                                                double aspect, int size)>;
void setMaskThumbnailRequest(MaskThumbnailRequest request);

void drawImageFitted(EdCtx& ctx, const nui::ImageStore::Entry* image, const nui::Rect& r, float alpha);
void drawMasksPanel(EdCtx& ctx);
bool pressMasksControl(EdCtx& ctx, const std::string& rest);
bool masksPanelMouseDown(EdCtx& ctx, float x, float y);
int32_t masksPanelMouseMoved(EdCtx& ctx, float x, float y);
bool masksPanelRightMouseDown(EdCtx& ctx, float x, float y);
bool masksPanelScrollWheel(EdCtx& ctx, float x, float y, float dy);
void setMaskOverlayShown(EdCtx& ctx, bool shown);

// The reorder drag of a layer row (armed by masksPanelMouseDown): the position a layer dragged
// from dragIndex takes when dropped at y (list coordinates), with the insertion line's y.
int32_t maskStripDropIndex(EdCtx& ctx, float y, int32_t dragIndex, float* lineY = nullptr);
void maskStripDrag(EdCtx& ctx, float x, float y);
void maskStripDrop(EdCtx& ctx);
// True when a lifted row was put back (Escape).
bool cancelMaskStripDrag(EdCtx& ctx);
void drawMaskStripDrag(EdCtx& ctx);

} // namespace pme
