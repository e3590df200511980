// SPDX-License-Identifier: GPL-3.0-or-later
// The current develop state of a source as a render recipe.
#include "cache/develop_state.h"

#include "xmp/sidecar_manager.h"

namespace pm::cache {

XMPTransformState currentTransformState(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                                        const DevelopStateHooks& hooks) {
  if (hooks.transformStateOverride)
    if (auto state = hooks.transformStateOverride(path))
      return *state;
  return XMPTransformState();
}

XMPTransformState transformStateFromSettings(const std::optional<pm::xmp::CameraRawSettings>& settings,
                                             std::optional<int32_t> sidecarOrientation, const std::string& path,
                                             const DevelopStateHooks& hooks) {
  XMPTransformState state;
  state.orientation = sidecarOrientation;
  return state;
}

XMPTransformState completeTransformState(XMPTransformState recipe, const std::string& path,
                                         std::string_view sourceText,
                                         const std::optional<pm::xmp::CameraRawSettings>& settings,
                                         const DevelopStateHooks& hooks) {
  return recipe;
}

pm::xmp::CameraRawSettings applySectionBypass(const pm::xmp::CameraRawSettings& settings) {
  return settings;
}

std::optional<std::string> slotsText(const pm::xmp::CameraRawSettings& settings) {
  return std::nullopt;
}

std::optional<std::string> curveChannelsText(const pm::xmp::CameraRawSettings& settings) {
  return std::nullopt;
}

bool isNeutralDevelop(const pm::xmp::CameraRawSettings& settings) {
  return true;
}

const std::vector<std::pair<std::string, std::string>>& builtInLooks() {
  static const std::vector<std::pair<std::string, std::string>> looks{
      {"bw", "Black & White"},
      {"kodak-portra-400", "Kodak Portra 400"},
      {"kodak-kodachrome-64", "Kodak Kodachrome 64"},
      {"kodak-tri-x-400", "Kodak Tri-X 400"},
  };
  return looks;
}

std::optional<std::string> lookDisplayName(const std::optional<std::string>& lookId) {
  if (!lookId || lookId->empty())
    return std::nullopt;
  for (const auto& [id, name] : builtInLooks())
    if (id == *lookId)
      return name;
  return std::nullopt;
}

} // namespace pm::cache
