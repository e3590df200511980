// SPDX-License-Identifier: GPL-3.0-or-later
// Mask pictures computed off the UI thread: the request (the global queue, eight bands at once),
// the two pixel styles (the red overlay tint and the grey mask), the hand-over into the texture
// store, and the per-frame keeper of the viewer's overlay picture. The requests hold the mask
// record only weakly: a picture that finishes after the editor has closed is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "develop/mask_records.h"

namespace pme {

class EdCtx;
struct MaskUI;
struct ViewerMapping;

// A finished picture: RGBA8 rows from the top; no pixels when the request gave none.
struct MaskPicture {
  std::shared_ptr<const std::vector<uint8_t>> rgba;
  int32_t width = 0, height = 0;
};

// The coverage of the layers over the geometry in `bands` bands run at once (dispatch_apply).
std::vector<float> maskValues(const std::vector<pm::develop::JWMaskLayer>& layers,
                              const pm::develop::JWMaskGeometry& geometry,
                              const pm::develop::JWMaskPixelSource* source, int32_t bands);

// The background task's work on the calling thread: the picture of a mask-list text over the
// window (left, top, right, bottom) of the picture, long side at least 64.
MaskPicture computeMaskPicture(const std::string& masksJson, double left, double top, double right,
                               double bottom, double aspect, int32_t longSide, bool overlayStyle);

// Asks for the picture under the key; the hand-over puts it into the context's texture store (or
// the key into the failed set) on the UI thread. UI thread.
void maskKeyAsync(EdCtx& ctx, const std::string& key, const std::string& masksJson, double left, double top,
                  double right, double bottom, double aspect, int32_t longSide, bool overlayStyle);

// "maskov|" + layer id + "|" + revision.
std::string maskOverlayKey(const std::string& layerId, int32_t revision);

// Keeps the overlay picture of the tool's copy up to date: adopts a finished request, asks for a
// new one when the copy's revision rose (at most one in flight, 0.06 s apart). Once per frame.
void updateMaskOverlay(EdCtx& ctx, MaskUI& ui, const ViewerMapping& mapping);

// Removes the texture and the failed mark of the key and empties it; nothing for an empty key.
void dropMaskImage(EdCtx& ctx, std::string& key);

// Makes the masks panel's thumbnails ask maskKeyAsync (full picture, grey style).
void installMaskThumbnails();

} // namespace pme
