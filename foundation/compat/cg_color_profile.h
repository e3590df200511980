// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles behind colour spaces, over Little CMS: the named profiles, parsing embedded ICC
// data, float colour transforms and the kept integer transforms of whole pixels. Internal to the
// image objects; keeps lcms2 out of their header.
#pragma once

#include "foundation/compat/cg_color_space.h"

#include <lcms2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CGColorProfile {
  cmsHPROFILE handle = nullptr; // owned
  bool gray = false;            // one colour channel; else three (RGB)
  // Equal identities convert as the identity. An embedded profile whose colorants and curves
  // match a named space's within rounding takes that space's identity.
  std::string identity;
  std::vector<uint8_t> icc; // the serialised profile (written once when made)

  CGColorProfile() = default;
  CGColorProfile(const CGColorProfile&) = delete;
  CGColorProfile& operator=(const CGColorProfile&) = delete;
  ~CGColorProfile();
};

namespace pm::cg {

// The profile of a named space (made once per process and shared); null for an unknown name.
std::shared_ptr<const CGColorProfile> namedProfile(std::string_view name);

// A profile parsed from ICC bytes; null when the bytes do not parse or describe neither RGB nor
// gray colour. A matrix-and-curves RGB profile that matches a named space within rounding (the
// many published copies of sRGB) is that space as far as sameProfile and the transforms go.
std::shared_ptr<const CGColorProfile> profileFromICC(const uint8_t* bytes, size_t length);

// Converts float colour from one profile to another, row by row. Colour channels only (three or
// one per pixel by the profile's model); alpha is handled by the caller.
class ColorTransform {
public:
  // An identity transform when the profiles match; valid() is false when lcms cannot link them.
  ColorTransform(const std::shared_ptr<const CGColorProfile>& from,
                 const std::shared_ptr<const CGColorProfile>& to);
  ~ColorTransform();
  ColorTransform(const ColorTransform&) = delete;
  ColorTransform& operator=(const ColorTransform&) = delete;

  bool valid() const { return identity_ || transform_ != nullptr; }
  bool identity() const { return identity_; }
  int inputChannels() const { return inputChannels_; }
  int outputChannels() const { return outputChannels_; }
  // count pixels of inputChannels floats into count pixels of outputChannels floats.
  void apply(const float* in, float* out, size_t count) const;

private:
  cmsHTRANSFORM transform_ = nullptr;
  bool identity_ = false;
  int inputChannels_ = 3;
  int outputChannels_ = 3;
};

// Whether two profiles describe the same colours.
bool sameProfile(const std::shared_ptr<const CGColorProfile>& a,
                 const std::shared_ptr<const CGColorProfile>& b);

// Whether two RGB profiles made of colorants and curves alone describe the same colours within
// rounding: every colorant within kColorantTolerance, and every 10-bit input of a's curves
// brought back by b's inverse within kCurveTolerance (a quarter of an 8-bit step).
inline constexpr double kColorantTolerance = 0.001;
inline constexpr double kCurveTolerance = 0.25 / 255.0;
bool matchesWithinRounding(const CGColorProfile& a, const CGColorProfile& b);

// Converts whole pixels held as integers, in Little CMS's layouts (TYPE_RGBA_8, TYPE_RGBA_16, ...)
// with their extra channel copied across: one Little CMS transform for a pair of profiles and
// layouts, made once and kept for the process (pixelTransform). Any number of threads may apply it
// at once; in and out may be the same memory when both layouts have the same size.
class PixelTransform {
public:
  explicit PixelTransform(cmsHTRANSFORM transform) : transform_(transform) {}
  ~PixelTransform();
  PixelTransform(const PixelTransform&) = delete;
  PixelTransform& operator=(const PixelTransform&) = delete;
  void apply(const void* in, void* out, size_t count) const;

private:
  cmsHTRANSFORM transform_;
};

// The kept transform from one profile to the other for the layouts (relative colorimetric, else
// perceptual), made on first use; null when Little CMS cannot link the profiles.
std::shared_ptr<const PixelTransform> pixelTransform(const std::shared_ptr<const CGColorProfile>& from,
                                                     const std::shared_ptr<const CGColorProfile>& to,
                                                     cmsUInt32Number inFormat, cmsUInt32Number outFormat);
// Tests: how many transforms pixelTransform has made in this process.
size_t pixelTransformsMadeForTesting();

} // namespace pm::cg
