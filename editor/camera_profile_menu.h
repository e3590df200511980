// SPDX-License-Identifier: GPL-3.0-or-later
// The camera profile and look menu's rules: which profile and look a photo develops with, the
// look title on the profile button, and the numbered profile items of the editor's menus. The
// controller's menu, import and snapshot fields use them (camera_profile_menu.cpp).
#pragma once

#include "editor/file_host.h"
#include "raw/camera_profile_catalog.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace pm::editor {

// Which RAW files develop, and the (profile, look) a photo develops with: raw/'s, on every road.
using pm::raw::effectiveCameraProfile;
using pm::raw::isDevelopableRaw;
// The catalogue's resolution of the effective pair; absent when there is none or it is empty.
std::optional<std::string> resolvedCameraProfile(const std::string& path, const std::string& profile,
                                                 const std::string& look);
// The develop to render with: "cr.profile" (and "cr.profileLook" when the pair has a look) set to
// the effective pair; unchanged when it is absent.
ns::Dict withEffectiveCameraProfile(const std::string& path, const ns::Dict& develop);

// The look shown on the profile button: a built-in look's name, else the installed ICC profile's
// name, else "sRGB (default)" with isDefault set.
std::string currentLookTitle(const ns::Dict& develop, bool& isDefault);

// A profile item of a menu: its id is "dcp:" and the number of entries the table held before,
// and the table maps that id to the profile value the item applies.
PMMenuItem addProfileMenuItem(std::map<std::string, std::string>& table, const PMEditorFileHost& host,
                              const std::string& title, const std::string& value, bool checked);

} // namespace pm::editor
