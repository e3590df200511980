// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery of a develop's RGBA half-float result as a finished image: the plain SDR image (8-bit
// dithered or 16-bit), HDR clipped to the Rec.2020 gamut, SDR in a named output space, SDR through
// an assigned ICC profile, or the pixels unchanged in extended linear sRGB; the chain delivery
// that picks one of them; and the process-wide cache of parsed assigned profiles.
//
// Everything here is reentrant. The profile cache and the two warned sets each have their own
// lock, held only for look-ups and insertions (never while a file is read or parsed).
#pragma once

#include "decode/chain_step.h"
#include "develop/assigned_profile.h"
#include "develop/raster.h"
#include "foundation/compat/cg_image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pm::develop {

// An output space by its name (compared exactly; anything unknown is sRGB): the canonical name
// (a row of the node colour-space table), the shoulder table's encoding and the colour space the
// image is tagged with.
struct JWOutputSpace {
  std::string name;
  int32_t transfer = 0;
  CFStringRef colorSpace = nullptr;
};
JWOutputSpace JWOutputSpaceFor(std::string_view name);

// The makers take width × height RGBA half pixels (rows packed) and return a new image that owns
// its pixels, or null for no pixels, a side below 1, or a failure to make the image.
// Display-encoded sRGB pixels: 8-bit dithered (not wide) or 16-bit (wide), tagged sRGB.
CGImageRef JWRawDevelopImageFromF16(const uint16_t* pixels, int32_t width, int32_t height, bool wide);
// Linear pixels clipped at zero in the Rec.2020 gamut, still extended linear sRGB.
CGImageRef JWRawDevelopHDRClippedImageFromF16(const uint16_t* pixels, int32_t width, int32_t height);
// Linear pixels as 16-bit SDR in the output space of the name.
CGImageRef JWRawDevelopSDRImageFromF16(const uint16_t* pixels, int32_t width, int32_t height,
                                       std::string_view outputName);
// Linear pixels as the 8-bit frame a display draws, in the output space of the name (a filler byte
// of 255 fourth): byte for byte the 16-bit delivery of JWRawDevelopSDRImageFromF16 drawn into 8
// bits, made in one pass into half its memory.
CGImageRef JWRawDevelopSDRFrameFromF16(const uint16_t* pixels, int32_t width, int32_t height,
                                       std::string_view outputName = "srgb");
// Linear pixels encoded as sRGB, converted through the assigned profile: 16-bit sRGB.
CGImageRef JWRawDevelopSDRImageWithICCFromF16(const uint16_t* pixels, int32_t width, int32_t height,
                                              const JWAssignedProfile& profile);
// A copy of the pixels, unconverted, in extended linear sRGB (half floats, premultiplied alpha).
CGImageRef JWExtendedLinearImageFromF16(const uint16_t* pixels, int32_t width, int32_t height);
// The same two makers taking over the pixel memory of the halves (width × height × 4, freed also
// on failure): the 16-bit and the extended linear image keep it, converted in place, so a
// full-size picture is neither copied nor given fresh pages.
CGImageRef JWRawDevelopImageFromF16Memory(HalfPixelMemory pixels, int32_t width, int32_t height, bool wide);
CGImageRef JWExtendedLinearImageFromF16Memory(HalfPixelMemory pixels, int32_t width, int32_t height);

// The single output of a chain for its image (taken over): returned as it is, or released and
// replaced by the delivered one. Null for null.
CGImageRef JWRawDevelopDeliverImage(CGImageRef image, const pm::decode::ChainStepList& steps);

// Rows of linear extended sRGB halves delivered one at a time: each the row of the 16-bit SDR
// picture JWRawDevelopSDRImageFromF16 makes of the whole, in the output space of the name.
class JWSDRRowDelivery {
public:
  explicit JWSDRRowDelivery(std::string_view outputName);
  // width pixels of halves into width pixels of 16-bit RGBA.
  void row(const uint16_t* halves, uint16_t* out, size_t width) const;

private:
  std::array<float, 9> into_{};
  const float* table_ = nullptr;
};
// The row delivery of the steps' single output when it is sRGB pixel by pixel (the output named
// "srgb", no assigned profile to convert through), as JWRawDevelopDeliverImage delivers it; none
// otherwise.
std::optional<JWSDRRowDelivery> JWSRGBRowDeliveryFor(const pm::decode::ChainStepList& steps);

// The single output of a chain made from its last step's linear result row by row, as the step
// develops it, so that result is never held whole: for the deliveries that convert pixel by pixel
// (a named output, no assigned profile). What finish() gives equals what JWRawDevelopDeliverImage
// makes of the same rows as an extended linear image. Rows may come from several threads at once.
class JWChainDeliveryRows {
public:
  // The delivery for these steps; null when it is not made row by row (nothing to deliver, or an
  // assigned profile).
  static std::unique_ptr<JWChainDeliveryRows> forSteps(const pm::decode::ChainStepList& steps);
  ~JWChainDeliveryRows();
  JWChainDeliveryRows(const JWChainDeliveryRows&) = delete;
  JWChainDeliveryRows& operator=(const JWChainDeliveryRows&) = delete;

  // Room for a delivered picture of that size (again: the earlier room is dropped); false when
  // there is none to be had.
  bool begin(int32_t width, int32_t height);
  // Row y (of the begun size) of linear extended sRGB halves, converted into the room.
  void row(int32_t y, const uint16_t* halves) const;
  // The delivered image, taking the room over; null when nothing was begun.
  CGImageRef finish();

private:
  explicit JWChainDeliveryRows(const std::string& outputName);
  void* out_ = nullptr; // 16-bit or 8-bit RGBA rows
  int32_t width_ = 0, height_ = 0;
  bool hdr_ = false;             // the HDR clip, else SDR in the named space
  bool bytes_ = false;           // SDR as 8-bit RGBA (foundation/delivery_depth.h), else 16-bit
  std::array<float, 9> into_{};  // SDR: into the output space; HDR: into the clipping gamut
  std::array<float, 9> back_{};  // HDR: back to extended linear sRGB
  const float* table_ = nullptr; // SDR: the output space's shoulder table
  CFStringRef colorSpace_ = nullptr;
};

// The parsed profile of a file, through a cache of the eight most recently used files (keyed by
// path, size and modification time; failures are remembered too); null for an empty path, a
// missing file, one of 132 bytes or fewer, or one that does not parse.
std::shared_ptr<const JWAssignedProfile> JWAssignedProfileCache(const std::string& path);
// The same, warning once per path when a named profile gives nothing.
std::shared_ptr<const JWAssignedProfile> JWAssignedProfileForPath(const std::string& path);
// Why the ICC profile file cannot be assigned ("it cannot be read (...)", "it is too short for an
// ICC profile", "it is not an ICC profile this build reads"), or "" when it can. The cache logs a
// refused file once per version ("develop": "ICC profile PATH not used: REASON").
std::string JWAssignedProfileRefusal(const std::string& path);
// How many profiles the cache has parsed in this process; for tests.
int JWAssignedProfileParsesForTest();

// Writes "[tag] message" to the standard error stream (messages cut at 1023 bytes).
void JWRendererWarning(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace pm::develop
