// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's develop from its record, and the develop part of its preview decode request.
#include "cache/develop_request.h"

#include "cache/background_stand_ins.h"
#include "cache/develop_state.h"
#include "decode/standard_white_balance.h"
#include "foundation/filetypes.h"
#include "foundation/input_file.h"
#include "foundation/text.h"
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

namespace pm::cache {

namespace {

// The EXIF code of a mirror-then-turn transform.
int32_t exifOfTransform(const vxlib::imageio::OrientationTransform& t) {
  // Both tables are indexed by the number of quarter turns: one turn gives 6 unmirrored and 7
  // mirrored.
  static const int32_t plain[4] = {1, 6, 3, 8};
  static const int32_t mirrored[4] = {2, 7, 4, 5};
  // The remainder of a negative number is negative in C++, so 4 is added: -1 turns become 3, which
  // gives code 8 when unmirrored.
  const int32_t q = ((t.quarterTurns % 4) + 4) % 4;
  return t.mirrored ? mirrored[q] : plain[q];
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? pm::text::trimWhitespace(*text) : std::string();
}

// The record of a text read here, none for an empty one.
std::shared_ptr<const pm::xmp::DevelopRecord> recordOfText(const std::string& text) {
  // A null record leads developOf to the neutral develop.
  if (text.empty()) return nullptr;
  return std::make_shared<const pm::xmp::DevelopRecord>(pm::xmp::developRecordOf(pm::xmp::scanXmpText(text)));
}

} // namespace

ns::Dict developOf(const pm::xmp::DevelopRecord* record, const std::string& photoPath,
                   const DevelopLookups& lookups, pm::decode::JWDevelopXMPReport* report) {
  pm::decode::JWDevelopXMPReport local;
  // Readings always go into info, whether or not the caller wants a report. The reset that follows
  // clears a reused report even when there is no record.
  pm::decode::JWDevelopXMPReport& info = report ? *report : local;
  info = pm::decode::JWDevelopXMPReport();
  pm::decode::JWDevelopSettingMap map;
  if (!record) {
    pm::decode::JWDevelopDefaults(map);
  } else {
    const pm::xmp::DevelopTextReading& reading = record->reading;
    info.fields = reading.found;
    info.iccName = reading.iccName;
    info.bounded = reading.bounded;
    pm::decode::JWDevelopFromSettings(reading.settings, map, &info,
                                      pm::decode::JWPhotoWhiteOf(photoPath).asShot);
    pm::xmp::logBoundedDevelop(photoPath, info.bounded);
  }
  ns::Dict develop = pm::decode::JWDevelopDictOf(map);
  // Without a record the defaults are the whole develop: no profile or chain is added.
  if (!record) return develop;
  pm::decode::restLegacySliders(info, develop);
  // The map holds the record's look, negative and OpenFX effect; a look this program does not
  // know is not developed.
  if (const ns::Any* look = develop.find("cr.look"); look && !lookDisplayName(look->stringValue()))
    develop.erase("cr.look");
  std::optional<std::string> iccPath;
  // The camera profile's name is tried first, and the ICC name only if that finds nothing. The
  // test guards the calls, since calling an empty std::function throws.
  if (lookups.installedProfile) {
    if (!info.cameraProfile.empty()) iccPath = lookups.installedProfile(info.cameraProfile);
    if (!iccPath && !info.iccName.empty()) iccPath = lookups.installedProfile(info.iccName);
  }
  if (iccPath) develop.set("cr.icc", *iccPath);
  if (record->chain && !record->chain->empty()) develop.set("pm.chain", *record->chain);
  return develop;
}

// Once a sidecar is found it decides alone: each path through that branch returns, so the embedded
// packet is not consulted even if the sidecar is empty or unreadable.
std::shared_ptr<const pm::xmp::DevelopRecord> developRecordFor(const std::string& path,
                                                               pm::xmp::XMPSidecarManager& sidecars) {
  if (const std::optional<std::string> sidecar = pm::xmp::findSidecar(path)) {
    if (const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = sidecars.metadataOfSidecar(*sidecar);
        metadata && metadata->develop.record) {
      if (!metadata->xmlText || metadata->xmlText->empty()) return nullptr;
      return metadata->develop.record;
    }
    // Reached when the manager offers no metadata or no develop record for the sidecar; the file
    // is then read directly.
    std::string text;
    if (!pm::readInputFile(*sidecar, text, nullptr)) return nullptr;
    return recordOfText(text);
  }
  if (pm::filetypes::isRawFile(path)) return nullptr;
  // The manager's record is taken only when its metadata came from the embedded packet; otherwise
  // the packet is read from the photo here.
  if (const std::shared_ptr<const pm::xmp::XMPMetadata> metadata = sidecars.metadataFor(path);
      metadata && metadata->origin == pm::xmp::kOriginEmbedded && metadata->develop.record)
    return metadata->develop.record;
  // A missing packet becomes an empty text, and so a null record.
  return recordOfText(pm::xmp::embeddedXMPText(path).value_or(std::string()));
}

void fillDevelopRequest(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                        const DevelopLookups& lookups, pm::decode::PreviewRequest& request) {
  // Set before the record is looked up, so the turn applies to photos without develop settings
  // too.
  request.orientation = exifOfTransform(sidecarTurnFromFile(path));
  // Every develop field of the request comes from the one record of the photo's develop.
  const std::shared_ptr<const pm::xmp::DevelopRecord> record = developRecordFor(path, sidecars);
  // Points into the record, which the local shared pointer keeps alive to the end of the function.
  const pm::xmp::CameraRawSettings* settings = record ? &record->reading.settings : nullptr;
  if (settings) {
    request.engineChoice = trimmed(settings->jwSource);
    request.outputSpace = trimmed(settings->jwColorSpace);
    // Only the look is taken from the bypassed copy; the engine, colour space and applied flag
    // come from the settings as stored.
    const pm::xmp::CameraRawSettings bypassed = applySectionBypass(*settings);
    if (lookDisplayName(bypassed.jwLook)) request.look = *bypassed.jwLook;
    request.developAlreadyApplied = settings->alreadyApplied == true;
  }
  // Asked even when settings is null, so a photo without a record can still get a camera profile.
  if (lookups.cameraProfile)
    if (auto pair = lookups.cameraProfile(path, settings)) {
      request.cameraProfile = pair->first;
      request.profileLook = pair->second;
    }
  // Built from the same record as the fields above, so the request cannot mix two readings of a
  // sidecar that changes meanwhile. A null record still gives a develop, the neutral one.
  request.develop = std::make_shared<const ns::Dict>(developOf(record.get(), path, lookups));
}

} // namespace pm::cache
