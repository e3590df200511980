// SPDX-License-Identifier: GPL-3.0-or-later
// The render arguments of one develop, built from a develop map (or a chain step's settings)
// through the flat settings map: the 101 slots clamped to their ranges, the section bypass applied,
// curves, wheels, HSL curves, the LUT resolved, masks, node and HDR spaces, geometry and lens.
// A render never looks at the develop map again.
//
// The builders are pure functions of their input apart from the process-wide LUT resolver that
// preview decoding installs at start (read without a lock); any thread.
#pragma once

#include "decode/chain_step.h"
#include "decode/develop_map.h"
#include "foundation/compat/ns_any.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

// Section bits of "cr.bypass".
enum JWSectionBypassBit : int32_t {
  kSectionBasic = 1,
  kSectionToneCurve = 2,
  kSectionDetail = 4,
  kSectionFilm = 8,
  kSectionLook = 16,
  kSectionOutput = 32,
  kSectionEffects = 64,
  kSectionColorGrading = 128,
  kSectionMasks = 256,
  kSectionColorMixer = 512,
  kSectionLens = 1024,
  kSectionCalibration = 2048,
};

// Where a develop runs.
enum JWDevelopDevice : int32_t { kDeviceDefault = 0, kDeviceCPU = 1, kDeviceGPU = 2 };

struct JWRawDevelopArgs {
  std::vector<float> slots; // the 101 slot values in slot order (always 101 after a build)
  std::string iccProfile;   // path of the assigned ICC profile ("cr.icc")
  uint8_t preserveHighlights = 1;
  uint8_t preserveColors = 1;
  uint8_t printSimulation = 0;
  std::string lutPath; // the .cube file, resolved and checked
  uint8_t cmykSimulation = 0;
  std::vector<float> toneCurve;                // master curve: x,y pairs in 0..1
  std::array<std::vector<float>, 3> rgbCurves; // red, green, blue
  uint8_t labCurvesActive = 0;                 // some Lab curve differs from the identity
  std::array<std::vector<float>, 3> labCurves; // L, a, b
  uint8_t abLink = 0;                          // the b curve follows the a curve
  float straighten = 0;                        // degrees
  float transformVertical = 0, transformHorizontal = 0, transformRotate = 0, transformAspect = 0;
  float transformScale = 100;
  float transformX = 0, transformY = 0;
  uint8_t transformConstrain = 1;
  float cropLeft = 0, cropTop = 0, cropRight = 1, cropBottom = 1; // fractions of the frame
  int32_t lutDomain = 0;
  int32_t lutInputSpace = 0, lutInputGamma = 0; // node colour-space and gamma ids
  std::vector<float> wheels;                    // the colour-wheel array (19 values)
  std::vector<float> hsl;                       // the HSL curves array
  int32_t orientation = 1;                      // EXIF 1..8 of the decoded source; set by chains and graphs
  uint8_t denoise = 0;
  std::string look;
  uint8_t lensOn = 0;
  std::string lensName; // a lens chosen by hand
  uint8_t lensAuto = 1;
  std::string masksJson;
  uint8_t maskLimitsNode = 0;
  int32_t nodeColorSpace = 0, nodeGamma = 0; // 0 = none
  uint8_t hdr = 0;
  uint8_t p3 = 0;            // only with hdr
  int32_t workingSpace = 0;  // node colour-space id; only with hdr
  float hdrCeiling = 0;      // only with hdr
  int32_t assignMode = 0;    // how an ordinary image's codes are read (1 pq, 2 hlg, 3 p3, 4 Adobe RGB)
  int32_t outputSpaceId = 0; // row of the output colour-space table, 0 for none
  uint8_t workingSpaceChosen = 0;
  std::string profile, profileLook;
  std::string spotsJson;
  int32_t device = kDeviceDefault; // set by the caller, not the builder
  uint8_t hasInheritedCrop = 0;    // a crop of an earlier step is carried
  std::array<float, 4> inheritedCrop = {0, 0, 1, 1};
};

// Fills the arguments from a settings map. fileCheck, when set, says whether a LUT file exists;
// a LUT it rejects is dropped. A relative LUT path is taken from the photo's folder (the folder of
// its sidecar) when photoPath is given (pm::decode::lutPathForPhoto).
void JWRawDevelopArgsFromSettings(JWRawDevelopArgs& args, const pm::decode::JWSettingsMap& settings,
                                  const std::function<bool(const std::string& path)>& fileCheck,
                                  const std::string& photoPath = {});
// The same from the develop's dictionary, read in place.
void JWRawDevelopArgsFromSettings(JWRawDevelopArgs& args, const ns::Dict& settings,
                                  const std::function<bool(const std::string& path)>& fileCheck,
                                  const std::string& photoPath = {});
// From a develop map, a LUT kept only when a file or folder exists at its path.
JWRawDevelopArgs JWChainArgs(const ns::Dict& develop, const std::string& photoPath = {});
// From a chain step's settings (an empty develop for a null step).
JWRawDevelopArgs JWPostChainArgs(const pm::decode::ChainStep& step);

// Makes the HDR fields consistent: without HDR no P3, working space or Lab curves; with HDR and no
// node space, the working space (or Display P3 / Rec. 2020) becomes it.
void JWNormalizeHDRArgs(JWRawDevelopArgs& args);

// Hands a crop from one step of a chain or graph to the next: the step inherits the carried crop,
// and a step with geometry of its own carries its crop on.
void JWCarryCrop(JWRawDevelopArgs& args, bool& carried, std::array<float, 4>& rectangle);

// Whether a later step of a chain with these arguments leaves its source as it is: every slot at
// its default, no curve off the diagonal, the wheels and HSL at rest, no LUT, look, profile, mask,
// spot, geometry, lens, colour space, output space or HDR. Its develop would only round the
// picture once more.
bool JWArgsAtRest(const JWRawDevelopArgs& args);

// The b curve copies the a curve when linked; without a Lab curve that differs from the identity
// (at least two points, some 0.002 off the diagonal) all three are emptied and the link cleared.
void JWNormalizeLabCurves(JWRawDevelopArgs& args);

} // namespace pm::develop
