// SPDX-License-Identifier: GPL-3.0-or-later
// The develop settings record the develop core consumes: clamped slot values, the lookup images
// the kernels sample, the colour-wheel block, the mask and spot texts and the measurements the
// develop core fills in. Images are shared immutable rasters, so copying the record shares them
// and copies the strings.
#pragma once

#include "develop/raster.h"

#include <array>
#include <cstdint>
#include <string>

namespace pm::develop {

inline constexpr int32_t kAdjustSlotCount = 101;
inline constexpr int32_t kColorWheelValueCount = 19;

// The wheels at rest: four x, four y, four luminance values at 0, four saturation values at 1,
// and the three zone extents.
inline constexpr std::array<float, kColorWheelValueCount> kColorWheelsRest = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12f, 0.22f, 0.22f};

// The default of slot k from the develop-slot table.
float adjustSlotDefault(int32_t slot);

struct JWAdjustValues {
  JWAdjustValues(); // slots at their defaults, everything else as below

  std::array<float, kAdjustSlotCount> slots{}; // slider units, slot order
  uint8_t preserveColors = 1;
  uint8_t printSimulation = 0;
  float printL0 = 0; // print-simulation L* bounds, measured by the develop core
  float printL1 = 1;
  float desatWhiteMax = 1; // measured top luminance for desaturating whites (1 = unmeasured)
  float toneWhite = 0;     // measured top of the picture before exposure (0 = unmeasured)
  float sharpenScale = 1;  // rendered size over the full-size picture
  uint8_t noiseReductionApplied = 0;
  RasterRef toneCurveImage; // master and RGB curves
  uint8_t toneCurveActive = 0;
  uint8_t rgbCurvesActive = 0;
  std::array<float, kColorWheelValueCount> wheels = kColorWheelsRest;
  RasterRef hslImage; // 1024 × 6
  uint8_t hslActive = 0;
  uint8_t cmykSimulation = 0;
  int32_t cmykDebug = 0; // single-plate view, 0 = off
  RasterRef lutImage;
  int32_t lutSize = 0;
  int32_t lutDomain = 0;
  int32_t lutInputSpace = 0;
  int32_t lutInputGamma = 0;
  int32_t lookId = 0;                           // 1 bw, 2 portra 400, 3 kodachrome 64, 4 tri-x 400; 0 none
  std::array<float, 4> vigFrame = {0, 0, 1, 1}; // left, top, right, bottom
  int32_t sectionsBypassed = 0;
  std::string masksJson;
  std::array<float, 4> maskFrame = {0, 0, 1, 1};
  float maskFrameAspect = 0;
  int32_t nodeColorSpace = 0;
  int32_t nodeGamma = 0;
  uint8_t hdr = 0;
  float hdrCeiling = 0;
  uint8_t workingSpaceChosen = 0;
  uint8_t maskLimitsNode = 0; // the develop applies only where the masks select (blend switch)
  uint8_t maskBlendForce = 0; // blend the source back even without an active mask
  RasterRef nodeInput;        // the image entering the develop when there are masks
  std::string profileKey;     // profile, then 0x1F and the profile's look when there is one
  std::string sourcePath;
  std::string spotsJson;
  uint8_t spotsApplied = 0;
  uint8_t localAdjustments = 1;   // the local-adjustments switch
  std::string maskLimitsNodeText; // "cr.maskLimitsNode"
  RasterRef maskPixelSource;      // what colour and luminance masks read (the decoded source)
};

} // namespace pm::develop
