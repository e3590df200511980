// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-grading wheels: the three tonal wheels or one large wheel, drawn over the hue disc
// with a puck whose angle is the hue and whose distance the saturation; their nodes, the puck drag
// (live values, one undo step at the release), the double-click reset and the set by id.
// UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <string>
#include <vector>

namespace pme {

class EdCtx;

struct WheelEntry {
  nui::Rect rect;    // square
  int32_t wheel = 0; // 0 Shadows, 1 Midtones, 2 Highlights, 3 Global
};

std::vector<WheelEntry> wheelLayout(EdCtx& ctx, const nui::Rect& body);
float wheelBodyHeight(EdCtx& ctx);    // 182 one wheel, 120 the three
std::string wheelName(int32_t wheel); // English
std::string wheelUndoName(EdCtx& ctx, int32_t wheel);

void drawGradeWheels(EdCtx& ctx, const Placed& row);
void drawGradeWheel(EdCtx& ctx, const nui::Rect& rect, int32_t wheel, float hue, float saturation,
                    bool active);
void addWheelNodes(EdCtx& ctx, const Placed& row, const nui::Rect& visible);

// True when a wheel was hit: a single click starts the puck drag (the capture becomes
// "develop"), a double click resets the wheel.
bool wheelPointerDown(EdCtx& ctx, const Placed& row, float x, float y, int32_t clicks);
bool wheelDragActive(EdCtx& ctx);
void wheelDrag(EdCtx& ctx, float x, float y);
void wheelPointerUp(EdCtx& ctx);
// While a drag runs and has moved: the dragged hue or saturation for that slot.
bool wheelDragValue(EdCtx& ctx, int32_t slot, float& value);
// component 0 hue, 1 saturation, 2 luminance; the value rounded and clamped to the slot.
void setWheelValue(EdCtx& ctx, int32_t wheel, int32_t component, double value);

} // namespace pme
