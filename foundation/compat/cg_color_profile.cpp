// SPDX-License-Identifier: GPL-3.0-or-later
// The named colour profiles, ICC parsing, float colour transforms and the kept integer
// transforms over Little CMS.
#include "foundation/compat/cg_color_profile.h"

#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

CGColorProfile::~CGColorProfile() {
  if (handle != nullptr) cmsCloseProfile(handle);
}

namespace pm::cg {

namespace {

// Profile handles are shared between threads; lcms reads their tags lazily, so every call that
// reads or writes a shared handle (linking, saving) is made under this one lock.
std::mutex& lcmsLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Entries of the sampled PQ curve: the curve is steep near black, 4096 keep it within 16-bit steps.
constexpr int kPQSamples = 4096;

enum class Curve { sRGB, linear, gamma22, bt2020, pq, romm };

struct Chromaticities {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr Chromaticities kSRGBPrimaries{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
constexpr Chromaticities kP3Primaries{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
constexpr Chromaticities kBT2020Primaries{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
constexpr Chromaticities kAdobePrimaries{0.640, 0.330, 0.210, 0.710, 0.150, 0.060, 0.3127, 0.3290};
constexpr Chromaticities kROMMPrimaries{0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585};

struct NamedEntry {
  const char* name;
  const char* identity;    // names that share an identity share one profile
  const char* description; // the profile's "desc" text (only sRGB itself begins with "sRGB")
  Curve curve;
  const Chromaticities* primaries; // null for gray
};

const NamedEntry kNamedSpaces[] = {
    {"kCGColorSpaceSRGB", "srgb", "sRGB IEC61966-2.1", Curve::sRGB, &kSRGBPrimaries},
    {"kCGColorSpaceExtendedSRGB", "srgb", "sRGB IEC61966-2.1", Curve::sRGB, &kSRGBPrimaries},
    {"kCGColorSpaceLinearSRGB", "linear-srgb", "Linear sRGB primaries", Curve::linear, &kSRGBPrimaries},
    {"kCGColorSpaceExtendedLinearSRGB", "linear-srgb", "Linear sRGB primaries", Curve::linear,
     &kSRGBPrimaries},
    {"kCGColorSpaceGenericRGBLinear", "linear-srgb", "Linear sRGB primaries", Curve::linear, &kSRGBPrimaries},
    {"kCGColorSpaceDisplayP3", "display-p3", "Display P3", Curve::sRGB, &kP3Primaries},
    {"kCGColorSpaceITUR_2020", "bt2020", "ITU-R BT.2020", Curve::bt2020, &kBT2020Primaries},
    {"kCGColorSpaceITUR_2100_PQ", "bt2100-pq", "ITU-R BT.2100 PQ", Curve::pq, &kBT2020Primaries},
    {"kCGColorSpaceAdobeRGB1998", "adobe-rgb", "Adobe RGB (1998)", Curve::gamma22, &kAdobePrimaries},
    {"kCGColorSpaceROMMRGB", "romm-rgb", "ROMM RGB", Curve::romm, &kROMMPrimaries},
    {"kCGColorSpaceGenericGrayGamma2_2", "gray-22", "Gray Gamma 2.2", Curve::gamma22, nullptr},
};

// SMPTE ST 2084 decoding, linear 1.0 at 10000 cd/m².
double pqToLinear(double encoded) {
  constexpr double m1 = 2610.0 / 16384.0;
  constexpr double m2 = 2523.0 / 4096.0 * 128.0;
  constexpr double c1 = 3424.0 / 4096.0;
  constexpr double c2 = 2413.0 / 4096.0 * 32.0;
  constexpr double c3 = 2392.0 / 4096.0 * 32.0;
  const double p = std::pow(std::max(encoded, 0.0), 1.0 / m2);
  return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

cmsToneCurve* buildCurve(Curve curve) {
  // Parametric type 4: Y = (aX + b)^g for X >= d, Y = cX below d.
  switch (curve) {
  case Curve::sRGB: {
    const double p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
  }
  case Curve::bt2020: {
    const double p[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
  }
  case Curve::romm: {
    const double p[5] = {1.8, 1.0, 0.0, 1.0 / 16.0, 1.0 / 32.0};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
  }
  case Curve::gamma22:
    return cmsBuildGamma(nullptr, 2.2);
  case Curve::linear:
    return cmsBuildGamma(nullptr, 1.0);
  case Curve::pq: {
    std::vector<float> samples(kPQSamples);
    for (int i = 0; i < kPQSamples; ++i) {
      samples[i] = static_cast<float>(pqToLinear(static_cast<double>(i) / (kPQSamples - 1)));
    }
    return cmsBuildTabulatedToneCurveFloat(nullptr, kPQSamples, samples.data());
  }
  }
  return nullptr;
}

void setDescription(cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (mlu == nullptr) return;
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

std::vector<uint8_t> serialise(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

std::shared_ptr<const CGColorProfile> buildNamed(const NamedEntry& entry) {
  cmsToneCurve* curve = buildCurve(entry.curve);
  if (curve == nullptr) return nullptr;
  auto made = std::make_shared<CGColorProfile>();
  if (entry.primaries == nullptr) {
    made->handle = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    made->gray = true;
  } else {
    const Chromaticities& c = *entry.primaries;
    const cmsCIExyY white{c.wx, c.wy, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.rx, c.ry, 1.0}, {c.gx, c.gy, 1.0}, {c.bx, c.by, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    made->handle = cmsCreateRGBProfile(&white, &primaries, curves);
  }
  cmsFreeToneCurve(curve);
  if (made->handle == nullptr) return nullptr;
  setDescription(made->handle, entry.description);
  made->identity = std::string("named:") + entry.identity;
  made->icc = serialise(made->handle);
  return made;
}

// Inputs at which two curves are compared: every 10-bit code.
constexpr int kCurveProbes = 1024;

// A profile whose colours Little CMS takes from its colorants and curves alone: RGB, with the
// matrix tags and no table of any intent (a table, when present, is what Little CMS would use).
bool colorantsAndCurvesOnly(cmsHPROFILE h) {
  if (cmsGetColorSpace(h) != cmsSigRgbData || !cmsIsMatrixShaper(h)) return false;
  for (cmsTagSignature table :
       {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag,
        cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigBToD0Tag, cmsSigBToD1Tag, cmsSigBToD2Tag})
    if (cmsIsTag(h, table)) return false;
  return true;
}

bool colorantsMatch(cmsHPROFILE a, cmsHPROFILE b) {
  for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
    const auto* x = static_cast<const cmsCIEXYZ*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsCIEXYZ*>(cmsReadTag(b, tag));
    if (x == nullptr || y == nullptr) return false;
    if (!(std::fabs(x->X - y->X) <= kColorantTolerance && std::fabs(x->Y - y->Y) <= kColorantTolerance &&
          std::fabs(x->Z - y->Z) <= kColorantTolerance))
      return false;
  }
  return true;
}

// Every probe through a's curve and back through the inverse of b's lands within the tolerance.
bool curvesMatch(cmsHPROFILE a, cmsHPROFILE b) {
  for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    const auto* x = static_cast<const cmsToneCurve*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsToneCurve*>(cmsReadTag(b, tag));
    if (x == nullptr || y == nullptr) return false;
    cmsToneCurve* back = cmsReverseToneCurve(y);
    if (back == nullptr) return false;
    bool match = true;
    for (int i = 0; i < kCurveProbes && match; ++i) {
      const float input = float(i) / float(kCurveProbes - 1);
      match =
          std::fabs(cmsEvalToneCurveFloat(back, cmsEvalToneCurveFloat(x, input)) - input) <= kCurveTolerance;
    }
    cmsFreeToneCurve(back);
    if (!match) return false;
  }
  return true;
}

// The identity of the named RGB space the profile matches within rounding; empty for none.
std::string namedIdentityMatching(const CGColorProfile& profile) {
  if (profile.gray) return {};
  for (const NamedEntry& entry : kNamedSpaces) {
    // PQ is a sampled curve of its own, never embedded as colorants and curves of sRGB's kind.
    if (entry.primaries == nullptr || entry.curve == Curve::pq) continue;
    const auto named = namedProfile(entry.name);
    if (named && matchesWithinRounding(profile, *named)) return named->identity;
  }
  return {};
}

} // namespace

bool matchesWithinRounding(const CGColorProfile& a, const CGColorProfile& b) {
  if (a.handle == nullptr || b.handle == nullptr || a.gray || b.gray) return false;
  std::lock_guard lock(lcmsLock());
  return colorantsAndCurvesOnly(a.handle) && colorantsAndCurvesOnly(b.handle) &&
         colorantsMatch(a.handle, b.handle) && curvesMatch(a.handle, b.handle);
}

std::shared_ptr<const CGColorProfile> namedProfile(std::string_view name) {
  const NamedEntry* entry = nullptr;
  for (const NamedEntry& candidate : kNamedSpaces) {
    if (name == candidate.name) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return nullptr;
  // One profile per identity for the whole process: spaces of equal names share it.
  static auto* cache = new std::map<std::string, std::shared_ptr<const CGColorProfile>, std::less<>>;
  std::lock_guard lock(lcmsLock());
  auto& slot = (*cache)[entry->identity];
  if (!slot) slot = buildNamed(*entry);
  return slot;
}

std::shared_ptr<const CGColorProfile> profileFromICC(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0 || length > UINT32_MAX) return nullptr;
  cmsHPROFILE handle = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(length));
  if (handle == nullptr) return nullptr;
  auto made = std::make_shared<CGColorProfile>();
  made->handle = handle;
  // The file's own 32 bits: held as a number, since a value no signature names would make the
  // enumeration variable undefined behaviour.
  const uint32_t data = cmsGetColorSpace(handle);
  if (data != uint32_t(cmsSigRgbData) && data != uint32_t(cmsSigGrayData)) return nullptr;
  made->gray = data == uint32_t(cmsSigGrayData);
  // A profile lcms cannot read colour from would fail every draw; refuse it now.
  if (!cmsIsIntentSupported(handle, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) &&
      !cmsIsIntentSupported(handle, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT)) {
    return nullptr;
  }
  made->icc.assign(bytes, bytes + length);
  // A copy of a named space (cameras and editors embed their own sRGB) converts as that space.
  made->identity = namedIdentityMatching(*made);
  if (made->identity.empty()) {
    made->identity = "icc:";
    made->identity.append(reinterpret_cast<const char*>(bytes), length);
  }
  return made;
}

bool sameProfile(const std::shared_ptr<const CGColorProfile>& a,
                 const std::shared_ptr<const CGColorProfile>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->identity == b->identity;
}

ColorTransform::ColorTransform(const std::shared_ptr<const CGColorProfile>& from,
                               const std::shared_ptr<const CGColorProfile>& to) {
  inputChannels_ = from && from->gray ? 1 : 3;
  outputChannels_ = to && to->gray ? 1 : 3;
  if (!from || !to || sameProfile(from, to)) {
    identity_ = inputChannels_ == outputChannels_;
    if (identity_) return;
  }
  if (!from || !to) return;
  const cmsUInt32Number inFormat = from->gray ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
  const cmsUInt32Number outFormat = to->gray ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
  std::lock_guard lock(lcmsLock());
  transform_ = cmsCreateTransform(from->handle, inFormat, to->handle, outFormat, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_NOCACHE);
  if (transform_ == nullptr) {
    transform_ = cmsCreateTransform(from->handle, inFormat, to->handle, outFormat, INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOCACHE);
  }
}

ColorTransform::~ColorTransform() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

void ColorTransform::apply(const float* in, float* out, size_t count) const {
  if (identity_) {
    std::copy(in, in + count * inputChannels_, out);
    return;
  }
  if (transform_ == nullptr) return;
  // cmsDoTransform counts pixels in 32 bits.
  constexpr size_t kChunk = size_t{1} << 20;
  while (count > 0) {
    const size_t n = std::min(count, kChunk);
    cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(n));
    in += n * inputChannels_;
    out += n * outputChannels_;
    count -= n;
  }
}

namespace {

// Transforms kept at most: a few profiles a session meet, each with the layouts of its roads.
constexpr size_t kMostKeptTransforms = 32;

struct KeptTransforms {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const PixelTransform>> byKey;
  std::deque<std::string> order; // oldest first, dropped first
  std::atomic<size_t> made{0};
};

KeptTransforms& keptTransforms() {
  static auto* kept = new KeptTransforms;
  return *kept;
}

std::string transformKey(const CGColorProfile& from, const CGColorProfile& to, cmsUInt32Number inFormat,
                         cmsUInt32Number outFormat) {
  std::string key = std::to_string(inFormat) + ":" + std::to_string(outFormat) + ":";
  key += std::to_string(from.identity.size()) + ":" + from.identity;
  key += to.identity;
  return key;
}

} // namespace

PixelTransform::~PixelTransform() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

void PixelTransform::apply(const void* in, void* out, size_t count) const {
  // cmsDoTransform counts pixels in 32 bits.
  constexpr size_t kChunk = size_t{1} << 20;
  const size_t inBytes =
      T_BYTES(cmsGetTransformInputFormat(transform_)) *
      (T_CHANNELS(cmsGetTransformInputFormat(transform_)) + T_EXTRA(cmsGetTransformInputFormat(transform_)));
  const size_t outBytes = T_BYTES(cmsGetTransformOutputFormat(transform_)) *
                          (T_CHANNELS(cmsGetTransformOutputFormat(transform_)) +
                           T_EXTRA(cmsGetTransformOutputFormat(transform_)));
  const auto* source = static_cast<const uint8_t*>(in);
  auto* target = static_cast<uint8_t*>(out);
  while (count > 0) {
    const size_t n = std::min(count, kChunk);
    cmsDoTransform(transform_, source, target, static_cast<cmsUInt32Number>(n));
    source += n * inBytes;
    target += n * outBytes;
    count -= n;
  }
}

std::shared_ptr<const PixelTransform> pixelTransform(const std::shared_ptr<const CGColorProfile>& from,
                                                     const std::shared_ptr<const CGColorProfile>& to,
                                                     cmsUInt32Number inFormat, cmsUInt32Number outFormat) {
  if (!from || !to || from->handle == nullptr || to->handle == nullptr) return nullptr;
  KeptTransforms& kept = keptTransforms();
  const std::string key = transformKey(*from, *to, inFormat, outFormat);
  // Held while a transform is made, so that threads asking for the same pair at once share one.
  std::lock_guard keptLock(kept.mutex);
  if (auto found = kept.byKey.find(key); found != kept.byKey.end()) return found->second;
  cmsHTRANSFORM made = nullptr;
  {
    // Without the one-pixel cache the transform keeps no state between calls, so threads share it;
    // the extra channel (alpha) is carried across at the output's depth.
    constexpr cmsUInt32Number kFlags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;
    std::lock_guard lock(lcmsLock());
    made = cmsCreateTransform(from->handle, inFormat, to->handle, outFormat, INTENT_RELATIVE_COLORIMETRIC,
                              kFlags);
    if (made == nullptr)
      made = cmsCreateTransform(from->handle, inFormat, to->handle, outFormat, INTENT_PERCEPTUAL, kFlags);
  }
  if (made == nullptr) return nullptr;
  kept.made.fetch_add(1);
  auto transform = std::make_shared<const PixelTransform>(made);
  kept.byKey.emplace(key, transform);
  kept.order.push_back(key);
  if (kept.order.size() > kMostKeptTransforms) {
    kept.byKey.erase(kept.order.front());
    kept.order.pop_front();
  }
  return transform;
}

size_t pixelTransformsMadeForTesting() {
  return keptTransforms().made.load();
}

} // namespace pm::cg
