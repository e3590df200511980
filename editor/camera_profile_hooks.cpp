// SPDX-License-Identifier: GPL-3.0-or-later
// Installing the camera-profile hooks (see the header).
#include "editor/camera_profile_hooks.h"

#include "browser/inspector/exif_metadata.h"
#include "develop/source_prepasses.h"
#include "editor/camera_profile_stage.h"
#include "foundation/folders.h"
#include "raw/camera_profile_catalog.h"

#include <mutex>

namespace pm::editor {

namespace {

// An empty choice stops here. JWCameraProfileStageFor reads an empty choice as "embedded" once a
// resolver is installed, so without this check a photo with no choice would still be given its own
// profile.
JWCameraProfileStageRef stageHook(const std::string& choice, const std::string& photoPath) {
  if (choice.empty()) return nullptr;
  return JWCameraProfileStageFor(choice, photoPath);
}

// Null arguments become empty strings before the catalogue sees them. An id that yields no path
// gives null, and the stage is then made from the profile alone, if there is one.
JWCameraProfileLookDataRef lookHook(const char* lookId, const char* photoPath) {
  const std::string path =
      pm::raw::CameraProfileCatalog::lookPathForFile(lookId ? lookId : "", photoPath ? photoPath : "");
  return path.empty() ? nullptr : JWCameraProfileLookDataLoad(path);
}

} // namespace

std::string importedProfilesFolder() {
  return pm::folders::roamingData("CameraProfiles/Imported");
}

bool cameraIdentityFromMetadata(const std::string& path, std::string& make, std::string& model) {
  return pm::browser::inspector::cameraMakeAndModel(path, make, model);
}

void installCameraProfileHooks() {
  static bool installed = false; // a plain flag: start-up runs on one thread
  if (installed) return;
  // Set before the installs, so a repeat call returns at once and replaces neither the hooks nor
  // the imported root.
  installed = true;
  pm::develop::JWInstallCameraProfileStageHook(stageHook);
  JWInstallCameraProfileResolveHook(&pm::raw::CameraProfileCatalog::resolveProfilePathHook);
  JWInstallCameraProfileLookHook(lookHook);
  pm::raw::CameraProfileCatalog::setCameraIdentityFallback(cameraIdentityFromMetadata);
  pm::raw::CameraProfileCatalog::Config config;
  config.importedRoot = importedProfilesFolder();
  pm::raw::CameraProfileCatalog::configure(config);
}

} // namespace pm::editor
