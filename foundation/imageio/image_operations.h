// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on the image record that write a new image and never change their input: the
// geometry check, flattening on a matte, turning by an EXIF orientation, Lanczos-3 resizing, the
// ladder of reduced sizes, sharpening, conversion to 8-bit sRGB, half floats, and the orientation
// transforms (a mirror flag and clockwise quarter turns) that the EXIF codes stand for. No state:
// callable from any thread, concurrently, on the same input. Every operation that can fail
// returns false, fills the error text when one is given, and writes its output only on success.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxlib::imageio {

// True when the image's size and buffer agree: width and height at least 1, rowBytes at least
// width × bytes per pixel, and pixels holding every row. Texts: "the image is empty", "the image
// buffer is smaller than its dimensions".
bool checkImage(const Image& image, std::string* error = nullptr);

// Turns the image upright by an EXIF orientation (1 to 8): output gets the turned pixels with
// tight rows, width and height exchanged for 5 to 8, orientation 1, and every other field of the
// input. Orientation 1 is a plain copy. The geometry check's texts, or "the orientation is not
// 1…8"; output is written only on success.
bool applyOrientation(const Image& image, int32_t orientation, Image& output, std::string* error = nullptr);

// Every pixel laid on an opaque matte (components clamped to 0 to 255 and scaled to the format):
// output has hasAlpha and premultiplied false and A at its maximum. Only rgba8 and rgba16: "only 8
// and 16 bit integer pixels can be flattened on a matte"; and the geometry check's texts.
bool flattenOnMatte(const Image& image, int matteRed, int matteGreen, int matteBlue, Image& output,
                    std::string* error = nullptr);

// Lanczos-3 resampling to exactly width × height (aspect not kept). The output is premultiplied
// when it has alpha, reduced, and rgba16f for an rgba32f input; other fields come from the input.
// Texts: "the requested size is empty" (checked first), then the geometry check's.
bool resize(const Image& image, int32_t width, int32_t height, Image& output, std::string* error = nullptr);

// The 3×3 sharpening kernel (centre 1.375, edges −0.0625, corners −0.03125), edges repeated, A
// unchanged. Fails only on the geometry check.
bool sharpen(const Image& image, Image& output, std::string* error = nullptr);

// Reduced copies for each long-edge size, largest first (duplicates, sizes ≤ 0 and sizes above
// the image's long edge left out). Each size is reduced from the previous reduction, so the list
// costs about one resize of the input; with sharpenResults each reduced entry is sharpened. A size
// at least the image's long edge gets an unreduced copy. Never fails: a size it cannot make is
// left out.
std::vector<std::pair<int32_t, Image>> buildSizeLadder(const Image& image, const std::vector<int32_t>& sizes,
                                                       bool sharpenResults);

// The image as 8-bit sRGB (relative colorimetric, from its ICC profile or its named colour space,
// through Little CMS's integer transform for the pair of profiles, made once and kept):
// rgba8, tight rows, premultiplied when it has alpha, no profile, colorSpace sRGB. An rgba8 image
// already in sRGB comes back as a plain copy. *converted (when given) tells whether the colours
// were in another space. Texts: the geometry check's, "HDR pixels (float): the HDR to SDR tone map
// is not available in this build", "HDR pixels (BT.2100 PQ / HLG): the HDR to SDR tone map is not
// available in this build", "the embedded ICC profile is not an RGB profile this build can convert
// (CMYK, Lab or unsupported tags)" (also for a grey profile), "the colour conversion to sRGB failed".
bool convertToSRGB(const Image& image, Image& output, bool* converted = nullptr,
                   std::string* error = nullptr);
// `width` rgba8 or rgba16 pixels of straight (or no) alpha rescaled to the depth of `to`, as a
// conversion whose colours map onto themselves stores them: each value to the nearest step of the
// new depth, A at its maximum without alpha. What convertToSRGB gives a row already in sRGB.
void rescaleRow(const uint8_t* in, PixelFormat from, bool hasAlpha, uint8_t* out, PixelFormat to,
                size_t width);
// The same, replacing the image by its conversion; an rgba8 image already in sRGB is left as it
// is, without a copy, and an rgba8 image in other colours is converted where it lies (no second
// picture is held). On failure the image is unchanged.
bool convertToSRGBInPlace(Image& image, bool* converted = nullptr, std::string* error = nullptr);

// True when the image's colours can be read for a conversion: an RGB ICC profile Little CMS reads,
// or, without a profile, a named space (unspecified and gray read as sRGB) other than PQ or HLG.
bool hasReadableColours(const Image& image);
// True when the image's colours are those of a named space (sRGB, Display P3, Adobe RGB, BT.2020,
// linear sRGB): its profile matches that space's colorants and curves within rounding, or it, or
// its named space, maps onto that space within a quarter of an 8-bit step. False when its colours
// cannot be read.
bool coloursAreIn(const Image& image, ColorSpaceKind space);
// The ICC profile of a named space as Little CMS writes it; empty for a kind that names none.
std::string namedSpaceProfile(ColorSpaceKind space);
// The image's rgba8 or rgba16 pixels converted (relative colorimetric) into a named space, or with
// no destination kept in their own colours, into `format`: tight rows, straight alpha (A at its
// maximum without alpha), bitsPerComponent of the format. A destination replaces the profile and
// the named space; every other field comes from the input. Texts: the geometry check's, "only 8
// and 16 bit integer pixels can be converted", the PQ / HLG and ICC texts of convertToSRGB, "the
// colour conversion failed".
bool convertColourSpace(const Image& image, std::optional<ColorSpaceKind> destination, PixelFormat format,
                        Image& output, std::string* error = nullptr);
// The same, replacing the image by its conversion: at the image's own depth every row is converted
// where it lies (its rows keep their length, and no second picture is held). On failure the image
// is unchanged.
bool convertColourSpaceInPlace(Image& image, std::optional<ColorSpaceKind> destination, PixelFormat format,
                               std::string* error = nullptr);

// IEEE binary16 from a single float, rounding half-way cases up in magnitude (so 65520 becomes
// infinity, 0x7C00); NaN becomes 0x7E00 with its sign; infinity stays infinity.
uint16_t floatToHalf(float value);

// ---- Internal steps of resizing (used by the size ladder; public for tests and benchmarks) ----

// Premultiplied RGBA single floats, rows contiguous, values nominally 0 to 1.
struct FloatImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> pixels; // width × height × 4

  // The resized pixels as an image shaped after `source` (its format, rgba32f becoming rgba16f;
  // its colour fields), premultiplied when the source has alpha, reduced.
  void writeTo(const Image& source, Image& output) const;
};

// The weights of one axis: for destination index i, taps source indices first[i] to first[i] +
// count[i] − 1 with weights[offset[i] …].
struct ResampleWeights {
  std::vector<int32_t> first;
  std::vector<int32_t> count;
  std::vector<int32_t> offset;
  std::vector<float> weights;
};

// The image's pixels as premultiplied floats (A is 1 without alpha). The image must pass the
// geometry check.
FloatImage toFloatImage(const Image& image);

// Lanczos-3 weights from a source length to a destination length (both at least 1), each index's
// weights normalised to sum 1.
ResampleWeights lanczosWeights(int32_t sourceLength, int32_t destinationLength);

// Horizontal pass, then vertical, single-precision sums.
FloatImage resampleFloat(const FloatImage& image, int32_t width, int32_t height);

// The per-format sharpening routines; output already holds a copy of source.
// clampToAlpha limits colour to A (premultiplied integer pixels).
void sharpen8(const Image& source, Image& output, uint32_t bytesPerChannel, bool clampToAlpha);
void sharpen16(const Image& source, Image& output, uint32_t bytesPerChannel, bool clampToAlpha);
void sharpenHalf(const Image& source, Image& output, uint32_t bytesPerChannel, bool clampToAlpha);
void sharpenFloat(const Image& source, Image& output, uint32_t bytesPerChannel, bool clampToAlpha);

// An orientation as a left-right mirror (applied first) and then 0 to 3 clockwise quarter turns.
struct OrientationTransform {
  bool mirrored = false;
  int32_t quarterTurns = 0;
  bool operator==(const OrientationTransform&) const = default;
  // Neither mirrors nor turns.
  bool isIdentity() const { return !mirrored && quarterTurns % 4 == 0; }
};

// The transform of an EXIF orientation: codes 1, 6, 3, 8 are 0 to 3 quarter turns, 2, 7, 4, 5 the
// same turns after a mirror. A value outside 1 to 8 gives the identity.
OrientationTransform transformOfOrientation(int32_t orientation);

// True when the transform neither mirrors nor turns.
bool isIdentityTransform(const OrientationTransform& transform);

} // namespace vxlib::imageio
