// SPDX-License-Identifier: GPL-3.0-or-later
// The selected mask drawn over the viewer's photo every frame: its tinted picture with the
// "Inverted" badge, the outlines and handles of its gradients, the stroke being painted, the
// sub-tools' marks, one control node per component and handle, and the brush cursor. Reads the
// mask tool's state only; never edits the mask. UI thread only.
#pragma once

#include "develop/mask_records.h"
#include "nui/ctx.h"

#include <cstdint>
#include <string>

namespace pme {

class EdCtx;
struct MaskUI;
struct ViewerMapping;

void drawMaskOverlay(EdCtx& ctx);
void drawRadialComponent(EdCtx& ctx, const ViewerMapping& m, const pm::develop::JWMaskComponent& c,
                         int32_t hot);
void drawLinearComponent(EdCtx& ctx, const ViewerMapping& m, const pm::develop::JWMaskComponent& c,
                         int32_t hot);
void drawHandleKnob(EdCtx& ctx, float x, float y, float radius, bool highlighted, bool filled);
// Strokes the current path in the halo colour at width + 2, then in the colour at width.
void strokeWithHalo(EdCtx& ctx, NVGcolor colour, float width);
void drawStrokeInProgress(EdCtx& ctx, const ViewerMapping& m, const pm::develop::JWMaskStroke& stroke);
// Size and feather below 0 read the brush preferences.
void drawBrushCursor(EdCtx& ctx, const ViewerMapping& m, float x, float y, float size, float feather);
void addMaskComponentNodes(EdCtx& ctx, const MaskUI& ui, const ViewerMapping& m);
std::string maskComponentTitle(const EdCtx& ctx, const pm::develop::JWMaskComponent& c);

// The overlay's colours: light marks, their dark halo.
NVGcolor overlayLight(float alphaFactor = 1);
NVGcolor overlayHalo();

} // namespace pme
