// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's viewer: its scales and rectangles, zooming (modes, about a point, by a factor, the
// wheel and the double click), panning, the cursor, the zoom menu, the full-resolution tier it
// asks the host for, and the size checks of the pictures it is handed. UI thread only.
#pragma once

#include "nui/image_store.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

float oneToOneScale(const EdCtx& ctx);
nui::Rect viewerContentRect(EdCtx& ctx);
float fitScale(EdCtx& ctx);
float viewerScale(EdCtx& ctx);
void clampViewerPan(EdCtx& ctx, float scale);
nui::Rect viewerImageRect(EdCtx& ctx);
bool canPanViewer(EdCtx& ctx);
nui::Rect zoomButtonRect(EdCtx& ctx);

// The photo's logical size from its full-size long side and the shown texture's aspect.
void setViewerImageSize(EdCtx& ctx, float textureW, float textureH);

void setViewerZoomMode(EdCtx& ctx, int32_t mode);
void zoomViewerAt(EdCtx& ctx, float x, float y, float scale, int32_t mode);
void zoomViewerTo(EdCtx& ctx, float x, float y, double scale);
bool zoomViewerBy(EdCtx& ctx, float x, float y, double factor);
bool viewerScrollWheel(EdCtx& ctx, float x, float y, double delta, bool precise);
bool viewerMagnify(EdCtx& ctx, float x, float y, double factor);
void viewerDoubleClick(EdCtx& ctx, float x, float y);

// A press in the viewer; on the zoom button, menuPoint is set and the caller pops up the menu.
bool viewerMouseDown(EdCtx& ctx, float x, float y, int clicks, std::optional<nui::Rect>* menuAt);
void panViewer(EdCtx& ctx, float x, float y);
void endViewerPan(EdCtx& ctx);
void viewerMouseMoved(EdCtx& ctx, float x, float y);
int viewerCursorAt(EdCtx& ctx, float x, float y);

// The zoom menu's items ("Fit", "Fill", "1:1"; the current mode checked) and its answer.
std::vector<PMMenuItem> zoomMenuItems(EdCtx& ctx);
void chooseZoomMenuItem(EdCtx& ctx, const std::string& answer);

// The tier wanted at the current zoom; a changed request is posted to the host's zoom-tier slot.
void viewerFullTier(EdCtx& ctx);
// The tier's long side for a photo of w × h pixels: at most 36 million pixels and 16384.
int64_t tierSizeFor(double w, double h);

// The bytes a w × h picture of bytesPerPixel needs; nothing when w or h is not above 0 or the
// product does not fit 64 bits.
std::optional<uint64_t> pictureBytes(int64_t w, int64_t h, uint64_t bytesPerPixel);

// Pictures from the host: a render becomes the current texture (the one before it stays, an
// older one is removed); a tier render replaces the previous tier. False when it was ignored
// (no drawing context, no name, a size that cannot be held, fewer bytes than the size needs).
bool takePicture(EdCtx& ctx, const uint8_t* pixels, size_t byteCount, int64_t w, int64_t h,
                 const std::string& name, bool hdr);
bool takeTierPicture(EdCtx& ctx, const uint8_t* pixels, size_t byteCount, int64_t w, int64_t h, bool hdr,
                     const std::string& name, const std::string& base);
void setCurrentImageName(EdCtx& ctx, const std::string& name);
const nui::ImageStore::Entry* fullTierTexture(EdCtx& ctx);

void drawViewerChip(EdCtx& ctx, const nui::Rect& r);
// Draws the viewer, its tools over the picture, the zoom button and the zoom percentage.
void drawViewer(EdCtx& ctx);

} // namespace pme
