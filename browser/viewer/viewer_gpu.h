// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen viewer's GPU view: keeps the shown photo and the camera mask as textures, fits
// the photo to the window, zooms, pans and turns it, reconciles an optimistic rotation with the
// rotated pixels that arrive later, and draws one textured quad per frame under the head-up
// display (raw GL run before the frame's vectors). UI thread only.
//
// View coordinates are points from the viewport's bottom-left corner, y up. A viewport is handed
// over as a rectangle of which only the width and height count.
#pragma once

#include "foundation/imageio/image.h"
#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm::browser {

using ViewerImagePtr = std::shared_ptr<const vxlib::imageio::Image>;

class ViewerImageView {
public:
  bool maskShown = false;    // blend the camera mask
  double zoom = 1;           // scale on top of the fit-to-window size
  double panX = 0, panY = 0; // offset of the photo's centre from the viewport's centre, y up
  float angle = 0;           // rotation drawn now, radians; positive turns clockwise on screen
  std::string path;          // path whose pixels the textures hold
  int textureWidth = 0, textureHeight = 0;
  bool hasMaskTexture = false;
  double anchorX = 0, anchorY = 0;           // where the zoom gesture started (view coordinates)
  double anchorImageX = 0, anchorImageY = 0; // the same point in unzoomed photo coordinates
  double zoomAtGestureStart = 1;
  float turnFrom = 0, turnTo = 0; // the running turn animation, radians
  double turnStartedAt = 0;       // UI-clock seconds; 0 when no animation runs
  std::vector<int> queuedTurns;   // quarter turns waiting for the running animation
  std::vector<int> appliedTurns;  // optimistic quarter turns not yet seen in pixels, oldest first
  int totalTurns = 0;             // their sum
  bool rotating = false;          // an optimistic rotation is being applied
  bool reshownDuringRotation = false;

  // A rotation being applied survives only when the same path is shown again.
  void setPath(const std::string& newPath);
  // Uploads a new photo texture, reconciling a running rotation. current: the pixels already
  // carry the photo's present rotation. True when a texture was made.
  bool setImage(ViewerImagePtr image, bool current);
  bool setImage(const vxlib::imageio::Image& image, bool current);
  // With an image, uploads it as the mask texture; with null, drops the mask texture.
  bool setMask(ViewerImagePtr image);
  // Drops both textures and the pictures kept for them (the viewer's reset).
  void releaseTextures();
  // The GL context is going away: deletes every GL object of the view (textures, program,
  // buffers) while it is still current and forgets that the program was tried. The last photo
  // and mask are kept and uploaded again at the next draw on a new context.
  void releaseGraphics();

  void rotateBy(int quarterTurns);
  void resetRotation();
  void resetZoomPan();
  bool isAtFitZoom() const;
  // True while a turn animation runs: the viewer asks for another frame then.
  bool isAnimating() const { return turnStartedAt > 0; }

  void beginGesture(NUIPoint p, const nui::Rect& viewport);
  void zoomFromGesture(double dx, const nui::Rect& viewport);
  bool zoomAround(double factor, NUIPoint p, const nui::Rect& viewport);
  void panBy(double dx, double dy, const nui::Rect& viewport);
  void clampPan(const nui::Rect& viewport);

  // A stage point as a point of the view inside viewport (stage points, y down): from the
  // viewport's bottom-left corner, y up.
  static NUIPoint viewPoint(NUIPoint stagePoint, const nui::Rect& viewport);
  // The viewport size the view is handed: at least one point each way.
  static nui::Rect viewSize(const nui::Rect& viewport);

  // Animates, lays out and draws one frame: call while the stage draws a frame.
  void draw(const nui::Rect& viewport);

  // The layout of the last frame: the four corners in clip space (x, y) with their texture
  // coordinates (u, v), as a triangle strip; false when nothing could be laid out.
  struct Quad {
    float v[4][4] = {};
  };
  bool layout(const nui::Rect& viewport, Quad& out) const;

private:
  void advanceAnimation();
  void startTurn(int quarterTurns);
  void shiftAngles(float by);
  bool uploadImage(const ViewerImagePtr& image);

  ViewerImagePtr keptImage_; // the photo of the image texture, for an upload on a new context
  ViewerImagePtr keptMask_;  // the mask of the mask texture
};

// The process-wide GPU objects of the view (there is only one viewer).
struct ViewerGpuRecord {
  bool programTried = false;
  bool programReady = false;
  unsigned program = 0;
  int colorSampler = -1, maskSampler = -1, maskStrength = -1; // uniform locations
  unsigned vertexArray = 0, vertexBuffer = 0;
  unsigned imageTexture = 0; // 0: none
  unsigned maskTexture = 0;
  // The frame being drawn (read by the raw draw at the end of the frame).
  float vertices[16] = {};
  float strength = 0;
  bool drawQueued = false;
  void* context = nullptr; // the renderer context the objects belong to
};
ViewerGpuRecord& viewerGpuRecord();

// The mask's tint, 255, 45, 85, and the share of it at full mask coverage.
inline constexpr float kViewerMaskTint[3] = {1.0f, 45.0f / 255.0f, 85.0f / 255.0f};
inline constexpr float kViewerMaskStrength = 0.55f;

// Test hook: while set, the program the view makes is refused as a driver would refuse it.
void viewerGpuRefuseProgramForTesting(bool refuse);

} // namespace pm::browser
