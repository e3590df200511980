// SPDX-License-Identifier: GPL-3.0-or-later
// The named colour profiles, ICC parsing and float colour transforms over Little CMS.
#include "foundation/compat/cg_color_profile.h"

#include <array>
#include <cmath>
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

} // namespace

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
  made->identity = "icc:";
  made->identity.append(reinterpret_cast<const char*>(bytes), length);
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

} // namespace pm::cg
