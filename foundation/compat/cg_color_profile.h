// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles behind colour spaces, over Little CMS: the named profiles, parsing embedded ICC
// data and float colour transforms. Internal to the image objects; keeps lcms2 out of their header.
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
  std::string identity;         // equal identities convert as the identity
  std::vector<uint8_t> icc;     // the serialised profile (written once when made)

  CGColorProfile() = default;
  CGColorProfile(const CGColorProfile&) = delete;
  CGColorProfile& operator=(const CGColorProfile&) = delete;
  ~CGColorProfile();
};

namespace pm::cg {

// The profile of a named space (made once per process and shared); null for an unknown name.
std::shared_ptr<const CGColorProfile> namedProfile(std::string_view name);

// A profile parsed from ICC bytes; null when the bytes do not parse or describe neither RGB nor
// gray colour.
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

} // namespace pm::cg
