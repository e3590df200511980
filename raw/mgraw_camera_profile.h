// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's DCP parser: a camera profile (or a DNG's IFD0 profile tags) read from the
// whole file's bytes into a profile record. Safe on any thread.
#pragma once

#include "raw/mgraw_colour.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mgraw {

struct CameraProfile {
  std::string name;                 // ProfileName
  std::string uniqueCameraModel;    // UniqueCameraModel
  std::string calibrationSignature; // ProfileCalibrationSignature
  DngColorRecord colour;            // illuminants, matrices, neutral, white xy, baseline exposure
  std::optional<HueSatMap> hueSatMap1, hueSatMap2, lookTable;
  std::optional<ToneCurve> toneCurve;
  double baselineExposureOffset = 0; // stops; 0 unless finite
  std::optional<uint32_t> embedPolicy;
  std::optional<uint32_t> defaultBlackRender;
};

// Either a profile or an error text.
struct CameraProfileResult {
  std::optional<CameraProfile> profile;
  std::string error;
};

// Limits of the parser, each bounding the work on a hostile file.
inline constexpr uint32_t kProfileMaxIfdEntries = 4096;     // no real IFD0 holds more
inline constexpr uint64_t kProfileMaxValueBytes = 64 << 20; // a 4096-entry look table is far below

CameraProfileResult parseCameraProfile(const uint8_t* data, size_t size);

} // namespace mgraw
