// SPDX-License-Identifier: GPL-3.0-or-later
// The picture and sidecar orientation service.
#include "model/orientation_service.h"

#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

namespace pm::model {

// Works out which way up a photo is shown from the picture's own orientation and its sidecar's.
// The picture's comes from a chain of sources tried in turn, and a sidecar that gives an
// orientation overrides it. Deltas and rotation plans are derived from those two answers. No
// result is kept here, so each query asks the sources again. The folder model adapter at the end
// puts a membership test in front of the shared service.
SidecarOrientationService& SidecarOrientationService::shared() {
  static SidecarOrientationService* const service = new SidecarOrientationService();
  return *service;
}

void SidecarOrientationService::setRecordedOrientationProvider(RecordedOrientationProvider provider) {
  std::lock_guard<std::mutex> lock(mutex_);
  provider_ = std::move(provider);
}

void SidecarOrientationService::setExifOrientationReader(ExifOrientationReader reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  exifReader_ = std::move(reader);
}

pm::xmp::XMPSidecarManager& SidecarOrientationService::sharedSidecarManager() {
  return pm::xmp::sharedSidecarManager();
}

void SidecarOrientationService::forgetSharedMetadata(std::string_view path) {
  pm::xmp::forgetCachedMetadata(path);
}

XMPOrientation SidecarOrientationService::pictureOrientation(const std::string& path) {
  RecordedOrientationProvider provider;
  ExifOrientationReader reader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    provider = provider_;
    reader = exifReader_;
  }
  // A recorded answer ends the search before the picture file is read; a provider that returns
  // none lets it go on.
  if (provider)
    if (std::optional<XMPOrientation> recorded = provider(path)) return *recorded;
  // Embedded XMP wins over the EXIF reader when the two disagree. A record without an orientation
  // falls through to the reader.
  if (const std::optional<pm::xmp::EmbeddedSourceRecord> record = pm::xmp::EmbeddedXMP::readRecord(path))
    if (record->orientation) return XMPOrientation::fromExifCode(*record->orientation);
  if (reader)
    if (const std::optional<int> code = reader(path)) return XMPOrientation::fromExifCode(*code);
  return XMPOrientation::identity();
}

std::optional<XMPOrientation> SidecarOrientationService::sidecarOrientation(const std::string& path) {
  pm::xmp::XMPSidecarManager& manager = sharedSidecarManager();
  if (!manager.findSidecar(path)) return std::nullopt;
  const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = manager.metadataFor(path);
  // A sidecar that cannot be loaded or says nothing about orientation counts as no sidecar, so
  // callers fall back to the picture's own.
  if (!metadata || !metadata->orientation) return std::nullopt;
  return XMPOrientation::fromExifCode(*metadata->orientation);
}

XMPOrientation SidecarOrientationService::orientationDelta(const std::string& path) {
  const std::optional<XMPOrientation> sidecar = sidecarOrientation(path);
  // Returns before the picture is consulted, which saves its read when there is nothing to
  // compare.
  if (!sidecar) return XMPOrientation::identity();
  return sidecar->relativeTo(pictureOrientation(path));
}

// For a caller that already knows the picture's orientation: base takes its place and the
// picture's sources are not asked.
XMPOrientation SidecarOrientationService::orientationDeltaFrom(const std::string& path,
                                                               const XMPOrientation& base) {
  const std::optional<XMPOrientation> sidecar = sidecarOrientation(path);
  if (!sidecar) return XMPOrientation::identity();
  return sidecar->relativeTo(base);
}

XMPOrientation SidecarOrientationService::effectiveOrientation(const std::string& path) {
  if (const std::optional<XMPOrientation> sidecar = sidecarOrientation(path)) return *sidecar;
  return pictureOrientation(path);
}

RotationPlan SidecarOrientationService::rotationPlan(const std::string& path, int turns) {
  RotationPlan plan;
  // The remainder keeps the sign of turns, hence the second step: -1 becomes 3, and 5 becomes 1.
  plan.extraTurns = ((turns % 4) + 4) % 4;
  plan.picture = pictureOrientation(path);
  plan.effective = sidecarOrientation(path).value_or(plan.picture);
  plan.final = plan.effective.turnedClockwise(plan.extraTurns);
  plan.changed = plan.final != plan.effective;
  // Compared with the picture, not with effective, so changed can be true while exifCode is empty:
  // an upright picture whose sidecar turns it once, rotated by -1, ends upright again.
  if (plan.final != plan.picture) plan.exifCode = plan.final.exifCode();
  return plan;
}

FolderModelOrientation::FolderModelOrientation(HoldsFile holdsFile) : holdsFile_(std::move(holdsFile)) {}

bool FolderModelOrientation::orientationOf(std::string_view path, int& quarterTurns) {
  // Set first so that the early return below reports the identity: no turns and not mirrored.
  quarterTurns = 0;
  // An empty test function counts as holding no files.
  if (!holdsFile_ || !holdsFile_(path)) return false;
  const XMPOrientation o = SidecarOrientationService::shared().effectiveOrientation(std::string(path));
  quarterTurns = o.quarterTurns;
  return o.mirrored;
}

} // namespace pm::model
