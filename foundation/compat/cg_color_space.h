// SPDX-License-Identifier: GPL-3.0-or-later
// Colour spaces of images and bitmap contexts: the named spaces, spaces made from ICC profiles and
// the ICC data written for them. Spaces never change after they are made; any thread.
#pragma once

#include "foundation/compat/cf_object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The colour description drawing and conversion use (opaque here; it wraps a colour profile).
struct CGColorProfile;

inline constexpr int32_t kColorSpaceModelGray = 0;
inline constexpr int32_t kColorSpaceModelRGB = 1;

struct __CGColorSpace : __CFObject {
  CFStringRef name = nullptr;                       // constant name; null for a space from ICC data
  std::shared_ptr<const CGColorProfile> colorSpace; // shared between spaces of the same name
  int32_t model = kColorSpaceModelRGB;              // kColorSpaceModelRGB or kColorSpaceModelGray
  std::vector<uint8_t> iccData;                     // the profile of a space from ICC data; else empty
  __CGColorSpace() : __CFObject(&CFKindOperations<__CGColorSpace>::table) {}
};
using CGColorSpaceRef = const __CGColorSpace*;

// The names of the spaces CGColorSpaceCreateWithName knows (interned when the program starts).
extern const CFStringRef kCGColorSpaceSRGB;
extern const CFStringRef kCGColorSpaceExtendedSRGB;
extern const CFStringRef kCGColorSpaceLinearSRGB;
extern const CFStringRef kCGColorSpaceExtendedLinearSRGB;
extern const CFStringRef kCGColorSpaceGenericRGBLinear;
extern const CFStringRef kCGColorSpaceDisplayP3;
extern const CFStringRef kCGColorSpaceITUR_2020;
extern const CFStringRef kCGColorSpaceITUR_2100_PQ;
extern const CFStringRef kCGColorSpaceAdobeRGB1998;
extern const CFStringRef kCGColorSpaceROMMRGB;
extern const CFStringRef kCGColorSpaceGenericGrayGamma2_2;

// The space of a known name (compared by text); null for null or an unknown name.
CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);

// A space from an embedded ICC profile. When profileName (or, when it is empty, the profile's own
// description) begins with "sRGB" the result is the named sRGB space. Otherwise the profile must
// parse and describe RGB or gray colour; null when it does not (the caller then picks a named space).
CGColorSpaceRef colorSpaceCreateWithICC(const uint8_t* bytes, size_t length, std::string_view profileName);

// An ICC profile of the space: a copy of its own profile, or one written for a named space. Null
// for null or when no profile can be made.
CFDataRef colorSpaceICCData(CGColorSpaceRef space);

// Whether two spaces describe the same colours (same object, same name's profile or equal ICC
// bytes), so pixels pass between them unconverted.
bool colorSpacesMatch(CGColorSpaceRef a, CGColorSpaceRef b);
