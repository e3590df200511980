// SPDX-License-Identifier: GPL-3.0-or-later
// Making the camera-profile stage the develop core applies: from a profile choice (profile id,
// 0x1F, look id) and a photo, the profile's maps for the photo's white, its look table, the
// look's table, cube, curves and grey switch, gain and shoulder, cached per content key. Also the
// two hooks the stage maker calls: the profile resolver and the look loader.
//
// Every function may run on any thread; the hooks and the stage cache are guarded by
// JWCameraProfileLock, held only for look-ups and stores.
#pragma once

#include "develop/source_prepasses.h"
#include "editor/camera_profile_data.h"
#include "raw/mgraw_colour.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pm::editor {

using pm::develop::JWCameraProfileStage;
using pm::develop::JWCameraProfileStageRef;

// (profile id, photo path, DCP-path buffer, capacity, photo-path buffer, capacity) → true when a
// DCP file was found; the buffers then hold NUL-terminated paths.
using JWCameraProfileResolveHook =
    std::function<bool(const char* profileId, const char* photoPath, char* dcpPath, size_t dcpCapacity,
                       char* readPath, size_t readCapacity)>;
// (look id, photo path) → the look, or null.
using JWCameraProfileLookHook =
    std::function<JWCameraProfileLookDataRef(const char* lookId, const char* photoPath)>;

// Install (or, empty, remove) the hooks; the installed ones, read under the lock.
void JWInstallCameraProfileResolveHook(JWCameraProfileResolveHook hook);
void JWInstallCameraProfileLookHook(JWCameraProfileLookHook hook);
JWCameraProfileResolveHook JWInstalledCameraProfileResolveHook();
JWCameraProfileLookHook JWInstalledCameraProfileLookHook();

inline constexpr char kProfileLookSeparator = '\x1F';
inline constexpr size_t kProfilePathCapacity = 2048; // each resolver buffer, NUL included

// The stage for a profile choice and photo, or null when nothing applies.
JWCameraProfileStageRef JWCameraProfileStageFor(const std::string& choice, const std::string& photoPath);
// (profile id, look id): before and after the first 0x1F; without one, the whole choice and "".
std::pair<std::string, std::string> JWCameraProfileSpecSplit(const std::string& choice);
// Weight of calibration illuminant 1 (0..1) for the white of the file read: a DNG's as-shot
// white (or neutral), else 5500 K.
double JWCameraProfileIlluminantWeight(const mgraw::CameraProfile& profile, const std::string& readPath);
// A Fujifilm RAF's exposure bias in stops (directory tag 0x9650), NaN when there is none.
double JWRafExposureBias(const std::string& path);
// A map as a table, every value rounded to half precision; absent for none.
pm::develop::JWHueSatTable JWHueSatTableFromMap(const std::optional<mgraw::HueSatMap>& map);
pm::develop::JWHueSatTable JWHueSatTableRoundedToHalf(const pm::develop::JWHueSatTable& table);
// The nearest value a half-precision number holds (ties to even), kept as a float.
float JWRoundToHalf(float v);
// The look's four curves sampled 1024 times each (master, red, green, blue), or empty when all
// four are the identity.
std::vector<float> JWLookCurveTable(const JWCameraProfileLookData& look);

// The colour space of an RGB table's primaries code (0..4); sRGB for any other.
const mgraw::ColourSpace& JWRgbTableSpace(int32_t primaries);

// For tests: the stage cache's entries, and emptying it.
size_t JWCameraProfileStageCacheCount();
void JWCameraProfileStageCacheClear();

} // namespace pm::editor
