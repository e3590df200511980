// SPDX-License-Identifier: GPL-3.0-or-later
// The develop rows that draw, take input and add nodes on their own: the tone-curve body and its
// header controls, the colour-grading wheels, the colour-mixer ring and the crop page's rows.
// The row dispatch (section_rows.h) calls exactly these functions for those rows; their bodies
// live with the code that owns each kind. Rectangles are view points. UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

// ---- Tone-curve body (row kind 4) and the tone-curve header controls.
float curveBodyHeight(EdCtx& ctx);
int32_t curveGraphCount(EdCtx& ctx);
int32_t curveGraphChannel(EdCtx& ctx, int32_t graph);
nui::Rect curveGraphRect(EdCtx& ctx, const nui::Rect& body, int32_t graph);
// The graph under the point, -1 for none.
int32_t curveGraphAt(EdCtx& ctx, const nui::Rect& body, float x, float y);
void drawCurveBody(EdCtx& ctx, const nui::Rect& body);
// A press on a graph (the gate already passed); true when a point drag starts or an edit was made.
bool curvePointerDown(EdCtx& ctx, const nui::Rect& graph, int32_t channel, float x, float y, int32_t clicks,
                      uint64_t modifiers);
bool curveDragActive(EdCtx& ctx);
void curveDrag(EdCtx& ctx, float x, float y);
void curvePointerUp(EdCtx& ctx);
// The points of a running point drag on that channel (x, y pairs) with the dragged point, its
// mirror partner (-1 none) and whether the point is pulled out; false when no drag runs there.
bool curveWorkingPoints(EdCtx& ctx, int32_t channel, std::vector<float>& points, int32_t& dragged,
                        int32_t& partner, bool& pulledOut);
bool labCurvesShown(EdCtx& ctx);
bool abLink(EdCtx& ctx);
void drawToneCurveHeader(EdCtx& ctx, const Placed& header);
bool toneCurveHeaderPress(EdCtx& ctx, const Placed& header, float x, float y);
// The right edge of the header controls drawn now (mirror button with the Lab curves, else the
// set switch); the header's x when none are drawn.
float toneCurveHeaderRightEnd(EdCtx& ctx, const Placed& header);

// ---- Colour-grading wheels (row kind 5, "gradeWheels").
float wheelBodyHeight(EdCtx& ctx);
void drawGradeWheels(EdCtx& ctx, const Placed& row);
void addWheelNodes(EdCtx& ctx, const Placed& row, const nui::Rect& visible);
// True when a wheel was hit (the gate already passed).
bool wheelPointerDown(EdCtx& ctx, const Placed& row, float x, float y, int32_t clicks);
bool wheelDragActive(EdCtx& ctx);
void wheelDrag(EdCtx& ctx, float x, float y);
void wheelPointerUp(EdCtx& ctx);
// While a wheel drag runs and has moved: the dragged hue or saturation for that slot.
bool wheelDragValue(EdCtx& ctx, int32_t slot, float& value);
void setWheelValue(EdCtx& ctx, int32_t wheel, int32_t component, double value);

// ---- Colour-mixer ring (row kind 5, "mixerWheel").
float mixerRingHeight();
int32_t mixerBand(EdCtx& ctx);
std::string mixerBandName(int32_t band);
void drawMixerRing(EdCtx& ctx, const Placed& row);
void addMixerBandNodes(EdCtx& ctx, const Placed& row, const nui::Rect& visible);
bool mixerRingPress(EdCtx& ctx, const Placed& row, float x, float y);

// ---- Crop page rows ("cropPresets", "cropAspect", "cropActions") and its "straighten" header.
bool isCropRow(const PanelRow& row);
float cropRowHeight(const PanelRow& row);
void drawCropRow(EdCtx& ctx, const Placed& row);
void addCropRowNodes(EdCtx& ctx, const Placed& row, const nui::Rect& visible);
bool cropRowMouseDown(EdCtx& ctx, const Placed& row, float x, float y);
std::string cropRowHoverKey(EdCtx& ctx, const Placed& row, float x, float y);
// A crop-page control pressed by id (the key after the section); false when unknown.
bool pressCropControl(EdCtx& ctx, const std::string& key);

} // namespace pme
