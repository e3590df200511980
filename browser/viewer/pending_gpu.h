// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary declarations of the viewer's GPU view and head-up display controller, as far as the
// viewer calls them; their owners' files replace this header and pending_gpu.cpp. The stand-ins
// keep the state the viewer reads (path, zoom, pan, rotation flags) and draw nothing.
#pragma once

#include "nui/viewer_hud.h"
#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::browser {

// The photo on the GPU: textures, fit, zoom, pan and quarter-turn animation. View coordinates
// are points from the viewport's bottom-left corner, y up.
class ViewerImageView {
public:
  bool maskShown = false;
  double zoom = 1;
  double panX = 0, panY = 0;
  float angle = 0;
  std::string path;
  int textureWidth = 0, textureHeight = 0;
  bool hasMaskTexture = false;
  double turnStartedAt = 0;
  std::vector<int> queuedTurns;
  std::vector<int> appliedTurns;
  int totalTurns = 0;
  bool rotating = false;
  bool reshownDuringRotation = false;

  void setPath(const std::string& newPath);
  void setImage(const std::shared_ptr<const vxlib::imageio::Image>& image, bool current);
  void setMask(const std::shared_ptr<const vxlib::imageio::Image>& image);
  void releaseTextures();
  void rotateBy(int quarterTurns);
  void resetRotation();
  void resetZoomPan();
  bool isAtFitZoom() const;
  void beginGesture(NUIPoint point, double viewportWidth, double viewportHeight);
  void zoomFromGesture(double dx, double viewportWidth, double viewportHeight);
  bool zoomAround(double factor, NUIPoint point, double viewportWidth, double viewportHeight);
  void panBy(double dx, double dy, double viewportWidth, double viewportHeight);
  void draw(double viewportWidth, double viewportHeight);
  // A turn animation runs.
  bool isAnimating() const { return turnStartedAt > 0; }
};

// The head-up display's texts, built by the viewer every frame.
struct ViewerHUDState {
  std::string path, title, counter, page, dimensions, status;
  int64_t statusKind = 0;
  std::vector<std::string> hints;
  std::string emptyText;
  bool maskAvailable = false, maskOn = false;
  std::string maskTitle, maskKey, maskHelp, editTitle, editKey, editHelp, folderHint;

  bool operator==(const ViewerHUDState&) const = default;
};

// Between the viewer and the HUD view: takes the state each frame, publishes snapshots.
class NanoViewerHUDController : public PMViewerHUDHost {
public:
  NanoViewerHUDController();
  ~NanoViewerHUDController() override;

  std::function<std::string(const std::string& path)> cameraLineProvider;
  std::function<void()> onMask;
  std::function<void()> onEdit;
  std::unique_ptr<PMViewerHUDView> view;
  ViewerHUDState state;
  bool hasState = false;
  std::string cameraLine;

  void update(const ViewerHUDState& next);
  void reset();

  void hudToggleMask() override;
  void hudEdit() override;
  void hudActivateFace(int64_t) override {}
  std::vector<PMMenuItem> hudFaceMenu(int64_t) override { return {}; }
  void hudFaceMenuChose(const std::string&, int64_t) override {}
};

// The camera line of a photo ("Canon EOS R5 · 23.5 mm · ..."); empty when unknown. Any thread.
std::string cameraLineForPath(const std::string& path);

} // namespace pm::browser
