// SPDX-License-Identifier: GPL-3.0-or-later
// Installing the camera-profile hooks the develop core and the catalogue call: the stage hook,
// the catalogue's profile resolver, the look loader and the catalogue's camera-identity
// fallback; and configuring the catalogue with the imported-profiles folder.
#pragma once

#include <string>

namespace pm::editor {

// The first call installs the hooks and configures the catalogue; later calls do nothing. Runs at
// start-up on the thread that starts the browser, before any develop.
void installCameraProfileHooks();

// The catalogue's camera-identity fallback: the TIFF make and model of the photo's merged image
// properties (the inspector's reading). True, writing both, only when they were read and name a model.
bool cameraIdentityFromMetadata(const std::string& path, std::string& make, std::string& model);

// The folder imported camera profiles are copied into.
std::string importedProfilesFolder();

} // namespace pm::editor
