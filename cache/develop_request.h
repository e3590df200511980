// SPDX-License-Identifier: GPL-3.0-or-later
// The develop part of a photo's preview decode request: what the thumbnails and the export both
// hand the develop, built in one place so that both develop a photo alike.
#pragma once

#include "decode/preview_decode.h"
#include "xmp/develop_settings.h"

#include <functional>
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

// Fills the request's develop fields: the turn from the file's orientation to the sidecar's, the
// sidecar's engine, colour space and look (unless its section is bypassed or the look is unknown),
// the camera profile cameraProfile names (when set) and the develop text (the sidecar's, or the
// packet embedded in an ordinary picture without one). The path, size and whether ordinary images
// go through the develop are the caller's.
void fillDevelopRequest(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                        const CameraProfileLookup& cameraProfile, pm::decode::PreviewRequest& request);

} // namespace pm::cache
