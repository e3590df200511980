// SPDX-License-Identifier: GPL-3.0-or-later
// The corrections that act on the develop's input before the develop kernel's own stages: the
// single-pass noise reduction, the camera profile (hue/saturation maps, look tables, the look's
// cube, the profile tone curve and a grey conversion) and the calibration of the primaries. Each
// wraps the develop builder's `src`: its helper effect is bound over the current `src`, drawn into
// a half-float raster over the rectangle that `src` covers in the develop's coordinates (in the
// picture's own pixels when that rectangle is the larger), and the result is bound as the new
// `src`. A pass with nothing to do, or one that cannot run, leaves
// `src` as it was.
//
// Also here: the camera-profile stage hook the editor installs, the process-wide profile
// texture cache, the image of a hue/saturation/value table, the cube and curve images of a
// profile, and the two 3×3 matrix routines of the passes.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_effect_inputs.h"
#include "develop/helper_effects.h"
#include "develop/raster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pm::develop {

// A hue/saturation/value table: the values hold hueDivisions × saturationDivisions ×
// valueDivisions triples (hue shift in degrees, saturation scale, value scale), value-major, then
// hue, then saturation. `valid` says whether the table is present at all.
struct JWHueSatTable {
  uint64_t hueDivisions = 0, saturationDivisions = 0, valueDivisions = 0;
  std::vector<float> values;
  bool srgbEncoded = false; // indexed in sRGB-encoded values
  bool valid = false;
};

// Everything the camera-profile pass applies for one photo, profile and look. Shared and
// read-only once made; every table value is already rounded to half precision.
struct JWCameraProfileStage {
  JWHueSatTable hueSat;                                       // the profile's map for this white
  JWHueSatTable profileLook;                                  // the profile's own look table
  std::array<float, 9> toMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};   // linear sRGB → ProPhoto, by rows
  std::array<float, 9> fromMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; // and back, by rows
  float gain = 1;
  float shoulderKnee = 0;     // 0: no highlight shoulder; at most 0.95
  std::string name;           // the profile's name, or the look's when a look applies
  std::string key;            // identifies the content; the texture cache's key
  double weight = 0;          // weight of calibration illuminant 1 behind `hueSat`
  JWHueSatTable lookHueSat;   // the look's own table
  uint64_t cubeDivisions = 0; // N samples per axis
  // N³ RGB triples, red slowest and blue fastest: triple (r × N + g) × N + b.
  std::vector<float> cubeValues;
  std::array<float, 9> cubeTo{1, 0, 0, 0, 1, 0, 0, 0, 1};   // ProPhoto → the cube's space, by rows
  std::array<float, 9> cubeFrom{1, 0, 0, 0, 1, 0, 0, 0, 1}; // and back
  int32_t cubeGamma = 0; // 0 linear, 1 sRGB, 2 gamma 1.8 with a linear toe, 3 gamma 2.2, 4 Rec. 709
  float cubeAmount = 0;
  bool hasCube = false;
  // Four curves of 1024 samples each (master, red, green, blue) at x = j / 1023, in
  // sRGB-encoded values; empty: no curve.
  std::vector<float> curveTable;
  bool grayscale = false;
  std::array<float, 3> grayY{0, 1, 0}; // luminance weights of ProPhoto RGB
};
using JWCameraProfileStageRef = std::shared_ptr<const JWCameraProfileStage>;

// The one mutex of the camera-profile hooks and caches (the editor's profile, look and stage
// caches and hooks, and the texture cache here). Held only for look-ups and stores, never while
// a file is read or a table built; not recursive.
std::mutex& JWCameraProfileLock();

// The stage hook: (profile choice, photo path) → the stage, or null when no profile applies. The
// choice is the profile id, 0x1F and the look id.
using JWCameraProfileStageHook =
    std::function<JWCameraProfileStageRef(const std::string& profileChoice, const std::string& photoPath)>;
// Installs (or, empty, removes) the process-wide stage hook. Any thread.
void JWInstallCameraProfileStageHook(JWCameraProfileStageHook hook);
// The installed hook (empty when none), read under the lock.
JWCameraProfileStageHook JWInstalledCameraProfileStageHook();

// A profile's five texture images; each may be missing.
struct JWProfileTextureSet {
  RasterRef hueSat, look, lookHue, cube, curve;
};

// The stage's textures from the process-wide cache (keyed by `key`), built outside the
// cache's lock on a miss. The cache is emptied as a whole when it holds more than 32 entries and
// a new set arrives.
JWProfileTextureSet JWCameraProfileTextures(const JWCameraProfileStage& stage);
// The number of sets the cache holds, and emptying it (for tests).
size_t JWCameraProfileTextureCacheCount();
void JWCameraProfileTextureCacheClear();

// The table as a saturation × (hue × value) divisions half-float image, unpremultiplied, one (hue shift,
// saturation scale, value scale, 1) texel per triple in stored order. Null when a side is 0 or above 16384,
// or the samples are not exactly three per texel.
RasterRef JWHueSatTableImage(const JWHueSatTable& table);
// The cube of N samples per axis as an (N × N) × N half-float image, texel (g × N + b, r). Null
// for N below 2 or above 256, or samples other than 3 N³.
RasterRef JWProfileCubeImage(const std::vector<float>& samples, uint64_t size);
// The stage's four curves (4 × 1024 samples: master, red, green, blue) as a 1024 × 1 half-float
// image, one curve per channel in that order. Null for any other count.
RasterRef JWProfileCurveTableImage(const std::vector<float>& table);
// A single tone curve as a 1024 × 1 half-float image: red the curve (resampled linearly over the
// samples), green, blue and alpha the identity (no channel curves). Null for fewer than 2 samples.
RasterRef JWProfileCurveImage(const std::vector<float>& samples);

// Wraps `src` in the noise-reduction effect (slots 57 to 61, the white balance, the sharpening
// scale); on success binds `srcRaw` to the previous `src` and writes `uNROn` 1.
void JWNoiseReductionPass(DevelopEffectBuilder& builder, const JWAdjustValues& values);
// Wraps `src` in the light or the full camera-profile effect of the stage the stage hook gives.
void JWCameraProfilePass(DevelopEffectBuilder& builder, const std::string& profileKey,
                         const std::string& sourcePath);
// Wraps `src` in the calibration effect (slots 95 to 100: red hue, red saturation, green hue,
// green saturation, blue hue, blue saturation). When noise reduction has not bound `srcRaw`,
// binds it to the uncalibrated input and writes `uNROn` 1.
void JWCalibrationPass(DevelopEffectBuilder& builder, const std::array<float, 6>& calibration);

// The noise-reduction effect's `uSrcPerCanvas` from the develop's own (none: not declared).
float JWNoiseReductionPerCanvas(std::optional<float> developPerCanvas);

// The passes by the effect they bind.
enum class JWSourcePass { noiseReduction, cameraProfileLight, cameraProfileFull, calibration };
// Test hook: sees each pass's shader after it is made and before it is drawn. Empty removes it.
void JWSetSourcePassObserver(std::function<void(JWSourcePass pass, const HelperShader& shader)> observer);

// Test hook: when set, each pass takes its effect from it instead of the process-wide effects
// (null: the effect did not build). Empty restores them.
void JWSetSourcePassEffects(std::function<HelperEffectRef(JWSourcePass pass)> effects);

// 3×3 double matrices by rows. Inverse by cofactors: false (out untouched) when |det| < 1e-300.
bool JWInvert3x3(const std::array<double, 9>& m, std::array<double, 9>& out);
// out = a × b.
void JWMultiply3x3(std::array<double, 9>& out, const std::array<double, 9>& a,
                   const std::array<double, 9>& b);

} // namespace pm::develop
