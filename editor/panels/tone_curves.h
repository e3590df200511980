// SPDX-License-Identifier: GPL-3.0-or-later
// The tone-curve section: the graphs of its body row (layout, curves with their points, the last
// render's histogram, the HDR headroom strip and the SDR white marks), editing the points with
// the pointer, and the header's split toggle, RGB/Lab switch and a/b link and mirror buttons.
// UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

// ---- Graphs.
int32_t curveGraphCount(EdCtx& ctx);
int32_t curveGraphChannel(EdCtx& ctx, int32_t graph);
float curveGraphTop(EdCtx& ctx, const nui::Rect& body, int32_t graph);
nui::Rect curveGraphRect(EdCtx& ctx, const nui::Rect& body, int32_t graph);
int32_t curveGraphAt(EdCtx& ctx, const nui::Rect& body, float x, float y); // -1 none
float curveBodyHeight(EdCtx& ctx);
void drawCurveBody(EdCtx& ctx, const nui::Rect& body);
void drawCurve(EdCtx& ctx, const nui::Rect& graph, int32_t channel, NVGcolor start, NVGcolor end);
void drawCurveHistogram(EdCtx& ctx, const nui::Rect& graph, int32_t channel);
void drawWhiteMarkers(EdCtx& ctx, const nui::Rect& graph, int32_t channel);
// Which of the 7 × 256 histogram bins a graph of that channel shows: the first bin's index, -1
// for none (fewer than 256 values; a and b below 1792).
int32_t curveHistogramStart(size_t values, int32_t channel);
// The output space's headroom factor (64 linear HDR and PQ, 4.92 HLG), 0 without headroom.
float outputHeadroom(EdCtx& ctx);
float headroomForOutputName(const std::string& name);
int32_t headroomGraph(EdCtx& ctx);
float headroomStripHeight(EdCtx& ctx); // 18 with headroom
void drawHeadroomStrip(EdCtx& ctx, const nui::Rect& graph);
// The strip's HDR segments for a graph: x and width of each, in order.
std::vector<nui::Rect> headroomSegments(const nui::Rect& graph, float headroom);

// ---- Point editing.
bool curvePointerDown(EdCtx& ctx, const nui::Rect& graph, int32_t channel, float x, float y, int32_t clicks,
                      uint64_t modifiers);
bool curveDragActive(EdCtx& ctx);
void curveDrag(EdCtx& ctx, float x, float y);
void curvePointerUp(EdCtx& ctx);
// A running drag on that channel: its working points, the dragged point, its partner (-1 none)
// and whether it is pulled out; false when none runs there.
bool curveWorkingPoints(EdCtx& ctx, int32_t channel, std::vector<float>& points, int32_t& dragged,
                        int32_t& partner, bool& pulledOut);
// The points without the dragged point k and its partner p, as a pulled-out drag shows them.
std::vector<float> withoutPulledOut(const std::vector<float>& points, int32_t k, int32_t p);
void commitCurve(EdCtx& ctx, int32_t channel, const std::vector<float>& points, int32_t kind);
// kind 0 move, 1 add, 2 remove, 3 reset; translated.
std::string curveUndoName(EdCtx& ctx, int32_t channel, int32_t kind);
bool abMirror(EdCtx& ctx);

// The point-list helpers on parallel x and y lists.
int32_t nearestCurvePoint(const std::vector<float>& xs, const std::vector<float>& ys, float px, float py,
                          float gw, float gh, float& distance);
int32_t insertCurvePoint(std::vector<float>& xs, std::vector<float>& ys, float t, float y);
bool removeCurvePoint(std::vector<float>& xs, std::vector<float>& ys, int32_t k);
int32_t moveCurvePoint(std::vector<float>& xs, std::vector<float>& ys, int32_t k, float newX, float newY,
                       bool setX, bool setY);
void moveMirroredCurvePoints(std::vector<float>& xs, std::vector<float>& ys, int32_t& k, int32_t& p,
                             float newX, float newY);
int32_t mirrorPartner(const std::vector<float>& xs, const std::vector<float>& ys, int32_t k);

// ---- Header controls.
struct ToneCurveHeaderLayout {
  bool splitShown = false, labShown = false;
  nui::Rect split, set, link, mirror;
};
ToneCurveHeaderLayout toneCurveHeaderLayout(EdCtx& ctx, const Placed& header);
bool labCurvesShown(EdCtx& ctx);
void setLabCurvesShown(EdCtx& ctx, bool lab);
bool abLink(EdCtx& ctx);
void drawToneCurveHeader(EdCtx& ctx, const Placed& header);
bool toneCurveHeaderPress(EdCtx& ctx, const Placed& header, float x, float y);
float toneCurveHeaderRightEnd(EdCtx& ctx, const Placed& header);
// The pointer lies in r grown by 2 points on every side.
bool hoveredRect(const EdCtx& ctx, const nui::Rect& r);
std::vector<std::vector<double>> labCurvesWith(EdCtx& ctx, const std::vector<float>* points, int32_t channel);
std::vector<float> mirrorCurve(const std::vector<float>& points);

} // namespace pme
