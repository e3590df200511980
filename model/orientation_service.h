// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's own orientation and its sidecar's, the sidecar's relative to the photo's (pixels are
// decoded in the photo's own orientation), and rotation plans by quarter turns; plus the
// folder model's orientation answer for the shell (pm::model::orientationOf).
//
// One service per process, created on first use and never destroyed. Its mutex guards only the
// two installed functions, which are copied under it and called outside it, so they may take
// their own locks. Every member may run on any thread.
#pragma once

#include "win/shell/services.h"
#include "xmp/xmp_orientation.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pm::xmp {
class XMPSidecarManager;
}

namespace pm::model {

using pm::xmp::XMPOrientation;

struct RotationPlan {
  int extraTurns = 0;          // the requested clockwise quarter turns, 0 to 3
  XMPOrientation picture;      // the photo's own orientation
  XMPOrientation effective;    // the sidecar's orientation, else the photo's own
  XMPOrientation final;        // effective turned by extraTurns
  bool changed = false;        // final differs from effective
  std::optional<int> exifCode; // final's EXIF code, only when final differs from picture
};

class SidecarOrientationService {
public:
  // An orientation known without reading the file (the offline shadow's, for photos away).
  using RecordedOrientationProvider = std::function<std::optional<XMPOrientation>(const std::string& path)>;
  // The picture's EXIF orientation code, 1 to 8.
  using ExifOrientationReader = std::function<std::optional<int>(const std::string& path)>;

  static SidecarOrientationService& shared();

  void setRecordedOrientationProvider(RecordedOrientationProvider provider);
  void setExifOrientationReader(ExifOrientationReader reader);
  // The process-wide sidecar manager (one per process); thread-safe.
  pm::xmp::XMPSidecarManager& sharedSidecarManager();
  // Drops the photo from the process-wide sidecar metadata cache.
  void forgetSharedMetadata(std::string_view path);

  // Recorded provider, else the picture's embedded orientation, else the EXIF reader, else identity.
  XMPOrientation pictureOrientation(const std::string& path);
  // The sidecar's orientation; none without a sidecar or an orientation in it (an unknown code
  // in it is the identity, still an answer).
  std::optional<XMPOrientation> sidecarOrientation(const std::string& path);
  // The sidecar's orientation relative to the picture's; identity when the sidecar gives none.
  XMPOrientation orientationDelta(const std::string& path);
  XMPOrientation orientationDeltaFrom(const std::string& path, const XMPOrientation& base);
  // The sidecar's orientation, else the picture's: the one the photo is shown in.
  XMPOrientation effectiveOrientation(const std::string& path);
  RotationPlan rotationPlan(const std::string& path, int turns);
  // Held by whoever plans a rotation and writes the resulting sidecar orientation, so that no
  // other orientation change of the photo lands in between. Never taken by this service itself.
  std::mutex& orientationWriteLock() { return writeMutex_; }

private:
  SidecarOrientationService() = default;
  std::mutex mutex_;
  std::mutex writeMutex_;
  RecordedOrientationProvider provider_;
  ExifOrientationReader exifReader_;
};

// The folder model's answer to pm::model::orientationOf: the orientation a photo is shown in
// (its sidecar's, else its own) for files the model holds, the identity for any other path.
// The browser services install one with pm::services::install, with a test of whether the
// model holds the file (its image list). The shell asks from any thread (the develop core's
// orientation hook), so that test must be safe from any thread.
class FolderModelOrientation final : public pm::services::FolderModel {
public:
  using HoldsFile = std::function<bool(std::string_view path)>;
  explicit FolderModelOrientation(HoldsFile holdsFile);
  bool orientationOf(std::string_view path, int& quarterTurns) override;

private:
  HoldsFile holdsFile_;
};

} // namespace pm::model
