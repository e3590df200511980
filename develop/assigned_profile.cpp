// SPDX-License-Identifier: GPL-3.0-or-later
// Assigned ICC profiles over Little CMS: parsing, the road choice and the conversions to sRGB.
#include "develop/assigned_profile.h"

#include "develop/delivery_kernels.h"
#include "develop/float_half.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

namespace pm::develop {

namespace assigned_profile_detail {

constexpr float kD50X = 0.9642f, kD50Y = 1.0f, kD50Z = 0.8249f;
// Exclusive bounds on the Y of a profile's white. A white near 0.5 lies between them and earns the
// gain; one near 1 or at 0 does not.
constexpr float kHalfWhiteLow = 0.000001f, kHalfWhiteHigh = 0.75f;
// Tag tables longer than this are taken as damaged.
constexpr uint32_t kMaxTagCount = 1024;

// Three XYZ floats and an unused fourth, 16 bytes a pixel like RGBA float, which lets the own road
// convert its scratch in place.
constexpr cmsUInt32Number kXYZAFloat =
    FLOAT_SH(1) | COLORSPACE_SH(PT_XYZ) | EXTRA_SH(1) | CHANNELS_SH(3) | BYTES_SH(4);

enum Step : int32_t { kPlain = 0, kToXYZ = 1, kXYZToLinear = 2, kLinearToSRGB = 3, kToXYZOnePixel = 4 };

// Returns 0 for a refused layout. The accepted set must match JWPixelFormatBytes, since
// JWAssignedProfileTransform checks only the byte sizes before it uses these values.
cmsUInt32Number lcmsFormat(JWPixelFormat f) {
  switch (f) {
  case JWPixelFormat::kRGBA_8888:
    return TYPE_RGBA_8;
  case JWPixelFormat::kRGBA_16161616LE:
    return TYPE_RGBA_16; // native order, little-endian on the targets we build for
  case JWPixelFormat::kRGBA_hhhh:
    return TYPE_RGBA_HALF_FLT;
  case JWPixelFormat::kRGB_fff:
    return TYPE_RGB_FLT;
  case JWPixelFormat::kRGBA_ffff:
    return TYPE_RGBA_FLT;
  default:
    return 0;
  }
}

// Process-wide profile handles of our own (never shared with other code, so making transforms
// from them needs only our lock): the sRGB of the named spaces, linear sRGB and XYZ (D50).
struct Targets {
  // A handle that could not be made stays null, and transformFor then yields a null transform for
  // the steps that need it.
  cmsHPROFILE srgb = nullptr, linear = nullptr, xyz = nullptr;
};

std::mutex& lcmsMakeLock() {
  // Allocated and never deleted, so the mutex remains valid for code still running while statics
  // are destroyed at exit.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

const Targets& targets() {
  static const Targets made = [] {
    Targets t;
    const auto named = pm::cg::namedProfile("kCGColorSpaceSRGB");
    if (named && !named->icc.empty()) {
      t.srgb = cmsOpenProfileFromMem(named->icc.data(), cmsUInt32Number(named->icc.size()));
      // Linear sRGB is the same profile with identity curves: the very same stored colorants, so
      // linear sRGB to sRGB moves no colour (values clipped to 0..1 stay in it).
      t.linear = cmsOpenProfileFromMem(named->icc.data(), cmsUInt32Number(named->icc.size()));
      cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
      if (t.linear != nullptr && identity != nullptr) {
        // Little CMS stores its own copy of a written tag, which is why one curve can serve three
        // channels and be freed afterwards.
        cmsWriteTag(t.linear, cmsSigRedTRCTag, identity);
        cmsWriteTag(t.linear, cmsSigGreenTRCTag, identity);
        cmsWriteTag(t.linear, cmsSigBlueTRCTag, identity);
      }
      if (identity != nullptr) cmsFreeToneCurve(identity);
    }
    t.xyz = cmsCreateXYZProfile();
    // Version 2 targets: Little CMS forces black-point compensation on version 4 perceptual
    // conversions, and the own road does its compensation itself.
    if (t.linear != nullptr) cmsSetProfileVersion(t.linear, 2.1);
    if (t.xyz != nullptr) cmsSetProfileVersion(t.xyz, 2.1);
    return t;
  }();
  return made;
}

// The transform of a step and format pair, made once per record.
cmsHTRANSFORM transformFor(const JWAssignedProfile& r, Step step, cmsUInt32Number from, cmsUInt32Number to) {
  const JWAssignedProfile::TransformKey key{step, int32_t(from), int32_t(to)};
  // Held while a transform is being made, so two chunks asking for the same key cannot both build
  // it. The order is this lock first, then lcmsMakeLock; taking them the other way round elsewhere
  // could deadlock.
  std::lock_guard lock(r.transformsLock);
  if (auto it = r.transforms.find(key); it != r.transforms.end())
    return static_cast<cmsHTRANSFORM>(it->second);
  const Targets& t = targets();
  // The record's own profile is the default source. The last two steps replace it, as they run
  // between the shared targets.
  cmsHPROFILE in = r.profile ? r.profile->handle : nullptr, out = nullptr;
  cmsUInt32Number intent = INTENT_PERCEPTUAL;
  switch (step) {
  case kPlain:
    out = t.srgb;
    break;
  case kToXYZ:
  case kToXYZOnePixel:
    out = t.xyz;
    // The intent selects the table: relative colorimetric reads A2B1, perceptual reads A2B0. It
    // must agree with the intent under which the parse measured black and white.
    intent = r.relativeIntent ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL;
    break;
  case kXYZToLinear:
    in = t.xyz, out = t.linear, intent = INTENT_RELATIVE_COLORIMETRIC;
    break;
  case kLinearToSRGB:
    in = t.linear, out = t.srgb, intent = INTENT_RELATIVE_COLORIMETRIC;
    break;
  }
  cmsHTRANSFORM made = nullptr;
  if (in != nullptr && out != nullptr) {
    std::lock_guard make(lcmsMakeLock());
    // Without the one-pixel cache a transform keeps no state between calls, so parallel chunks can
    // share it with no lock around the conversion.
    made = cmsCreateTransform(in, from, out, to, intent, cmsFLAGS_NOCACHE);
  }
  // Failures are remembered too: the same pair fails the same way next time.
  r.transforms[key] = made;
  return made;
}

// One pixel through a fresh transform to XYZ (D50), for the parse; false when none can be made.
bool onePixelToXYZ(cmsHPROFILE profile, cmsUInt32Number intent, const float in[3], float out[3]) {
  cmsHTRANSFORM t = nullptr;
  {
    // Needed because the XYZ target handle is shared by the whole process. The conversion below
    // runs outside the lock, on a transform nobody else sees.
    std::lock_guard make(lcmsMakeLock());
    t = cmsCreateTransform(profile, TYPE_RGB_FLT, targets().xyz, TYPE_XYZ_FLT, intent, cmsFLAGS_NOCACHE);
  }
  if (t == nullptr) return false;
  cmsDoTransform(t, in, out, 1);
  cmsDeleteTransform(t);
  return true;
}

// Sets alpha to 1 in pixels [first, end) of a buffer.
void opaqueAlpha(void* dst, JWPixelFormat f, size_t first, size_t end) {
  // Little CMS leaves the extra channel unwritten unless asked to copy it, so alpha has to be
  // filled in after each conversion. Indices count from the start of the buffer, not of the chunk.
  // 0x3C00 is 1.0 as a half float; three-channel pixels have nothing to set.
  switch (f) {
  case JWPixelFormat::kRGBA_8888:
    for (size_t i = first; i < end; ++i) static_cast<uint8_t*>(dst)[i * 4 + 3] = 255;
    break;
  case JWPixelFormat::kRGBA_16161616LE:
    for (size_t i = first; i < end; ++i) static_cast<uint16_t*>(dst)[i * 4 + 3] = 65535;
    break;
  case JWPixelFormat::kRGBA_hhhh:
    for (size_t i = first; i < end; ++i) static_cast<uint16_t*>(dst)[i * 4 + 3] = 0x3C00;
    break;
  case JWPixelFormat::kRGBA_ffff:
    for (size_t i = first; i < end; ++i) static_cast<float*>(dst)[i * 4 + 3] = 1.0f;
    break;
  default:
    break;
  }
}

uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at) {
  // Gives 0 instead of reading past the end.
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// A grey profile as its parser takes it: an RGB matrix-shaper with the grey curve on all three
// channels and the D50 white on the diagonal, so R = G = B stays grey.
std::shared_ptr<const CGColorProfile> greyAsRGB(const CGColorProfile& grey) {
  // The curve belongs to the grey profile's handle and must not be freed here.
  const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(grey.handle, cmsSigGrayTRCTag));
  if (curve == nullptr) return nullptr;
  cmsHPROFILE rgb = cmsCreateProfilePlaceholder(nullptr);
  if (rgb == nullptr) return nullptr;
  cmsSetProfileVersion(rgb, 4.3);
  cmsSetDeviceClass(rgb, cmsSigDisplayClass);
  cmsSetColorSpace(rgb, cmsSigRgbData);
  cmsSetPCS(rgb, cmsSigXYZData);
  // With these colorants an equal curve output of 0.5 on all channels gives XYZ 0.4821, 0.5,
  // 0.41245, which is the white at half strength and so neutral.
  const cmsCIEXYZ red{kD50X, 0, 0}, green{0, kD50Y, 0}, blue{0, 0, kD50Z}, white{kD50X, kD50Y, kD50Z};
  bool ok =
      cmsWriteTag(rgb, cmsSigRedColorantTag, &red) && cmsWriteTag(rgb, cmsSigGreenColorantTag, &green) &&
      cmsWriteTag(rgb, cmsSigBlueColorantTag, &blue) && cmsWriteTag(rgb, cmsSigMediaWhitePointTag, &white) &&
      cmsWriteTag(rgb, cmsSigRedTRCTag, curve) && cmsLinkTag(rgb, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
      cmsLinkTag(rgb, cmsSigBlueTRCTag, cmsSigRedTRCTag);
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only reports the size; the second writes the bytes.
  if (ok && cmsSaveProfileToMem(rgb, nullptr, &size) && size > 0) {
    bytes.resize(size);
    ok = cmsSaveProfileToMem(rgb, bytes.data(), &size);
  }
  // Closed before the result is checked, so a failed save releases the handle as well.
  cmsCloseProfile(rgb);
  if (!ok || bytes.empty()) return nullptr;
  return pm::cg::profileFromICC(bytes.data(), bytes.size());
}

// Atomic because chunks on several threads read it.
std::atomic<AssignedProfileChunkHook> chunkHook{nullptr};

} // namespace assigned_profile_detail

size_t JWPixelFormatBytes(JWPixelFormat format) {
  switch (format) {
  case JWPixelFormat::kRGBA_8888:
    return 4;
  case JWPixelFormat::kRGBA_16161616LE:
  case JWPixelFormat::kRGBA_hhhh:
    return 8;
  case JWPixelFormat::kRGB_fff:
    return 12;
  case JWPixelFormat::kRGBA_ffff:
    return 16;
  default:
    return 0;
  }
}

// Remembered failures are null entries and are skipped. No lock is taken, so no conversion may
// still be running on the record.
JWAssignedProfile::~JWAssignedProfile() {
  for (auto& [key, t] : transforms)
    if (t != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
}

bool JWAssignedProfileHasDistinctA2B1(const JWAssignedProfile& record) {
  namespace d = assigned_profile_detail;
  const std::vector<uint8_t>& b = record.bytes;
  if (b.size() < kICCMinimumBytes) return false;
  const uint32_t n = d::bigEndian32(b, 128);
  // The table takes 132 + 12n bytes, which equals 12 × (n + 11): ten tags need at least 252 bytes.
  if (n == 0 || n > d::kMaxTagCount || b.size() < 12 * (size_t(n) + 11)) return false;
  bool haveA2B0 = false, haveA2B1 = false;
  uint32_t a2b0 = 0, a2b1 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Entries follow the 128-byte header and the 4-byte count. Each is 12 bytes: signature,
    // offset, size.
    const size_t at = 132 + size_t(i) * 12;
    const uint32_t signature = d::bigEndian32(b, at), offset = d::bigEndian32(b, at + 4);
    if (signature == uint32_t(cmsSigAToB0Tag)) haveA2B0 = true, a2b0 = offset;
    if (signature == uint32_t(cmsSigAToB1Tag)) haveA2B1 = true, a2b1 = offset;
  }
  // Two tags with the same offset share one table, so the relative intent would bring nothing of
  // its own there.
  return haveA2B1 && (!haveA2B0 || a2b0 != a2b1);
}

// Needs a fresh record, because transforms already cached in it are not dropped. The flags are
// reset before the first exit, so a record whose bytes do not parse refuses every conversion.
bool JWAssignedProfileParse(std::vector<uint8_t> bytes, JWAssignedProfile& record) {
  namespace d = assigned_profile_detail;
  record.bytes = std::move(bytes);
  record.parsed = record.ownRoad = record.relativeIntent = false;
  record.blackPoint = {0, 0, 0};
  record.gain = 1.0f;
  if (record.bytes.size() < kICCMinimumBytes) return false;
  auto parsed = pm::cg::profileFromICC(record.bytes.data(), record.bytes.size());
  // The RGB form is a matrix-shaper, so grey profiles take the plain road. record.bytes keeps the
  // original file.
  if (parsed && parsed->gray) parsed = d::greyAsRGB(*parsed);
  if (!parsed) return false;
  record.profile = parsed;
  record.parsed = true;
  cmsHPROFILE h = parsed->handle;
  record.ownRoad = !cmsIsMatrixShaper(h);
  if (record.ownRoad) {
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    float xyz[3] = {0, 0, 0};
    // The relative intent is adopted only once black has actually been converted with it;
    // otherwise the record stays perceptual with a zero black point.
    if (JWAssignedProfileHasDistinctA2B1(record) &&
        d::onePixelToXYZ(h, INTENT_RELATIVE_COLORIMETRIC, black, xyz)) {
      record.relativeIntent = true;
      record.blackPoint = {xyz[0], xyz[1], xyz[2]};
    }
    const cmsUInt32Number intent = record.relativeIntent ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL;
    // White is measured under the intent the conversions will use. A Y of 0.5 sets a gain of about
    // 1.99997; a Y of 1 leaves it at 1.
    if (d::onePixelToXYZ(h, intent, white, xyz) && xyz[1] > d::kHalfWhiteLow && xyz[1] < d::kHalfWhiteHigh)
      record.gain = kHalfLevelWhiteGain;
  }
  return true;
}

bool JWAssignedProfileTransformRun(const JWAssignedProfile& record, const void* src, JWPixelFormat srcFormat,
                                   size_t srcSize, void* dst, JWPixelFormat dstFormat, size_t dstSize,
                                   size_t first, size_t end, float* scratch) {
  namespace d = assigned_profile_detail;
  const cmsUInt32Number from = d::lcmsFormat(srcFormat), to = d::lcmsFormat(dstFormat);
  if (!record.parsed || from == 0 || to == 0 || scratch == nullptr) return false;
  // All three transforms are fetched before the first pixel, so a failure here leaves this range
  // unwritten.
  cmsHTRANSFORM toXYZ = d::transformFor(record, d::kToXYZ, from, d::kXYZAFloat);
  cmsHTRANSFORM toLinear = d::transformFor(record, d::kXYZToLinear, d::kXYZAFloat, TYPE_RGBA_FLT);
  cmsHTRANSFORM toSRGB = d::transformFor(record, d::kLinearToSRGB, TYPE_RGBA_FLT, to);
  if (toXYZ == nullptr || toLinear == nullptr || toSRGB == nullptr) return false;
  // A black point that is negative or not below the white gives no compensation on that axis.
  auto usable = [](float v, float white) { return v >= 0.0f && v < white ? v : 0.0f; };
  const float bx = usable(record.blackPoint[0], d::kD50X), by = usable(record.blackPoint[1], d::kD50Y),
              bz = usable(record.blackPoint[2], d::kD50Z);
  const auto* in = static_cast<const uint8_t*>(src);
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t at = first; at < end; at += kAssignedProfileRunPixels) {
    const size_t n = std::min(kAssignedProfileRunPixels, end - at);
    // Always through XYZ: the table's own intent, then our compensation (the identity without
    // the relative table), then linear sRGB.
    cmsDoTransform(toXYZ, in + at * srcSize, scratch, cmsUInt32Number(n));
    if (record.relativeIntent) {
      for (size_t i = 0; i < n; ++i) {
        float* p = scratch + i * 4;
        // Moves the black point to 0 and keeps white in place. With by = 0.02, a Y of 0.02 gives
        // 0, 0.51 gives 0.5 and 1 stays 1.
        p[0] = (p[0] - bx) * d::kD50X / (d::kD50X - bx);
        p[1] = (p[1] - by) / (1.0f - by);
        p[2] = (p[2] - bz) * d::kD50Z / (d::kD50Z - bz);
      }
    }
    cmsDoTransform(toLinear, scratch, scratch, cmsUInt32Number(n));
    for (size_t i = 0; i < n; ++i) {
      float* p = scratch + i * 4;
      // The gain acts on linear values and before the clip, so a half-level white of 0.5 reaches
      // about 0.99998 instead of being encoded as mid grey.
      for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c] * record.gain, 0.0f, 1.0f);
      if (!(p[0] == p[0])) p[0] = 0; // clamp keeps NaN
      if (!(p[1] == p[1])) p[1] = 0;
      if (!(p[2] == p[2])) p[2] = 0;
      p[3] = 1.0f;
    }
    // By now the run's source pixels have all been read into scratch, so writing over them is fine
    // when both formats have the same pixel size.
    cmsDoTransform(toSRGB, scratch, out + at * dstSize, cmsUInt32Number(n));
    d::opaqueAlpha(out, dstFormat, at, at + n);
  }
  return true;
}

// A null hook turns the calls off again.
void setAssignedProfileChunkHookForTest(AssignedProfileChunkHook hook) {
  assigned_profile_detail::chunkHook.store(hook);
}

bool JWAssignedProfileTransform(const JWAssignedProfile& record, const void* src, JWPixelFormat srcFormat,
                                void* dst, JWPixelFormat dstFormat, size_t count) {
  namespace d = assigned_profile_detail;
  const size_t srcSize = JWPixelFormatBytes(srcFormat), dstSize = JWPixelFormatBytes(dstFormat);
  if (!record.parsed || srcSize == 0 || dstSize == 0) return false;
  // Comes before the pointer check, so an empty conversion succeeds even with null buffers, but
  // not with a refused format or an unparsed record.
  if (count == 0) return true;
  if (src == nullptr || dst == nullptr) return false;
  const cmsUInt32Number from = d::lcmsFormat(srcFormat), to = d::lcmsFormat(dstFormat);
  cmsHTRANSFORM plain = nullptr;
  if (!record.ownRoad) {
    // Made once before the chunks start, so a failure on the plain road writes no pixel.
    plain = d::transformFor(record, d::kPlain, from, to);
    if (plain == nullptr) return false;
  }
  std::atomic<bool> failed{false};
  runChunks(count, kAssignedProfileChunkPixels, [&](size_t first, size_t end) {
    if (AssignedProfileChunkHook hook = d::chunkHook.load()) hook(first, end);
    if (record.ownRoad) {
      // Each chunk has its own scratch, as chunks run at the same time: 4096 pixels × 4 floats × 4
      // bytes = 65536 bytes.
      std::vector<float> scratch(kAssignedProfileRunPixels * 4);
      if (!JWAssignedProfileTransformRun(record, src, srcFormat, srcSize, dst, dstFormat, dstSize, first, end,
                                         scratch.data()))
        failed.store(true);
      return;
    }
    cmsDoTransform(plain, static_cast<const uint8_t*>(src) + first * srcSize,
                   static_cast<uint8_t*>(dst) + first * dstSize, cmsUInt32Number(end - first));
    d::opaqueAlpha(dst, dstFormat, first, end);
  });
  return !failed.load();
}

} // namespace pm::develop
