// SPDX-License-Identifier: GPL-3.0-or-later
// The current develop state of a source as a render recipe: the sidecar's develop settings with
// bypassed sections removed, condensed into the recipe's fields, completed with the decoder
// engine and colour texts. Also the built-in looks, the neutral-develop test and the texts of
// numbered adjustments and per-channel curves that other parts of the program share.
//
// Nothing is stored between calls; any thread. Hooks run with no lock held.
#pragma once

#include "cache/render_recipe.h"
#include "xmp/develop_settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::xmp {
class XMPSidecarManager;
}

namespace pm::cache {

// The host answers a develop state consults (members of the cache's hooks); each may be empty.
struct DevelopStateHooks {
  // Replaces the whole state of a source (no completion follows).
  std::function<std::optional<XMPTransformState>(const std::string& path)> transformStateOverride;
  // Whether a look id is one the program knows; when empty every id is taken.
  std::function<bool(const std::string& lookId)> isKnownLook;
  // The camera-profile text in effect for a source, appended to `rawEngine`.
  std::function<std::optional<std::string>(const std::string& path,
                                           const pm::xmp::CameraRawSettings* settings)>
      cameraProfileText;
};

// The source's current develop state.
XMPTransformState currentTransformState(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                                        const DevelopStateHooks& hooks);

// The recipe of a develop (settings may be none), before completion. A sidecar number that is
// not finite counts as absent.
XMPTransformState transformStateFromSettings(const std::optional<pm::xmp::CameraRawSettings>& settings,
                                             std::optional<int32_t> sidecarOrientation,
                                             const std::string& path, const DevelopStateHooks& hooks);

// Adds the engine, transfer, working and camera-profile texts, and for a source that goes through
// the develop the develop engine (the renderer's key, or the fall-back's while there is none).
XMPTransformState completeTransformState(XMPTransformState recipe, const std::string& path,
                                         std::string_view sourceText,
                                         const std::optional<pm::xmp::CameraRawSettings>& settings,
                                         const DevelopStateHooks& hooks);

// A copy of the settings without the sections the user bypassed.
pm::xmp::CameraRawSettings applySectionBypass(const pm::xmp::CameraRawSettings& settings);

// "28=12.00,63=210.00": numbered adjustments away from their defaults; none when there are none.
std::optional<std::string> slotsText(const pm::xmp::CameraRawSettings& settings);
// "x,y;x,y|...|..." for the red, green and blue curves; none when no channel leaves the diagonal.
std::optional<std::string> curveChannelsText(const pm::xmp::CameraRawSettings& settings);
// Whether a develop leaves a photo untouched (without the bypass).
bool isNeutralDevelop(const pm::xmp::CameraRawSettings& settings);

// (id, display name) of the built-in looks.
const std::vector<std::pair<std::string, std::string>>& builtInLooks();
// The display name of a built-in look; none for no id, an empty one or an unknown one.
std::optional<std::string> lookDisplayName(const std::optional<std::string>& lookId);

} // namespace pm::cache
