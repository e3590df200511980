// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary stand-ins of the viewer's GPU view and HUD controller (see pending_gpu.h).
#include "browser/viewer/pending_gpu.h"

#include <algorithm>
#include <cmath>

namespace pm::browser {

namespace pending_gpu_detail {
// The negated test also catches NaN, which would pass a plain z <= 0. Unusable values become 1,
// others are limited to 0.5 to 16, so 40 gives 16.
double clampViewerZoom(double z) {
  if (!(z > 0) || !std::isfinite(z)) return 1;
  return std::clamp(z, 0.5, 16.0);
}
} // namespace pending_gpu_detail

// Showing the same photo again in the middle of a rotation keeps its turns and only notes the
// fact; any other case starts unrotated.
void ViewerImageView::setPath(const std::string& newPath) {
  if (rotating && newPath == path) {
    reshownDuringRotation = true;
    return;
  }
  resetRotation();
}

// A null or empty image changes nothing, so the previous size stays.
void ViewerImageView::setImage(const std::shared_ptr<const vxlib::imageio::Image>& image, bool) {
  if (!image || image->width <= 0 || image->height <= 0) return;
  reshownDuringRotation = false;
  textureWidth = image->width;
  textureHeight = image->height;
}

// Unlike setImage, a null or empty image counts here: it clears the flag.
void ViewerImageView::setMask(const std::shared_ptr<const vxlib::imageio::Image>& image) {
  hasMaskTexture = image && image->width > 0 && image->height > 0;
}

void ViewerImageView::releaseTextures() {
  textureWidth = textureHeight = 0;
  hasMaskTexture = false;
}

// Turns add up with their sign and are not reduced to a full circle: four single turns make 4.
// turnStartedAt stays 0, so isAnimating remains false.
void ViewerImageView::rotateBy(int quarterTurns) {
  if (quarterTurns == 0) return;
  totalTurns += quarterTurns;
  rotating = true;
  appliedTurns.push_back(quarterTurns);
}

void ViewerImageView::resetRotation() {
  turnStartedAt = 0;
  queuedTurns.clear();
  appliedTurns.clear();
  totalTurns = 0;
  rotating = reshownDuringRotation = false;
  angle = 0;
}

void ViewerImageView::resetZoomPan() {
  zoom = 1;
  panX = panY = 0;
}

// The tolerance absorbs rounding from repeated factors: 1.0005 still counts as fit.
bool ViewerImageView::isAtFitZoom() const {
  return std::fabs(zoom - 1) < 0.001;
}

void ViewerImageView::beginGesture(NUIPoint, double, double) {}

void ViewerImageView::zoomFromGesture(double dx, double, double) {
  // Exponential, so opposite movements cancel out unless a limit was hit; dx = 100 multiplies the
  // zoom by about 2.72.
  if (std::isfinite(dx)) zoom = pending_gpu_detail::clampViewerZoom(zoom * std::exp(dx * 0.01));
}

// Returns whether the zoom changed: at 16, a factor of 2 is clamped back to 16 and gives false.
bool ViewerImageView::zoomAround(double factor, NUIPoint, double, double) {
  if (!(factor > 0) || !std::isfinite(factor)) return false;
  const double next = pending_gpu_detail::clampViewerZoom(zoom * factor);
  if (std::fabs(next - zoom) < 1e-9) return false;
  zoom = next;
  return true;
}

void ViewerImageView::panBy(double dx, double dy, double, double) {
  panX += dx;
  panY += dy;
}

void ViewerImageView::draw(double, double) {}

// view is declared before state, hasState and cameraLine, so those are not yet initialised while
// the HUD view is constructed.
NanoViewerHUDController::NanoViewerHUDController() : view(std::make_unique<PMViewerHUDView>(this)) {}

NanoViewerHUDController::~NanoViewerHUDController() = default;

void NanoViewerHUDController::update(const ViewerHUDState& next) {
  // hasState lets the first state through even when it equals a default one, also after reset.
  if (hasState && next == state) return;
  hasState = true;
  state = next;
}

void NanoViewerHUDController::reset() {
  hasState = false;
  state = {};
  cameraLine.clear();
}

void NanoViewerHUDController::hudToggleMask() {
  if (onMask) onMask();
}

void NanoViewerHUDController::hudEdit() {
  if (onEdit) onEdit();
}

std::string cameraLineForPath(const std::string&) {
  return {};
}

} // namespace pm::browser
