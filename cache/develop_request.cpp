// SPDX-License-Identifier: GPL-3.0-or-later
// The develop part of a photo's preview decode request.
#include "cache/develop_request.h"

#include "cache/background_stand_ins.h"
#include "cache/develop_state.h"
#include "decode/raw_develop_request.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include "foundation/text.h"

namespace pm::cache {

namespace {

// The EXIF code of a mirror-then-turn transform.
int32_t exifOfTransform(const vxlib::imageio::OrientationTransform& t) {
  static const int32_t plain[4] = {1, 6, 3, 8};
  static const int32_t mirrored[4] = {2, 7, 4, 5};
  const int32_t q = ((t.quarterTurns % 4) + 4) % 4;
  return t.mirrored ? mirrored[q] : plain[q];
}

// A text and its scan, held together.
std::shared_ptr<const pm::xmp::ScannedXmpText> scannedText(std::string text) {
  auto scanned = std::make_shared<pm::xmp::ScannedXmpText>();
  scanned->text = std::move(text);
  if (!scanned->text.empty()) scanned->scan = pm::xmp::scanXmpText(scanned->text);
  return scanned;
}

// The develop text: the sidecar's as the manager read it for the settings (it keeps the record of
// a sidecar file until the file changes), so that a develop reads its sidecar from disk once; else
// what the decoder's reader finds. The scan that record's parse made comes along while the manager
// keeps it; else one is made here, and the develop takes it instead of scanning the text again.
std::shared_ptr<const pm::xmp::ScannedXmpText> developTextOf(const std::string& path,
                                                             pm::xmp::XMPSidecarManager& sidecars) {
  if (const std::optional<std::string> sidecar = pm::xmp::findSidecar(path))
    if (const std::shared_ptr<const pm::xmp::XMPMetadata> record = sidecars.metadataOfSidecar(*sidecar);
        record && record->xmlText) {
      if (auto scan = record->scanned.scan.lock(); scan && scan->scan && scan->text == *record->xmlText)
        return scan;
      return scannedText(*record->xmlText);
    }
  return scannedText(pm::decode::developSettingsText(path));
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? pm::text::trimWhitespace(*text) : std::string();
}

} // namespace

void fillDevelopRequest(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                        const CameraProfileLookup& cameraProfile, pm::decode::PreviewRequest& request) {
  request.orientation = exifOfTransform(sidecarTurnFromFile(path));
  // Every develop field of the request comes from one reading of the sidecar, the one the develop
  // makes its map from.
  std::shared_ptr<const pm::xmp::ScannedXmpText> text = developTextOf(path, sidecars);
  std::optional<pm::xmp::CameraRawSettings> settings;
  if (text->scan && !text->text.empty()) {
    settings = pm::xmp::readDevelopSettings(*text->scan).settings;
    request.engineChoice = trimmed(settings->jwSource);
    request.outputSpace = trimmed(settings->jwColorSpace);
    const pm::xmp::CameraRawSettings bypassed = applySectionBypass(*settings);
    if (lookDisplayName(bypassed.jwLook)) request.look = *bypassed.jwLook;
  }
  if (cameraProfile)
    if (auto pair = cameraProfile(path, settings ? &*settings : nullptr)) {
      request.cameraProfile = pair->first;
      request.profileLook = pair->second;
    }
  request.sidecarXmp = text->text;
  request.sidecarScan = std::move(text);
}

} // namespace pm::cache
