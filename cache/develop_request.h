// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's develop built from the record its one reading made, by the rules every road shares
// (the editor, the thumbnails and the export), and the develop part of a photo's preview decode
// request built from that record in one place, so that each road develops a photo alike.
#pragma once

#include "decode/develop_map.h"
#include "decode/preview_decode.h"
#include "foundation/compat/ns_any.h"
#include "xmp/develop_settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pm::xmp {
class XMPSidecarManager;
} // namespace pm::xmp

namespace pm::cache {

// The camera profile and its look that apply to a photo, from its sidecar's settings (null when it
// has none); none when no profile applies.
using CameraProfileLookup = std::function<std::optional<std::pair<std::string, std::string>>(
    const std::string& path, const pm::xmp::CameraRawSettings* settings)>;

// What a develop is built with beyond its record: services of the layers above this one. An empty
// member finds nothing.
struct DevelopLookups {
  CameraProfileLookup cameraProfile;
  // The installed colour profile file a stored profile name stands for; none for the names that
  // assign no profile and for a name no installed profile has.
  std::function<std::optional<std::string>(const std::string& name)> installedProfile;
};

// The develop of a photo from its record (null: the neutral develop, the defaults alone): the
// record's map with its defaults (a white balance in kelvin read through the photo's own white),
// the sliders an older sidecar holds only under their older names at rest, a look this program
// does not know left out, the assigned colour profile as "cr.icc" (the one the standard camera
// profile names, else JWICCProfile's, when installed) and the record's chain as "pm.chain".
// Builds from the record alone: nothing is read again. report, when given, receives the reading's
// report (its field count, ICC name and camera profile).
ns::Dict developOf(const pm::xmp::DevelopRecord* record, const std::string& photoPath,
                   const DevelopLookups& lookups, pm::decode::JWDevelopXMPReport* report = nullptr);

// The record a photo's develop comes from: its sidecar's (the one the sidecar manager read for its
// metadata, kept until the file changes), else, for a picture that is not a RAW file, its embedded
// packet's (other editors carry their develop settings there); none when there is neither or the
// text is empty. A sidecar the manager cannot parse is still read for its develop, once.
std::shared_ptr<const pm::xmp::DevelopRecord> developRecordFor(const std::string& path,
                                                               pm::xmp::XMPSidecarManager& sidecars);

// Fills the request's develop fields from the photo's record (developRecordFor): the turn from the
// file's orientation to the sidecar's, the sidecar's engine, colour space and look (unless its
// section is bypassed or the look is unknown), the camera profile lookups.cameraProfile names (when
// set), whether the record's settings are already applied, and the develop (developOf), which the
// develop builds its steps from. The path, size and whether ordinary images go through the develop
// are the caller's.
void fillDevelopRequest(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                        const DevelopLookups& lookups, pm::decode::PreviewRequest& request);

} // namespace pm::cache
