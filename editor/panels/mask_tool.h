// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's mask tool: the mapping between screen points and picture coordinates that every
// viewer tool shares, the re-reading of the selected mask into the tool's copy, and the commit of
// that copy to the host. UI thread only.
#pragma once

#include "develop/mask_records.h"

#include <cstdint>
#include <string>
#include <utility>

namespace pme {

class EdCtx;
struct MaskUI;

// A press on a mask or spot tool becomes a drag once the pointer has moved this many pixels.
constexpr float kDragPixels = 2;

// Screen ↔ picture coordinates of the current frame. Picture coordinates cover the whole,
// uncropped picture 0..1; long-side units multiply x differences by ax and y differences by ay.
struct ViewerMapping {
  float x = 0, y = 0, w = 0, h = 0;                 // the photo rectangle on the screen
  float cropL = 0, cropT = 0, cropR = 1, cropB = 1; // the part of the picture it shows
  float ax = 1, ay = 1;
  float sx = 0, sy = 0; // screen pixels per picture unit
  float s = 0;          // screen pixels per long-side unit

  bool usable() const { return w > 1 && h > 1 && sx > 0 && sy > 0; }
  std::pair<float, float> toScreen(float u, float v) const {
    return {(u - cropL) * sx + x, (v - cropT) * sy + y};
  }
  std::pair<float, float> toImage(float px, float py) const;
  // The radial component's screen radii, each at least 1 pixel.
  std::pair<float, float> screenRadii(const pm::develop::JWMaskComponent& c) const;
  // The point's elliptical radius relative to a radial component (1 on the outline).
  float ellipseRadius(const pm::develop::JWMaskComponent& c, float px, float py) const;
};

// The mapping from a photo rectangle, the snapshot's crop and the whole picture's aspect.
ViewerMapping viewerMappingFor(float x, float y, float w, float h, double cropL, double cropT, double cropR,
                               double cropB, double aspect);
ViewerMapping viewerMapping(EdCtx& ctx);

// In the viewer (left and top inclusive) and not on its zoom button.
bool pointInViewer(EdCtx& ctx, float x, float y);
// The preference as a number (the default when absent), clamped.
double numberPreference(const char* key, double fallback, double lo, double hi);
// A brush size 1..100 in long-side units.
float brushRadius(double size);

// Re-reads the selected row into the tool's copy when it changed (or 3 s after a commit the host
// did not follow); clears the tool without a selected mask or in crop mode.
void maskToolSync(EdCtx& ctx);
// Sends the tool's copy, with the host's own "on" of the first layer, under the translated name.
void maskToolCommit(EdCtx& ctx, const std::string& undoName);

// The handle under a screen point: (code, component), (-1, -1) for none. Codes: radial 1 centre,
// 2/3 the ends of its x axis, 4/5 of its y axis, 6 the rotation knob, 7 the outline or feather
// ring; linear 11 start, 12 end, 13 middle or the band between.
std::pair<int32_t, int32_t> hitHandle(const MaskUI& ui, const ViewerMapping& m, float x, float y);

// The stage's entry points (screen points).
bool maskToolMouseDown(EdCtx& ctx, float x, float y, int64_t clicks, uint64_t modifiers);
void maskToolMouseDragged(EdCtx& ctx, float x, float y, uint64_t modifiers);
void maskToolMouseUp(EdCtx& ctx, float x, float y);
void maskToolMouseMoved(EdCtx& ctx, float x, float y);
bool maskToolKeyDown(EdCtx& ctx, const std::string& text, uint64_t modifiers);
bool maskToolWantsCrosshair(EdCtx& ctx, float x, float y);

// Lookups on the first layer of the copy.
int32_t maskComponentCount(const MaskUI& ui);
const pm::develop::JWMaskComponent* maskComponentAt(const MaskUI& ui, int32_t index);
int32_t firstBrushComponent(const MaskUI& ui);

} // namespace pme
