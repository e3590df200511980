// SPDX-License-Identifier: GPL-3.0-or-later
// The edit gate and the crop page's state, and the viewer's crop, level and zoom tools: presses,
// drags and releases, the aspect-locked handle drag, the level line's angle and the cursors.
// A drag commits once, at its release. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <array>
#include <cstdint>
#include <string>

namespace pme {

class EdCtx;

// The one edit gate: false without a photo ("Develop: no photo", translated) or with one that
// cannot be edited (its edit message, else its error text, as they are); the text is shown.
bool canEdit(EdCtx& ctx);
// The crop's gate: as canEdit, silent without a photo.
bool canEditCrop(EdCtx& ctx);

void setCropPageOpen(EdCtx& ctx, bool open);
// Left, top, right, bottom: the live crop while a handle or move drag has moved, else the
// snapshot's (0, 0, 1, 1 when it is narrower or lower than 0.001).
std::array<double, 4> cropRect(EdCtx& ctx);
// The live angle while a rotate drag has sent one, else the snapshot's.
double straightenAngle(EdCtx& ctx);
void liveStraighten(EdCtx& ctx, double degrees);
void commitStraighten(EdCtx& ctx, double degrees);
void commitCrop(EdCtx& ctx, double left, double top, double right, double bottom);

std::string currentPreviewName(EdCtx& ctx);
bool previewShowsWholeFrame(EdCtx& ctx);
bool cropSourceSize(EdCtx& ctx, double& width, double& height);
bool isOnZoomButton(EdCtx& ctx, float x, float y);

bool cropToolMouseDown(EdCtx& ctx, float x, float y, int clicks);
void cropToolDragged(EdCtx& ctx, float x, float y);
void cropToolMouseUp(EdCtx& ctx);
int cropCursor(EdCtx& ctx, float x, float y);
// The crop for an aspect-locked handle drag to (px, py); false when it cannot make one.
bool constrainedCropDrag(int handle, double px, double py, double L, double T, double R, double B,
                         double ratio, double width, double height, double minimum, double& outL,
                         double& outT, double& outR, double& outB);

double levelAngle(EdCtx& ctx);
void toggleLevelTool(EdCtx& ctx);
bool levelToolMouseDown(EdCtx& ctx, float x, float y);
void levelToolDragged(EdCtx& ctx, float x, float y);
bool levelToolMouseUp(EdCtx& ctx);
bool cancelLevelTool(EdCtx& ctx);

// Pan (pan key held) or zoom-tool press.
bool viewerDragStart(EdCtx& ctx, float x, float y, bool panKeyHeld);
void zoomScrubDragged(EdCtx& ctx, float x, float y);
void zoomToolMouseUp(EdCtx& ctx, float x, float y, uint64_t modifierFlags);
int zoomCursor(EdCtx& ctx, float x, float y, uint64_t modifierFlags);
void zoomStep(EdCtx& ctx, bool zoomIn);

// Drawing over the viewer's picture: the crop overlay (whole-frame preview only) and the level line.
void drawCropOverlay(EdCtx& ctx);
void drawLevelLine(EdCtx& ctx);

// The Alt bit of the modifier flags.
constexpr uint64_t kAltModifier = 0x80000;

} // namespace pme
