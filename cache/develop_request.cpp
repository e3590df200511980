// SPDX-License-Identifier: GPL-3.0-or-later
// The develop part of a photo's preview decode request.
#include "cache/develop_request.h"

#include "cache/background_stand_ins.h"
#include "cache/develop_state.h"
#include "decode/raw_develop_request.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

namespace pm::cache {

namespace {

// The EXIF code of a mirror-then-turn transform.
int32_t exifOfTransform(const vxlib::imageio::OrientationTransform& t) {
  static const int32_t plain[4] = {1, 6, 3, 8};
  static const int32_t mirrored[4] = {2, 7, 4, 5};
  const int32_t q = ((t.quarterTurns % 4) + 4) % 4;
  return t.mirrored ? mirrored[q] : plain[q];
}

// The develop text: the sidecar's as the manager read it for the settings (it keeps the record of
// a sidecar file until the file changes), so that a develop reads its sidecar from disk once; else
// what the decoder's reader finds.
// The scan that record's parse made comes along while the manager keeps it, so that the develop
// does not scan the text again.
std::string developTextOf(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                          std::shared_ptr<const pm::xmp::ScannedXmpText>& scan) {
  if (const std::optional<std::string> sidecar = pm::xmp::findSidecar(path))
    if (const std::shared_ptr<const pm::xmp::XMPMetadata> record = sidecars.metadataOfSidecar(*sidecar);
        record && record->xmlText) {
      scan = record->scanned.scan.lock();
      return *record->xmlText;
    }
  return pm::decode::developSettingsText(path);
}

} // namespace

void fillDevelopRequest(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                        const CameraProfileLookup& cameraProfile, pm::decode::PreviewRequest& request) {
  request.orientation = exifOfTransform(sidecarTurnFromFile(path));
  std::optional<pm::xmp::CameraRawSettings> settings;
  if (const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = sidecars.metadataFor(path))
    settings = metadata->cameraRaw;
  if (settings) {
    request.engineChoice = settings->jwSource.value_or("");
    request.outputSpace = settings->jwColorSpace.value_or("");
    const pm::xmp::CameraRawSettings bypassed = applySectionBypass(*settings);
    if (lookDisplayName(bypassed.jwLook)) request.look = *bypassed.jwLook;
  }
  if (cameraProfile)
    if (auto pair = cameraProfile(path, settings ? &*settings : nullptr)) {
      request.cameraProfile = pair->first;
      request.profileLook = pair->second;
    }
  request.sidecarXmp = developTextOf(path, sidecars, request.sidecarScan);
}

} // namespace pm::cache
