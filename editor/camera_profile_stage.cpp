// SPDX-License-Identifier: GPL-3.0-or-later
// Making and caching camera-profile stages (see the header).
#include "editor/camera_profile_stage.h"

#include "foundation/input_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace pm::editor {

namespace {

using pm::develop::JWCameraProfileLock;
using pm::develop::JWHueSatTable;

// A function-local static is built on first use, so the hook can be installed whatever the
// start-up order. The same goes for the look hook and the stage cache below; each use of the three
// in this file holds JWCameraProfileLock.
JWCameraProfileResolveHook& resolveHook() {
  static JWCameraProfileResolveHook hook;
  return hook;
}
JWCameraProfileLookHook& lookHook() {
  static JWCameraProfileLookHook hook;
  return hook;
}
// Null entries are kept too. They record that a combination was worked out and has nothing to
// apply.
std::map<std::string, JWCameraProfileStageRef>& stageCache() {
  static std::map<std::string, JWCameraProfileStageRef> cache;
  return cache;
}

const mgraw::ColourSpace kAdobeRgbSpace = {
    "Adobe RGB", {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, {0.3127, 0.3290}};
const mgraw::ColourSpace kDisplayP3Space = {
    "Display P3", {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.3127, 0.3290}};

constexpr std::string_view kAnalogSignature = "Vorsk Analog";
constexpr double kShoulderMax = 0.95;
constexpr size_t kCurveSamples = 1024;
// Must reach past byte 99, the last byte of the directory length that JWRafExposureBias reads at
// 96.
constexpr size_t kRafHeaderBytes = 104;
constexpr uint32_t kRafMaxDirectory = 1048576; // real RAF directories hold a few kilobytes
constexpr uint16_t kRafExposureBiasTag = 0x9650;

std::array<float, 9> toFloats(const mgraw::Matrix3& m) {
  std::array<float, 9> out{};
  for (size_t i = 0; i < 9; ++i) out[i] = float(m[i]);
  return out;
}

std::vector<float> roundedToHalf(const std::vector<float>& v) {
  std::vector<float> out(v.size());
  std::transform(v.begin(), v.end(), out.begin(), JWRoundToHalf);
  return out;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t be16(const uint8_t* p) {
  return uint16_t(uint16_t(p[0]) << 8 | p[1]);
}

// The lower-cased extension of the path's last component, "" when none (a leading dot is no
// extension's).
std::string lowerExtension(const std::string& path) {
  // Only a forward slash separates components here. The result keeps its dot, so "a/B.DNG" gives
  // ".dng" and "a/.dng" gives "".
  const size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// The number after "shoulder=" in an analog profile's signature, kept to 0..0.95.
float shoulderOf(const std::string& signature) {
  const size_t at = signature.find("shoulder=");
  if (at == std::string::npos) return 0;
  // 9 is the length of "shoulder=". std::from_chars does not accept a leading plus sign, so one is
  // skipped by hand: "shoulder=+0.5" gives 0.5.
  const char* from = signature.data() + at + 9;
  const char* end = signature.data() + signature.size();
  if (from < end && *from == '+') ++from;
  double v = 0;
  // Written as !(v > 0) so that NaN is turned away along with zero and negatives. A number too
  // large for a double also gives 0, while a readable 2 is cut to 0.95.
  if (std::from_chars(from, end, v).ec != std::errc() || !(v > 0)) return 0;
  return float(std::min(v, kShoulderMax));
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

} // namespace

void JWInstallCameraProfileResolveHook(JWCameraProfileResolveHook hook) {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  resolveHook() = std::move(hook);
}

void JWInstallCameraProfileLookHook(JWCameraProfileLookHook hook) {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  lookHook() = std::move(hook);
}

// Returns a copy so the caller can run the hook after the lock is released. The mutex is not
// recursive and also guards the profile and look caches, so a hook that loads a profile under the
// lock would block itself.
JWCameraProfileResolveHook JWInstalledCameraProfileResolveHook() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  return resolveHook();
}

JWCameraProfileLookHook JWInstalledCameraProfileLookHook() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  return lookHook();
}

// Splits at the first separator, so any later one stays in the look id. Without a separator the
// whole choice is the profile and the look is empty.
std::pair<std::string, std::string> JWCameraProfileSpecSplit(const std::string& choice) {
  const size_t sep = choice.find(kProfileLookSeparator);
  if (sep == std::string::npos) return {choice, {}};
  return {choice.substr(0, sep), choice.substr(sep + 1)};
}

// Rounds to the nearest value a 16-bit float can hold, ties going to even under the default
// rounding mode, and returns it as a float. NaN and infinities pass through.
float JWRoundToHalf(float v) {
  if (std::isnan(v) || std::isinf(v)) return v;
  const double m = std::fabs(double(v));
  double r;
  // 65520 lies halfway between 65504, the largest finite half, and 65536, so from here on the
  // value rounds to infinity.
  if (m >= 65520.0) {
    r = INFINITY;
  } else if (m < std::ldexp(1.0, -14)) {
    // Below 2^-14 the halves are evenly spaced 2^-24 apart, so the value is rounded to a multiple
    // of that step.
    r = std::nearbyint(std::ldexp(m, 24)) * std::ldexp(1.0, -24); // subnormal halves
  } else {
    int e = 0;
    std::frexp(m, &e); // m = f · 2^e, 0.5 ≤ f < 1: eleven significant bits remain
    // For 0.1, e is -3: 0.1 · 2^14 = 1638.4 rounds to 1638, and 1638 / 16384 gives 0.09997559.
    r = std::ldexp(std::nearbyint(std::ldexp(m, 11 - e)), e - 11);
  }
  // signbit, unlike a comparison with zero, also keeps the sign of -0.0.
  return float(std::signbit(v) ? -r : r);
}

JWHueSatTable JWHueSatTableFromMap(const std::optional<mgraw::HueSatMap>& map) {
  JWHueSatTable t;
  if (!map) return t;
  t.hueDivisions = map->dims.hue;
  t.saturationDivisions = map->dims.saturation;
  t.valueDivisions = map->dims.value;
  t.values = roundedToHalf(map->entries);
  t.srgbEncoded = map->srgbEncoded;
  t.valid = true;
  return t;
}

JWHueSatTable JWHueSatTableRoundedToHalf(const JWHueSatTable& table) {
  if (!table.valid) return {};
  JWHueSatTable t = table;
  t.values = roundedToHalf(table.values);
  return t;
}

// Four runs of 1024 samples, one for each curve, with sample j of curve c at c · 1024 + j. A curve
// with fewer than two points (four numbers), or one that ToneCurve::make does not accept, is
// filled as the identity.
std::vector<float> JWLookCurveTable(const JWCameraProfileLookData& look) {
  std::vector<float> table(kCurveSamples * 4, 0.0f);
  bool differs = false;
  for (size_t c = 0; c < 4; ++c) {
    std::optional<mgraw::ToneCurve> curve;
    if (look.curves[c].size() >= 4)
      curve = mgraw::ToneCurve::make(std::vector<double>(look.curves[c].begin(), look.curves[c].end()));
    for (size_t j = 0; j < kCurveSamples; ++j) {
      const float x = float(double(j) / double(kCurveSamples - 1));
      const float y = curve ? curve->evaluate(x) : x;
      // Compared before rounding to half. The rounding alone moves many samples by more than 1e-6
      // and would make an identity curve look like a change.
      if (std::fabs(double(y) - double(x)) > 1e-6) differs = true;
      table[c * kCurveSamples + j] = JWRoundToHalf(y);
    }
  }
  // Empty means that all four curves are the identity. JWCameraProfileStageFor then does not count
  // them as a reason to make a stage.
  if (!differs) return {};
  return table;
}

const mgraw::ColourSpace& JWRgbTableSpace(int32_t primaries) {
  switch (primaries) {
  case 1:
    return kAdobeRgbSpace;
  case 2:
    return mgraw::kProPhotoSpace;
  case 3:
    return kDisplayP3Space;
  case 4:
    return mgraw::kRec2020Space;
  // Code 0 and any unknown code are treated as sRGB.
  default:
    return mgraw::kSrgbSpace;
  }
}

// Finds how far to blend between the profile's two calibrations for the photo's white. The white
// is 5500 K unless the file read is a DNG that states its own: a white given as xy comes first,
// then a camera neutral, which is converted with the chosen profile's matrices and so needs one
// there.
double JWCameraProfileIlluminantWeight(const mgraw::CameraProfile& profile, const std::string& readPath) {
  mgraw::XY white = mgraw::xyFromTemperature(5500, 0);
  if (lowerExtension(readPath) == ".dng") {
    if (const JWCameraProfileRef dng = JWCameraProfileLoad(readPath)) {
      if (dng->colour.asShotWhiteXY)
        white = *dng->colour.asShotWhiteXY;
      else if (dng->colour.asShotNeutral && mgraw::hasColorMatrix(profile.colour))
        white = mgraw::xyFromNeutral(profile.colour, *dng->colour.asShotNeutral);
    }
  }
  return mgraw::illuminantWeight(profile.colour, white);
}

// Walks the tagged records of a RAF file up to the exposure bias. NaN means no answer, because 0
// is a real bias; the caller tests with isfinite.
double JWRafExposureBias(const std::string& path) {
  const double none = std::nan("");
  const pm::InputFile file = pm::InputFile::open(path);
  if (!file.valid()) return none;
  uint8_t head[kRafHeaderBytes];
  if (file.readAt(0, head, sizeof head) != ssize_t(sizeof head)) return none;
  if (std::memcmp(head, "FUJIFILMCCD-RAW", 15) != 0) return none;
  const uint32_t offset = be32(head + 92), length = be32(head + 96);
  // The directory needs at least its count and one record header, 4 bytes each. The upper limit is
  // tested before the buffer is allocated, since the length comes from the file.
  if (offset == 0 || length < 8 || length > kRafMaxDirectory) return none;
  std::vector<uint8_t> dir(length);
  if (file.readAt(offset, dir.data(), length) != ssize_t(length)) return none;
  const uint32_t count = be32(dir.data());
  size_t at = 4;
  // `at` never passes `length`, so the unsigned subtraction cannot wrap: a header is read only
  // when 4 bytes remain, and a record longer than the rest ends the walk.
  for (uint32_t seen = 0; seen < count && length - at >= 4; ++seen) {
    const uint16_t tag = be16(dir.data() + at), size = be16(dir.data() + at + 2);
    at += 4;
    if (size > length - at) break;
    if (tag == kRafExposureBiasTag && size >= 4) {
      // Both parts are signed 16-bit big-endian numbers: FF 9C 00 64 is -100 / 100, a bias of -1.
      const int16_t num = int16_t(be16(dir.data() + at)), den = int16_t(be16(dir.data() + at + 2));
      return den == 0 ? none : double(num) / double(den);
    }
    at += size;
  }
  return none;
}

// Splits the choice, loads the look, resolves and loads the profile, then looks up or builds the
// stage for that combination. The look comes first because it can name the profile. A profile that
// fails to load does not stop a look from being applied.
JWCameraProfileStageRef JWCameraProfileStageFor(const std::string& choice, const std::string& photoPath) {
  auto [profileId, lookId] = JWCameraProfileSpecSplit(choice);
  const JWCameraProfileResolveHook resolve = JWInstalledCameraProfileResolveHook();
  if (profileId.empty() && lookId.empty()) {
    if (!resolve) return nullptr;
    profileId = "embedded";
  }
  // "classic" means no profile. On its own it ends here with null; together with a look it leaves
  // the profile open, and the look's own request fills it in below.
  if (profileId == "classic") profileId.clear();
  if (profileId.empty() && lookId.empty()) return nullptr;

  JWCameraProfileLookDataRef look;
  if (!lookId.empty()) {
    if (const JWCameraProfileLookHook lookLoader = JWInstalledCameraProfileLookHook())
      look = lookLoader(lookId.c_str(), photoPath.c_str());
  }
  if (profileId.empty() && look)
    profileId = look->cameraProfile.empty() ? "Adobe Standard" : look->cameraProfile;

  std::string dcpPath, readPath;
  if (!profileId.empty()) {
    if (resolve) {
      std::vector<char> dcp(kProfilePathCapacity, '\0'), read(kProfilePathCapacity, '\0');
      if (resolve(profileId.c_str(), photoPath.c_str(), dcp.data(), dcp.size(), read.data(), read.size())) {
        dcp.back() = read.back() = '\0'; // a hook that filled a buffer to the end still ends it
        dcpPath = dcp.data();
        readPath = read.data();
      }
    } else if (profileId == "embedded") {
      // Without a resolver only "embedded" and absolute paths can be used. Any other name leaves
      // `dcpPath` empty and so gives no profile.
      dcpPath = readPath = photoPath; // a DNG's own profile
    } else if (profileId.front() == '/') {
      dcpPath = profileId;
      readPath = photoPath;
    }
  }
  const JWCameraProfileRef profile = dcpPath.empty() ? nullptr : JWCameraProfileLoad(dcpPath);

  double weight = 0, offset = 0;
  if (profile) {
    weight = JWCameraProfileIlluminantWeight(*profile, readPath);
    if (startsWith(profile->calibrationSignature, kAnalogSignature)) {
      const double bias = JWRafExposureBias(readPath);
      // The sign is turned to cancel the bias: a photo with a bias of -1 gets an offset of +1,
      // which doubles the gain below.
      if (std::isfinite(bias) && bias != 0) offset = -bias;
    }
  } else if (!look) {
    return nullptr; // nothing at all: not cached
  }

  char tail[96];
  std::snprintf(tail, sizeof tail, "|w%.6f|e%.3f", weight, offset);
  // The key holds everything the stage is built from: the profile's file stamp or "-", the weight,
  // the offset and the look's stamp. An edited file gets a new stamp and so a new stage. Weights
  // that agree to six decimals share one.
  std::string key = (profile ? JWFileStamp(dcpPath) : std::string("-")) + tail;
  if (look) key += "|" + look->key;
  {
    // The lock is released again before the stage is built. Two threads may therefore build the
    // same stage at once; the later one replaces the earlier entry, and both results remain valid.
    std::lock_guard<std::mutex> lock(JWCameraProfileLock());
    const auto it = stageCache().find(key);
    if (it != stageCache().end()) return it->second;
  }

  auto stage = std::make_shared<JWCameraProfileStage>();
  // Read from the inside out: linear sRGB to XYZ, D65 adapted to D50, then XYZ to ProPhoto RGB.
  // `fromMatrix` is the way back.
  const mgraw::Matrix3 m =
      mgraw::multiplyMatrices(mgraw::xyzToRgbMatrix(mgraw::kProPhotoSpace),
                              mgraw::multiplyMatrices(mgraw::bradfordMatrix(mgraw::kD65, mgraw::kD50),
                                                      mgraw::rgbToXyzMatrix(mgraw::kSrgbSpace)));
  stage->toMatrix = toFloats(m);
  const mgraw::InvertedMatrix inverse = mgraw::invertMatrix(m);
  stage->fromMatrix = toFloats(inverse.valid ? inverse.matrix : mgraw::kIdentity3);
  if (profile) {
    stage->hueSat =
        JWHueSatTableFromMap(mgraw::interpolateHueSatMaps(profile->hueSatMap1, profile->hueSatMap2, weight));
    stage->profileLook = JWHueSatTableFromMap(profile->lookTable);
    // Both exposure terms are in stops, so they are added before the power of two: an offset of 1
    // and a baseline of -0.5 give about 1.414.
    stage->gain = float(std::exp2(offset + profile->baselineExposureOffset));
    stage->name = profile->name;
    if (startsWith(profile->calibrationSignature, kAnalogSignature))
      stage->shoulderKnee = shoulderOf(profile->calibrationSignature);
  }
  if (look) {
    stage->lookHueSat = JWHueSatTableRoundedToHalf(look->lookTable);
    const uint64_t n = look->rgbDivisions;
    // The range is tested first, so n · n · n · 3 cannot overflow; at 32 divisions it is 98304
    // values. A table of any other size is left out while the rest of the look still applies.
    if (n >= 2 && n <= kRgbTableMaxDivisions && look->rgbValues.size() == n * n * n * 3) {
      const mgraw::ColourSpace& space = JWRgbTableSpace(look->rgbPrimaries);
      stage->cubeDivisions = n;
      stage->cubeValues = roundedToHalf(look->rgbValues);
      stage->cubeTo = toFloats(mgraw::rgbToRgbMatrix(mgraw::kProPhotoSpace, space));
      stage->cubeFrom = toFloats(mgraw::rgbToRgbMatrix(space, mgraw::kProPhotoSpace));
      stage->cubeGamma = look->rgbGamma;
      stage->cubeAmount = look->rgbAmount;
      stage->hasCube = true;
    }
    stage->curveTable = JWLookCurveTable(*look);
    stage->grayscale = look->grayscale;
    const mgraw::Matrix3 toXyz = mgraw::rgbToXyzMatrix(mgraw::kProPhotoSpace);
    // The middle row of the RGB to XYZ matrix gives Y, so these are the luminance weights of
    // ProPhoto red, green and blue.
    stage->grayY = {float(toXyz[3]), float(toXyz[4]), float(toXyz[5])};
    // When both are present, the look's name replaces the profile's.
    stage->name = look->name;
  }
  stage->key = key;
  stage->weight = weight;

  // Matrices, a gain or a shoulder alone change nothing worth a pass.
  const bool applies = stage->hueSat.valid || stage->profileLook.valid || stage->lookHueSat.valid ||
                       stage->hasCube || !stage->curveTable.empty() || stage->grayscale;
  JWCameraProfileStageRef result = applies ? JWCameraProfileStageRef(std::move(stage)) : nullptr;
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  // Tested before the insert, so the cache can reach 65 entries before it is emptied. Stages
  // already handed out live on through their shared pointers.
  if (stageCache().size() > kCameraProfileCacheLimit) stageCache().clear();
  // A null result is stored as well, so a combination with nothing to apply is not built again.
  stageCache().insert_or_assign(key, result);
  return result;
}

size_t JWCameraProfileStageCacheCount() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  return stageCache().size();
}

// Drops only the stages. The profile and look caches are separate and have their own clearing
// function.
void JWCameraProfileStageCacheClear() {
  std::lock_guard<std::mutex> lock(JWCameraProfileLock());
  stageCache().clear();
}

} // namespace pm::editor
