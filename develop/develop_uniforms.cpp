// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's uniforms from its settings (see the header).
#include "develop/develop_uniforms.h"

#include "develop/colour_math.h"
#include "develop/develop_preparation.h"
#include "develop/develop_strips.h"
#include "develop/local_maps.h"
#include "develop/lut_rebase.h"
#include "develop/node_key_cache.h"
#include "develop/node_spaces.h"
#include "develop/raw_engine_switches.h"
#include "develop/source_prepasses.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <utility>

namespace pm::develop {

namespace develop_uniforms_detail {

// The row index is the look id: JWLookFor indexes this table with ids 1 to 4, and row 0 is the
// neutral look for any other id. A new row therefore also needs the id range widened there and in
// uLookOn. Every matrix row adds up to 1 (0.97 + 0.05 − 0.02 in the third look, for instance), so
// equal red, green and blue come out unchanged. The last value is grain that is added to the grain
// slider.
const JWLookRow kLooks[5] = {
    {"", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 0, {0, 0, 0}, 0, 0, 1, {0, 0, 0}, {0, 0, 0}, 0},
    {"bw", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 1, {0.299f, 0.587f, 0.114f}, 0.1f, 0, 1, {0, 0, 0}, {0, 0, 0}, 0},
    {"kodak-portra-400",
     {0.97f, 0.05f, -0.02f, 0.02f, 0.96f, 0.02f, -0.02f, 0.04f, 0.98f},
     0.85f,
     0,
     {0, 0, 0},
     -0.1f,
     0.035f,
     0.975f,
     {-0.006f, 0.008f, 0.004f},
     {0.018f, 0.008f, -0.014f},
     0},
    {"kodak-kodachrome-64",
     {1.07f, -0.05f, -0.02f, -0.02f, 1.03f, -0.01f, -0.03f, 0.06f, 0.97f},
     1.22f,
     0,
     {0, 0, 0},
     0.22f,
     0,
     1,
     {-0.006f, 0, 0.008f},
     {0.01f, 0.004f, -0.008f},
     0},
    {"kodak-tri-x-400",
     {1, 0, 0, 0, 1, 0, 0, 0, 1},
     1,
     1,
     {0.24f, 0.56f, 0.2f},
     0.35f,
     0,
     1,
     {0, 0, 0},
     {0.008f, 0.004f, -0.004f},
     0.18f},
};

// Slots the binder reads, by number.
enum Slot : int {
  // The numbers are fixed positions in JWAdjustValues::slots, so changing one makes the binder
  // read another control. Exposure goes to its uniform as it is; most sliders are divided by 100
  // first.
  kExposure = 0,
  kTemperature = 1,
  kTint = 2,
  kContrast = 3,
  kShadows = 4,
  kSaturation = 5,
  kSmartSaturation = 6,
  kLabSaturation = 7,
  kDesatWhite = 8,
  kDensity = 9,
  kSmartDensity = 10,
  kGrain = 11,
  kSharpAmount = 12,
  kSharpRadius = 13,
  kSharpDetail = 14,
  kSharpMasking = 15,
  kVigAmount = 19,
  kVigMidpoint = 20,
  kVigRoundness = 21,
  kVigFeather = 22,
  kVigHighlights = 23,
  kDesatGray = 24,
  kHighlights = 25,
  kWhites = 26,
  kBlacks = 27,
  kTexture = 28,
  kClarity = 29,
  kDehaze = 30,
  kFilmSim = 55,
  kPrintSim = 56,
  kLuminanceNR = 57,
  kColorNR = 60,
  // Start of a run of 14 slots, 63 to 76, copied as one JWColorGradeRecord; the grain size follows
  // directly at 77.
  kColorGradeFirst = 63,
  kGrainSize = 77,
  kGrainRoughness = 78,
  // Start of the eight gray mixer amounts, slots 79 to 86.
  kBWFirst = 79,
  kShadowsTint = 93,
  kVigStyle = 94,
  // Start of the six calibration values, slots 95 to 100.
  kCalibrationFirst = 95,
};

// Both the lowest rest base and the threshold a measured HDR ceiling must exceed before it counts;
// see uPreserveRestBase in writeOutput.
constexpr float kPlainRestBase = 3.99f;
constexpr float kRestBaseDivisor = 1.05f;
constexpr float kMaxCeiling = 1024.0f;

// A function-local static is built on first use and its initialisation is thread-safe, so services
// can be installed even while other static objects are still being set up.
std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}

// Returns a bare reference to the shared set; the caller must hold servicesMutex for as long as it
// uses it.
DevelopUniformServices& installedServices() {
  static DevelopUniformServices services;
  return services;
}

// The copy is made before the lock is released, so the callbacks later run without the mutex and
// an install from another thread cannot change a set already in use.
DevelopUniformServices currentServices() {
  std::lock_guard<std::mutex> lock(servicesMutex());
  return installedServices();
}

void put(DevelopEffectBuilder& b, std::string_view name, float v) {
  b.setUniform(name, v);
}

void put2(DevelopEffectBuilder& b, std::string_view name, float x, float y) {
  const float v[2] = {x, y};
  b.setUniform(name, std::span<const float>(v, 2));
}

// Reads three floats from v, so a pointer into a larger array needs at least three values left, as
// with look.matrix + 6 in a nine-value matrix.
void put3(DevelopEffectBuilder& b, std::string_view name, const float* v) {
  b.setUniform(name, std::span<const float>(v, 3));
}

void put4(DevelopEffectBuilder& b, std::string_view name, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  b.setUniform(name, std::span<const float>(v, 4));
}

float sw(bool on) {
  return on ? 1.0f : 0.0f;
}

// A measured top: the value when strictly inside (0.001, 1), else 1 (NaN too).
float measuredTop(float v) {
  return v > 0.001f && v < 1.0f ? v : 1.0f;
}

// Needs lo <= hi, since the upper bound is applied last and would win.
float clampTo(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

// A preference read as a number when set, else the default.
float numberPreference(std::string_view key, float fallback) {
  // Only a missing value (Null) takes the default. Anything stored is converted by doubleValue and
  // can be out of range, which is why the callers clamp the result.
  const ns::Any value = ns::defaults::objectForKey(key);
  if (value.kind == ns::Any::Kind::Null) return fallback;
  return float(value.doubleValue());
}

// A texture child: clamped on both axes, linear, under the given image-to-shader scale.
DevelopChild textureChild(const RasterRef& image, float scaleX = 1, float scaleY = 1) {
  DevelopChild c;
  // A missing image becomes the placeholder, so each sampler still has something bound; whether
  // the kernel should use it is told by the separate on/off uniform.
  c.image = image ? image : developPlaceholderRaster();
  c.tiling = ChildTiling::clamp;
  c.sampling = ChildSampling::linear;
  // Entries 0 and 4 are the x and y scales on the diagonal of the matrix. Strips keep 1, while
  // local maps and the node key pass their pixel width and height.
  c.toImage[0] = scaleX;
  c.toImage[4] = scaleY;
  return c;
}

// "uSrcSize" as the mask-child binder wrote it, rounded (halves away from zero); 0 × 0 when the
// effect does not declare it.
std::pair<int32_t, int32_t> sourceSize(const DevelopEffectBuilder& b) {
  if (!b.declares("uSrcSize")) return {0, 0};
  const Vec2f s = b.inputs().u.uSrcSize;
  // Converting a float outside the int32_t range is undefined, so the value is held within ±2e9,
  // which fits, and infinities and NaN become 0.
  auto round = [](float v) {
    const float r = std::round(v);
    return std::isfinite(r) ? int32_t(std::clamp(r, -2.0e9f, 2.0e9f)) : 0;
  };
  return {round(s.x), round(s.y)};
}

// Tables A and B: tone, presence, grain, look.
void writeToneAndLook(DevelopEffectBuilder& b, const JWAdjustValues& v) {
  const auto& s = v.slots;
  const Vec3f gains = JWWhiteBalanceGains(s[kTemperature], s[kTint]);
  const float wb[3] = {gains.r, gains.g, gains.b};
  put3(b, "uWB", wb);
  // Exposure is in stops and is not scaled: the tone kernel takes 2 to its power, so 1 doubles the
  // light. Contrast is an exponent there as well, but of the slider divided by 100, so a slider at
  // 100 gives a power of 2.
  put(b, "uExposure", s[kExposure]);
  put(b, "uContrast", s[kContrast] / 100);
  put(b, "uShadows", s[kShadows] / 100);
  put(b, "uHighlights", s[kHighlights] / 100);
  put(b, "uWhites", s[kWhites] / 100);
  // The tone stages place their highlight and white bands relative to this top. At exposure 0 a
  // measured 0.6 puts the highlights band at 0.18 to 0.6, while the fallback 1 puts it at 0.3 to
  // 1.
  put(b, "uToneWhite", measuredTop(v.toneWhite));
  put(b, "uBlacks", s[kBlacks] / 100);
  put(b, "uDehaze", s[kDehaze] / 100);
  put(b, "uTexture", s[kTexture] / 100);
  put(b, "uClarity", s[kClarity] / 100);
  // The floor keeps the radius above zero, also for a NaN scale, and the cap at 1 keeps it from
  // growing past 2.5. A scale of 0.5 gives 1.25, one of 0 gives 0.025.
  const float scale = v.sharpenScale > 0.01f ? v.sharpenScale : 0.01f;
  put(b, "uTextureRadius", 2.5f * std::min(scale, 1.0f));
  put(b, "uSaturation", s[kSaturation] / 100);
  put(b, "uSatSmart", s[kSmartSaturation] / 100);
  put(b, "uSatLab", s[kLabSaturation] / 100);
  // Slot 8 is the one that feeds uVibrance; uDesatWhiteMax carries its measured top.
  put(b, "uVibrance", s[kDesatWhite] / 100);
  put(b, "uDesatWhiteMax", measuredTop(v.desatWhiteMax));
  put(b, "uDesatGray", s[kDesatGray] / 100);
  put(b, "uDensity", s[kDensity] / 100);
  put(b, "uDensitySmart", s[kSmartDensity] / 100);

  const JWLookRow& look = JWLookFor(v.lookId);
  // The look's own grain is added to the slider and the sum is capped at 1: a look with 0.18 shows
  // grain with the slider at 0, and with the slider at 90 the 1.08 becomes 1.
  const float grain = s[kGrain] / 100 + look.grain;
  put(b, "uGrain", grain < 1 ? grain : 1.0f);
  // The cell size doubles every 37.5 slider units from 1.5 at 25: 62.5 gives 3 and 100 gives 6.
  put(b, "uGrainCell", 1.5f * std::exp2((s[kGrainSize] - 25) / 37.5f));
  put(b, "uGrainRough", (s[kGrainRoughness] - 50) / 50);
  // Uses the same id range as JWLookFor, so an unknown id gets both the neutral row and a switch
  // that is off.
  put(b, "uLookOn", sw(v.lookId >= 1 && v.lookId <= 4));
  put3(b, "uLookR", look.matrix);
  put3(b, "uLookG", look.matrix + 3);
  put3(b, "uLookB", look.matrix + 6);
  put(b, "uLookSat", look.saturation);
  put(b, "uLookMono", look.mono);
  put3(b, "uLookMonoW", look.monoMix);
  put(b, "uLookContrast", look.contrast);
  put(b, "uLookLift", look.lift);
  put(b, "uLookGain", look.gain);
  put3(b, "uLookShadow", look.shadowTint);
  put3(b, "uLookHigh", look.highlightTint);
}

// Table C: curves, colour wheels, colour grading, black and white, HSL.
void bindCurvesAndStrips(DevelopEffectBuilder& b, const JWAdjustValues& v) {
  const RasterRef& curve = v.toneCurveImage;
  const bool curveOn = v.toneCurveActive && curve;
  // The channel curves live in row 1 of the strip, so a strip with a single row can serve only the
  // master curve, whatever the flag says.
  const bool chanOn = v.rgbCurvesActive && curve && curve->height() >= 2;
  put(b, "uCurveOn", sw(curveOn));
  put(b, "uCurveChanOn", sw(chanOn));
  b.setChild("curveTex", textureChild(curveOn || chanOn ? curve : nullptr));

  // The 19 values are four groups of four (x, y, luma, saturation, one value per wheel) followed
  // by three range values.
  const auto& w = v.wheels;
  put4(b, "uCWX", w[0], w[1], w[2], w[3]);
  put4(b, "uCWY", w[4], w[5], w[6], w[7]);
  put4(b, "uCWLuma", w[8], w[9], w[10], w[11]);
  put4(b, "uCWSat", w[12], w[13], w[14], w[15]);
  put3(b, "uCWRange", w.data() + 16);
  // A wheel counts when x, y or luma leaves 0 or saturation leaves 1, its rest value, by more than
  // 0.0001. The range values alone do not switch the stage on.
  bool wheelsOn = false;
  for (int i = 0; i < 4; ++i) {
    wheelsOn = wheelsOn || std::fabs(w[i]) > 0.0001f || std::fabs(w[4 + i]) > 0.0001f ||
               std::fabs(w[8 + i]) > 0.0001f || std::fabs(w[12 + i] - 1) > 0.0001f;
  }
  put(b, "uCWOn", sw(wheelsOn));

  JWColorGradeRecord grade;
  std::copy_n(v.slots.begin() + kColorGradeFirst, grade.size(), grade.begin());
  // A null strip means the grading is inactive, so this one result decides both the texture and
  // uCGOn. The shadow tint is passed separately because its slot, 93, lies outside the run of 14.
  const RasterRef cg = JWColorGradeLUTImage(&grade, v.slots[kShadowsTint]);
  b.setChild("cgTex", textureChild(cg));
  put(b, "uCGOn", sw(cg != nullptr));

  std::array<float, 8> mix;
  std::copy_n(v.slots.begin() + kBWFirst, mix.size(), mix.begin());
  const RasterRef bw = JWBWMixLUTImage(mix);
  b.setChild("bwTex", textureChild(bw));
  put(b, "uBWOn", sw(bw != nullptr));

  const bool hslOn = v.hslActive && v.hslImage;
  put(b, "uHSLOn", sw(hslOn));
  b.setChild("hslTex", textureChild(hslOn ? v.hslImage : nullptr));
}

// Table D: sharpening.
void writeSharpening(DevelopEffectBuilder& b, const JWAdjustValues& v) {
  const auto& s = v.slots;
  const float amount = s[kSharpAmount];
  // Amounts up to 0.001 and NaN count as off; above that the limit is 150, so the uniform ends at
  // 1.5.
  put(b, "uSharpAmount", amount > 0.001f ? std::min(amount, 150.0f) / 100 : 0.0f);
  const float scale = v.sharpenScale > 0.01f ? v.sharpenScale : 0.01f;
  const float radius = s[kSharpRadius] > 0.5f ? s[kSharpRadius] : 0.5f;
  // The radius is held to 0.5 to 3 before scaling and the scale only shrinks it: a radius of 2 at
  // scale 0.5 gives 1, and at scale 2 it stays 2.
  put(b, "uSharpRadius", std::min(scale, 1.0f) * std::min(radius, 3.0f));
  put(b, "uSharpDetail", clampTo(s[kSharpDetail] / 100, 0, 1));
  put(b, "uSharpMasking", clampTo(s[kSharpMasking] / 100, 0, 1));
}

// The pre-passes wrapped around "src": spots, noise reduction, camera profile, calibration.
void wrapSource(DevelopEffectBuilder& b, JWAdjustValues& v, const DevelopUniformServices& sv) {
  // Spots come first, so the later passes wrap a source that already has them. The values are
  // passed by non-const reference because the rebinding steps work on the same copy that the flags
  // below and the later binders read.
  if (v.spotsApplied == 0 && !v.spotsJson.empty()) JWRebindSourceWithSpots(b, v);
  // Written before the noise branch, so that the 1 set below for a separately denoised source
  // replaces it.
  put(b, "uNROn", 0);
  if (v.slots[kLuminanceNR] > 0.001f || v.slots[kColorNR] > 0.001f) {
    if (!JWSeparateNoiseStep()) {
      if (sv.noiseReductionPass) {
        sv.noiseReductionPass(b, v);
      } else {
        JWNoiseReductionPass(b, v);
      }
    } else {
      // The flag is read again after the call: uNROn goes on only if it now says 1, whether this
      // call or an earlier step set it.
      if (v.noiseReductionApplied == 0) JWRebindSourceWithNoiseReduction(b, v);
      if (v.noiseReductionApplied == 1) put(b, "uNROn", 1);
    }
  }
  // An installed service replaces the built-in pass completely; an empty one falls back to it. The
  // noise and calibration passes follow the same rule.
  if (sv.cameraProfilePass) {
    sv.cameraProfilePass(b, v.profileKey, v.sourcePath);
  } else {
    JWCameraProfilePass(b, v.profileKey, v.sourcePath);
  }
  std::array<float, 6> calibration;
  std::copy_n(v.slots.begin() + kCalibrationFirst, calibration.size(), calibration.begin());
  if (sv.calibrationPass) {
    sv.calibrationPass(b, calibration);
  } else {
    JWCalibrationPass(b, calibration);
  }
}

// Table E: vignette.
void writeVignette(DevelopEffectBuilder& b, const JWAdjustValues& v) {
  const auto& s = v.slots;
  const float amount = s[kVigAmount];
  // A dead zone of ±0.05 counts as off, and the rest is clamped before scaling: 0.04 gives 0, −50
  // gives −0.5 and −250 gives −1.
  put(b, "uVigAmount", amount > 0.05f || amount < -0.05f ? clampTo(amount, -100, 100) / 100 : 0.0f);
  put(b, "uVigMidpoint", clampTo(s[kVigMidpoint] / 100, 0, 1));
  put(b, "uVigRoundness", clampTo(s[kVigRoundness] / 100, -1, 1));
  put(b, "uVigFeather", clampTo(s[kVigFeather] / 100, 0, 1));
  put(b, "uVigHighlights", clampTo(s[kVigHighlights] / 100, 0, 1));
  // The style is a whole number from 1 to 3, so a slot left at 0 selects style 1 and 2.6 selects
  // style 3.
  put(b, "uVigStyle", clampTo(std::round(s[kVigStyle]), 1, 3));
  const auto& f = v.vigFrame;
  // The frame is left, top, right, bottom in unit coordinates. Sides must be longer than 0.01, and
  // edges may overshoot by 0.001 to allow for rounding. A NaN fails the comparisons, so it also
  // ends in the full frame below.
  const bool frameOk = f[2] - f[0] > 0.01f && f[3] - f[1] > 0.01f && f[0] >= -0.001f && f[1] >= -0.001f &&
                       f[2] <= 1.001f && f[3] <= 1.001f;
  if (frameOk) {
    put4(b, "uVigFrame", f[0], f[1], f[2], f[3]);
  } else {
    put4(b, "uVigFrame", 0, 0, 1, 1);
  }
}

// The LUT binding of table F.
void bindLUT(DevelopEffectBuilder& b, const JWAdjustValues& v, const DevelopUniformServices& sv) {
  RasterRef lut = v.lutImage;
  // A cube needs at least two samples per side; with fewer the LUT counts as absent, the
  // placeholder is bound and the size uniform is 1.
  const bool present = lut && v.lutSize >= 2;
  int32_t size = v.lutSize, domain = v.lutDomain, space = v.lutInputSpace, gamma = v.lutInputGamma;
  const int32_t nodeSpace = v.workingSpaceChosen ? v.nodeColorSpace : 0;
  // With a chosen node space other than 0, a LUT that asks for no rebase and has domain 0 is
  // treated as space 0 with sRGB gamma. Only these local values change, and the check below then
  // decides on them.
  if (nodeSpace != 0 && !JWLUTNeedsRebase(space, gamma) && domain == 0) {
    space = 0;
    gamma = JWNodeGammaIndex("srgb");
  }
  if (present && JWLUTNeedsRebase(space, gamma)) {
    int32_t outSize = 0;
    // The service takes nodeSpace before the output size, the built-in function after it. If
    // either returns null, the original LUT stays bound with its own size and domain; on success
    // the domain becomes 0.
    const RasterRef rebased = sv.rebaseLUT ? sv.rebaseLUT(lut, size, space, gamma, nodeSpace, &outSize)
                                           : JWRebasedLUT(lut, size, space, gamma, &outSize, nodeSpace);
    if (rebased) {
      lut = rebased;
      size = outSize;
      domain = 0;
    }
  }
  b.setChild("lutTex", textureChild(present ? lut : nullptr));
  put(b, "uHasLUT", sw(present));
  put(b, "uLUTSize", present ? float(size) : 1.0f);
  put(b, "uLUTDomain", float(domain));
}

// Table F without the LUT.
void writeOutput(DevelopEffectBuilder& b, const JWAdjustValues& v, float edrHeadroom, bool outputLinear,
                 bool preserveHighlights) {
  const auto& s = v.slots;
  put(b, "uPreserveColors", sw(v.preserveColors != 0));
  put(b, "uPrintSim", sw(v.printSimulation != 0));
  put(b, "uFilmSimAmount", clampTo(s[kFilmSim] / 100, 0, 1));
  put(b, "uPrintSimAmount", clampTo(s[kPrintSim] / 100, 0, 1));
  put(b, "uPrintL0", v.printL0);
  put(b, "uPrintL1", v.printL1);
  put(b, "uCMYK", sw(v.cmykSimulation != 0));
  put(b, "uCMYKDebug", float(v.cmykDebug));
  // The black and ink preferences are read on every bind, so a change shows at the next one
  // without any invalidation here. The lower bound of 0.05 on the gamma below keeps that exponent
  // above zero.
  put(b, "uKStart", clampTo(numberPreference("RawCMYKBlackStart", 0), 0, 0.95f));
  put(b, "uKGamma", clampTo(numberPreference("RawCMYKBlackGamma", 1), 0.05f, 4));
  put(b, "uKMax", clampTo(numberPreference("RawCMYKBlackMax", 1), 0, 1));
  put(b, "uInkC", clampTo(numberPreference("RawCMYKInkCyan", 1), 0, 2));
  put(b, "uInkM", clampTo(numberPreference("RawCMYKInkMagenta", 1), 0, 2));
  put(b, "uInkY", clampTo(numberPreference("RawCMYKInkYellow", 1), 0, 2));
  put(b, "uInkK", clampTo(numberPreference("RawCMYKInkBlack", 1), 0, 2));
  put(b, "uEDRHeadroom", edrHeadroom);
  // HDR forces linear output even when the caller did not ask for it.
  put(b, "uOutputLinear", sw(outputLinear || v.hdr != 0));
  put(b, "uUnclamped", sw(v.hdr != 0));
  put(b, "uPreserveHighlights", sw(preserveHighlights));
  if (b.declares("uPreserveRestBase")) {
    // A ceiling counts only above 3.99 and is capped at 1024. Without one the base is 3.99 / 1.05
    // = 3.8; a ceiling of 8 gives about 7.62 and one of 2000 gives about 975.2. A NaN fails the
    // comparison and ends at 3.8.
    const float ceiling = v.hdrCeiling > kPlainRestBase ? std::min(v.hdrCeiling, kMaxCeiling) : 0.0f;
    put(b, "uPreserveRestBase", std::max(kPlainRestBase, ceiling) / kRestBaseDivisor);
  }
}

// Table G: local maps and the node key.
void bindLocalAndKey(DevelopEffectBuilder& b, const JWAdjustValues& v) {
  RasterRef maps[3];
  bool local = false;
  if (!v.masksJson.empty()) {
    const auto [w, h] = sourceSize(b);
    local = JWLocalMapsFor(v, w, h, maps);
  }
  const char* names[3] = {"locA", "locB", "locC"};
  for (int i = 0; i < 3; ++i) {
    // The three maps work only together: one missing map turns the flag off for good, so the
    // remaining children get placeholders. That is why uLocOn is written after the loop.
    if (local && !maps[i]) local = false;
    if (local) {
      b.setChild(names[i], textureChild(maps[i], float(maps[i]->width()), float(maps[i]->height())));
    } else {
      b.setChild(names[i], textureChild(nullptr));
    }
  }
  put(b, "uLocOn", sw(local));

  RasterRef key;
  // The key limits the node's effect and needs masks or spots to come from. Spots without masks
  // take the shared zero entry, as do spots with masks when JWNodeKeyUsesZeroEntry says so;
  // otherwise the key is built from the masks.
  if (v.maskLimitsNode && (!v.masksJson.empty() || !v.spotsJson.empty())) {
    const auto [w, h] = sourceSize(b);
    if (!v.spotsJson.empty() && (v.masksJson.empty() || JWNodeKeyUsesZeroEntry(v))) {
      key = JWNodeKeyZeroEntry().image;
    } else if (!v.masksJson.empty()) {
      key = JWNodeKeyEntryFor(v.masksJson, JWNodeKeyGeometryFor(v.masksJson, v, w, h), v.nodeInput).image;
    }
  }
  if (key) {
    b.setChild("keyTex", textureChild(key, float(key->width()), float(key->height())));
  } else {
    b.setChild("keyTex", textureChild(nullptr));
  }
  // Follows the image itself, so an entry that came back without one leaves the key off.
  put(b, "uKeyOn", sw(key != nullptr));
}

} // namespace develop_uniforms_detail

// The reference points into a constant table and stays valid for the life of the program.
const JWLookRow& JWLookFor(int32_t lookId) {
  return develop_uniforms_detail::kLooks[lookId >= 1 && lookId <= 4 ? lookId : 0];
}

// Starts from the Rec. 709 weights and returns them unless the space is a non-identity matrix
// space with transfer 0 and usable primaries. fromNodeSpace may be null; otherwise it tells the
// caller which set it got.
std::array<float, 3> JWNodeLuminanceFor(int32_t nodeColorSpace, int32_t nodeGamma, bool* fromNodeSpace) {
  std::array<float, 3> weights = {0.2126f, 0.7152f, 0.0722f};
  if (fromNodeSpace) *fromNodeSpace = false;
  if (nodeColorSpace < 0 || nodeColorSpace >= kJWNodeColorSpaceCount) return weights;
  const JWNodeSpace space = JWNodeSpaceFor(nodeColorSpace, nodeGamma);
  if (space.model != kJWNodeModelMatrix || space.transfer != 0 || space.identity) return weights;
  const JWNodeColorSpaceRow& row = kJWNodeColorSpaces[size_t(nodeColorSpace)];
  if (!(row.yW > 0) || row.xyzScale > 0) return weights;
  Matrix3d toXYZ{};
  if (!JWRGBToXYZFromPrimaries(row.xR, row.yR, row.xG, row.yG, row.xB, row.yB, row.xW, row.yW, toXYZ))
    return weights;
  // The second row of an RGB to XYZ matrix gives Y, so its entries 3 to 5 are the luminance
  // weights of red, green and blue.
  weights = {float(toXYZ[3]), float(toXYZ[4]), float(toXYZ[5])};
  if (fromNodeSpace) *fromNodeSpace = true;
  return weights;
}

// Writes all node uniforms even when the node space is off, so none keeps a value from an earlier
// bind. The result feeds the mask decision in JWSetDevelopUniforms.
bool JWSetNodeUniforms(DevelopEffectBuilder& builder, int32_t nodeColorSpace, int32_t nodeGamma) {
  namespace d = develop_uniforms_detail;
  const JWNodeSpace space = JWNodeSpaceFor(nodeColorSpace, nodeGamma);
  const bool nodeOn = space.model != kJWNodeModelMatrix || !space.identity || space.transfer != 0;
  d::put(builder, "uNodeOn", d::sw(nodeOn));
  d::put(builder, "uNodeModel", float(space.model));
  d::put(builder, "uNodeTF", float(space.transfer));
  const char* toNames[3] = {"uNodeToR", "uNodeToG", "uNodeToB"};
  const char* fromNames[3] = {"uNodeFromR", "uNodeFromG", "uNodeFromB"};
  for (int r = 0; r < 3; ++r) {
    // Row r of the 3 × 3 matrix starts at r * 3, so r = 1 sends entries 3, 4 and 5 to the green
    // row.
    const float to[3] = {float(space.to[size_t(r * 3)]), float(space.to[size_t(r * 3 + 1)]),
                         float(space.to[size_t(r * 3 + 2)])};
    const float from[3] = {float(space.from[size_t(r * 3)]), float(space.from[size_t(r * 3 + 1)]),
                           float(space.from[size_t(r * 3 + 2)])};
    d::put3(builder, toNames[r], to);
    d::put3(builder, fromNames[r], from);
  }
  d::put3(builder, "uNodeCurveMask", space.curveMask.data());
  return nodeOn;
}

// Binds everything from one private copy of the values and one snapshot of the services. The
// bypass must run before any binder reads the copy, and the source passes may update it for the
// steps after them.
void JWSetDevelopUniforms(DevelopEffectBuilder& builder, const JWAdjustValues& values, float edrHeadroom,
                          bool outputLinear, bool preserveHighlights, bool maskBound) {
  namespace d = develop_uniforms_detail;
  const DevelopUniformServices sv = d::currentServices();
  // A private copy, its bypassed sections back at their defaults.
  JWAdjustValues copy = values;
  // Takes the address of the parameter, so a bypassed section can also reset highlight
  // preservation before writeOutput reads it.
  JWApplySectionBypass(copy, &preserveHighlights);
  // Tone, presence, grain, look; curves and strips; sharpening.
  d::writeToneAndLook(builder, copy);
  d::bindCurvesAndStrips(builder, copy);
  d::writeSharpening(builder, copy);
  // The source's pre-passes, from the inside out.
  d::wrapSource(builder, copy, sv);
  // Vignette, output, simulations, print, LUT.
  d::writeVignette(builder, copy);
  d::writeOutput(builder, copy, edrHeadroom, outputLinear, preserveHighlights);
  d::bindLUT(builder, copy, sv);
  // Node space and its luminance weights.
  const bool nodeOn = JWSetNodeUniforms(builder, copy.nodeColorSpace, copy.nodeGamma);
  bool lumFromNode = false;
  const std::array<float, 3> lum = JWNodeLuminanceFor(copy.nodeColorSpace, copy.nodeGamma, &lumFromNode);
  d::put3(builder, "kLum", lum.data());
  // A bound mask is used only when the node space is off or the luminance weights come from that
  // space. With a node model that is not a matrix the switch stays 0 even though a mask is bound.
  d::put(builder, "uHasMask", d::sw(maskBound && (!nodeOn || lumFromNode)));
  // The raw white balance for the local temperature and tint.
  d::put2(builder, "uTempTint", copy.slots[d::kTemperature], copy.slots[d::kTint]);
  // Local maps and the node key.
  d::bindLocalAndKey(builder, copy);
}

// The mask child must be bound before this call, because the switch is derived from it. The
// placeholder does not count as a mask.
void JWBindDevelopUniforms(DevelopEffectBuilder& builder, const JWAdjustValues& values, float edrHeadroom) {
  const DevelopChild& mask = builder.inputs().child(DevelopChildSlot::maskTex);
  const bool maskBound = mask.bound() && mask.image != developPlaceholderRaster();
  JWSetDevelopUniforms(builder, values, edrHeadroom, false, false, maskBound);
}

// Replaces the whole set, so a member left empty goes back to the built-in pass. A bind already
// running keeps the copy it took.
void JWInstallDevelopUniformServices(DevelopUniformServices services) {
  std::lock_guard<std::mutex> lock(develop_uniforms_detail::servicesMutex());
  develop_uniforms_detail::installedServices() = std::move(services);
}

} // namespace pm::develop
