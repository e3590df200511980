// SPDX-License-Identifier: GPL-3.0-or-later
// Colour space objects: named spaces, spaces from embedded ICC profiles and their ICC data.
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_color_profile.h"
#include "foundation/imageio/icc_profile.h"

#include <string>

const CFStringRef kCGColorSpaceSRGB = CFStringMakeConstant("kCGColorSpaceSRGB");
const CFStringRef kCGColorSpaceExtendedSRGB = CFStringMakeConstant("kCGColorSpaceExtendedSRGB");
const CFStringRef kCGColorSpaceLinearSRGB = CFStringMakeConstant("kCGColorSpaceLinearSRGB");
const CFStringRef kCGColorSpaceExtendedLinearSRGB = CFStringMakeConstant("kCGColorSpaceExtendedLinearSRGB");
const CFStringRef kCGColorSpaceGenericRGBLinear = CFStringMakeConstant("kCGColorSpaceGenericRGBLinear");
const CFStringRef kCGColorSpaceDisplayP3 = CFStringMakeConstant("kCGColorSpaceDisplayP3");
const CFStringRef kCGColorSpaceITUR_2020 = CFStringMakeConstant("kCGColorSpaceITUR_2020");
const CFStringRef kCGColorSpaceITUR_2100_PQ = CFStringMakeConstant("kCGColorSpaceITUR_2100_PQ");
const CFStringRef kCGColorSpaceAdobeRGB1998 = CFStringMakeConstant("kCGColorSpaceAdobeRGB1998");
const CFStringRef kCGColorSpaceROMMRGB = CFStringMakeConstant("kCGColorSpaceROMMRGB");
const CFStringRef kCGColorSpaceGenericGrayGamma2_2 = CFStringMakeConstant("kCGColorSpaceGenericGrayGamma2_2");

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
  if (name == nullptr) return nullptr;
  std::shared_ptr<const CGColorProfile> profile = pm::cg::namedProfile(name->text);
  if (!profile) return nullptr;
  auto* space = new __CGColorSpace;
  // Names are kept as the interned constant of their text, whatever object the caller passed.
  space->name = CFStringMakeConstant(name->text.c_str());
  space->model = profile->gray ? kColorSpaceModelGray : kColorSpaceModelRGB;
  space->colorSpace = std::move(profile);
  return space;
}

CGColorSpaceRef colorSpaceCreateWithICC(const uint8_t* bytes, size_t length, std::string_view profileName) {
  if (bytes == nullptr || length == 0) return nullptr;
  std::string description(profileName);
  if (description.empty()) {
    description =
        vxlib::imageio::iccProfileDescription(std::string_view(reinterpret_cast<const char*>(bytes), length));
  }
  if (description.compare(0, 4, "sRGB") == 0) return CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  std::shared_ptr<const CGColorProfile> profile = pm::cg::profileFromICC(bytes, length);
  if (!profile) return nullptr;
  auto* space = new __CGColorSpace;
  space->model = profile->gray ? kColorSpaceModelGray : kColorSpaceModelRGB;
  space->iccData.assign(bytes, bytes + length);
  space->colorSpace = std::move(profile);
  return space;
}

CFDataRef colorSpaceICCData(CGColorSpaceRef space) {
  if (space == nullptr) return nullptr;
  if (!space->iccData.empty()) {
    return CFDataCreate(nullptr, space->iccData.data(), static_cast<int64_t>(space->iccData.size()));
  }
  if (!space->colorSpace || space->colorSpace->icc.empty()) return nullptr;
  const std::vector<uint8_t>& icc = space->colorSpace->icc;
  return CFDataCreate(nullptr, icc.data(), static_cast<int64_t>(icc.size()));
}

bool colorSpacesMatch(CGColorSpaceRef a, CGColorSpaceRef b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return pm::cg::sameProfile(a->colorSpace, b->colorSpace);
}
