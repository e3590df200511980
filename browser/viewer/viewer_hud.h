// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen viewer's head-up display controller: takes the HUD's texts from the viewer each
// frame, notices what changed, computes the camera line of a new photo off the UI thread, and
// hands the HUD view immutable snapshots; as the view's host it turns presses on the HUD into the
// viewer's actions. UI thread only, except cameraLineForPath.
#pragma once

#include "nui/viewer_hud.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
struct ImageEXIFMetadata;
}

namespace pm::browser {

// What the viewer shows on its HUD, built every frame.
struct ViewerHUDState {
  std::string path; // empty when no photo is shown
  std::string title;
  std::string counter;
  std::string page;
  std::string dimensions;
  std::string status;
  int64_t statusKind = 0; // 0 plain, 1 from memory, 2 from disk, 3 unreadable
  std::vector<std::string> hints;
  std::string emptyText;
  bool maskAvailable = false;
  bool maskOn = false;
  std::string maskTitle;
  std::string maskKey;
  std::string maskHelp;
  std::string editTitle;
  std::string editKey;
  std::string editHelp;
  std::string folderHint;

  bool operator==(const ViewerHUDState&) const = default;
};

class NanoViewerHUDController : public PMViewerHUDHost {
public:
  std::function<std::string(const std::string& path)> cameraLineProvider;
  std::function<void()> onMask;
  std::function<void()> onEdit;
  std::unique_ptr<PMViewerHUDView> view; // owned; made with this controller as its host
  ViewerHUDState state;
  bool hasState = false;
  std::string cameraLine;

  NanoViewerHUDController();
  ~NanoViewerHUDController() override;
  NanoViewerHUDController(const NanoViewerHUDController&) = delete;
  NanoViewerHUDController& operator=(const NanoViewerHUDController&) = delete;

  // Takes the frame's state; republishes only what changed.
  void update(const ViewerHUDState& next);
  // Starts the camera line of the path in state on the viewer's work queue.
  void loadCameraLine();
  // Hands the view a new snapshot of state and cameraLine.
  void publishSnapshot();
  // The viewer closed: the next state counts as a new photo.
  void reset();

  // Snapshots handed to the view so far (for diagnostics and tests).
  uint64_t publishedCount() const { return published_; }
  // Camera lines that came back to the UI thread, kept or dropped.
  uint64_t cameraLinesReceived() const { return received_; }

  // The view's host operations.
  void hudToggleMask() override;
  void hudEdit() override;
  void hudActivateFace(int64_t faceId) override;
  std::vector<PMMenuItem> hudFaceMenu(int64_t faceId) override;
  void hudFaceMenuChose(const std::string& itemId, int64_t faceId) override;

private:
  uint64_t published_ = 0;
  uint64_t received_ = 0;
  // Lets a camera line that comes back after the controller is gone find nothing.
  std::shared_ptr<NanoViewerHUDController*> self_;
};

// The camera line of a photo: camera, lens, focal length, aperture, exposure time and ISO joined
// by " · "; empty when its EXIF facts cannot be read. Any thread.
std::string cameraLineForPath(const std::string& path);
// The same line from facts already read.
std::string cameraLineFromFacts(const pm::model::ImageEXIFMetadata& facts);

} // namespace pm::browser
