// SPDX-License-Identifier: GPL-3.0-or-later
// Flattening on a matte and the conversion of integer pixels to 8-bit sRGB (Little CMS through
// pm::cg, relative colorimetric).
#include "foundation/compat/cg_color_profile.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/image_operations.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxlib::imageio {

namespace image_colour_ops_detail {

void setColourError(std::string* error, const char* text) {
  if (error) *error = text;
}

uint32_t loadChannel(const uint8_t* pixel, PixelFormat format, int channel) {
  if (format == PixelFormat::rgba16)
    return uint32_t(pixel[2 * channel] | (uint32_t(pixel[2 * channel + 1]) << 8));
  return pixel[channel];
}

void storeChannel(uint8_t* pixel, PixelFormat format, int channel, uint32_t value) {
  if (format == PixelFormat::rgba16) {
    pixel[2 * channel] = uint8_t(value & 0xFF);
    pixel[2 * channel + 1] = uint8_t(value >> 8);
  } else {
    pixel[channel] = uint8_t(value);
  }
}

enum class SourceSpace { ok, hdr, badProfile };

// The profile the pixels are in: the ICC profile when there is one, else the named space (gray and
// unspecified read as sRGB).
// The profile of a named space; null for the kinds that name none (unspecified, gray, PQ, HLG).
std::shared_ptr<const CGColorProfile> namedProfileOf(ColorSpaceKind kind) {
  switch (kind) {
  case ColorSpaceKind::sRGB:
    return pm::cg::namedProfile("kCGColorSpaceSRGB");
  case ColorSpaceKind::displayP3:
    return pm::cg::namedProfile("kCGColorSpaceDisplayP3");
  case ColorSpaceKind::adobeRGB:
    return pm::cg::namedProfile("kCGColorSpaceAdobeRGB1998");
  case ColorSpaceKind::bt2020:
    return pm::cg::namedProfile("kCGColorSpaceITUR_2020");
  case ColorSpaceKind::linearSRGB:
    return pm::cg::namedProfile("kCGColorSpaceLinearSRGB");
  default:
    return nullptr;
  }
}

// The profile the pixels are in: the ICC profile when there is one, else the named space (gray and
// unspecified read as sRGB).
SourceSpace sourceProfileOf(const Image& image, std::shared_ptr<const CGColorProfile>& profile) {
  if (!image.iccProfile.empty()) {
    profile = pm::cg::profileFromICC(reinterpret_cast<const uint8_t*>(image.iccProfile.data()),
                                     image.iccProfile.size());
    // The pixels are RGBA: a grey profile does not describe them.
    return profile && !profile->gray ? SourceSpace::ok : SourceSpace::badProfile;
  }
  if (image.colorSpace == ColorSpaceKind::bt2100PQ || image.colorSpace == ColorSpaceKind::bt2100HLG)
    return SourceSpace::hdr;
  profile = namedProfileOf(image.colorSpace);
  if (!profile) profile = namedProfileOf(ColorSpaceKind::sRGB);
  return SourceSpace::ok;
}

// An embedded profile that maps colours onto themselves within a quarter of an 8-bit step counts
// as sRGB itself (cameras and editors embed their own copies of the sRGB profile).
bool behavesAsSRGB(const pm::cg::ColorTransform& transform) {
  if (transform.identity()) return true;
  constexpr int kSteps = 5;
  std::array<float, kSteps * kSteps * kSteps * 3> probes{};
  size_t i = 0;
  for (int r = 0; r < kSteps; ++r)
    for (int g = 0; g < kSteps; ++g)
      for (int b = 0; b < kSteps; ++b) {
        probes[i++] = float(r) / (kSteps - 1);
        probes[i++] = float(g) / (kSteps - 1);
        probes[i++] = float(b) / (kSteps - 1);
      }
  std::array<float, probes.size()> mapped{};
  transform.apply(probes.data(), mapped.data(), probes.size() / 3);
  for (size_t k = 0; k < probes.size(); ++k)
    if (std::fabs(mapped[k] - probes[k]) > 0.25f / 255.0f) return false;
  return true;
}

// A picture of this many pixels or more is converted in bands of rows on the loop pool (the
// calling thread claims bands too): below it the hand-over costs more than the rows. The kept
// transform keeps no state between calls, so bands share it.
constexpr size_t kBandedPixels = size_t(1) << 18;
constexpr int32_t kMinRowsPerBand = 16;

// The identity's value of every input code, for input of `inMax` + 1 codes and output of `outMax`:
// each value to the nearest step of the new depth, taken once per code.
std::vector<uint16_t> rescaleTable(double inMax, float outMax) {
  std::vector<uint16_t> table(size_t(inMax) + 1);
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = uint16_t(uint32_t(std::clamp(float(double(i) / inMax), 0.0f, 1.0f) * 1.0f * outMax + 0.5f));
  return table;
}

const std::vector<uint16_t>& rescaleTableFor(PixelFormat from, PixelFormat to) {
  static const std::vector<uint16_t> tables[4] = {rescaleTable(255.0, 255.0f), rescaleTable(255.0, 65535.0f),
                                                  rescaleTable(65535.0, 255.0f),
                                                  rescaleTable(65535.0, 65535.0f)};
  return tables[(from == PixelFormat::rgba16 ? 2 : 0) + (to == PixelFormat::rgba16 ? 1 : 0)];
}

// Little CMS's layout of our RGBA pixels: 16-bit values are stored little-endian.
cmsUInt32Number lcmsLayoutOf(PixelFormat format) {
  if (format == PixelFormat::rgba8) return TYPE_RGBA_8;
  return std::endian::native == std::endian::little ? TYPE_RGBA_16 : TYPE_RGBA_16_SE;
}

// Colour divided by alpha, rounded, at most the maximum; 0 where alpha is 0.
void unpremultiplyRow(const uint8_t* in, PixelFormat format, uint8_t* out, size_t width) {
  const uint32_t max = format == PixelFormat::rgba16 ? 65535 : 255;
  const uint32_t bpp = bytesPerPixel(format);
  for (size_t x = 0; x < width; ++x) {
    const uint8_t* p = in + x * bpp;
    uint8_t* q = out + x * bpp;
    const uint32_t a = loadChannel(p, format, 3);
    for (int c = 0; c < 3; ++c) {
      const uint64_t v = loadChannel(p, format, c);
      storeChannel(q, format, c, a == 0 ? 0 : uint32_t(std::min<uint64_t>(max, (v * max + a / 2) / a)));
    }
    storeChannel(q, format, 3, a);
  }
}

// Colour multiplied by the row's own alpha, rounded.
void premultiplyRow(uint8_t* row, PixelFormat format, size_t width) {
  const uint64_t max = format == PixelFormat::rgba16 ? 65535 : 255;
  const uint32_t bpp = bytesPerPixel(format);
  for (size_t x = 0; x < width; ++x) {
    uint8_t* p = row + x * bpp;
    const uint64_t a = loadChannel(p, format, 3);
    if (a == max) continue;
    for (int c = 0; c < 3; ++c)
      storeChannel(p, format, c, uint32_t((loadChannel(p, format, c) * a + max / 2) / max));
  }
}

// A at its maximum, for pixels without alpha.
void opaqueRow(uint8_t* row, PixelFormat format, size_t width) {
  if (format == PixelFormat::rgba8) {
    for (size_t x = 0; x < width; ++x) row[4 * x + 3] = 255;
    return;
  }
  const uint32_t max = 65535;
  const uint32_t bpp = bytesPerPixel(format);
  for (size_t x = 0; x < width; ++x) storeChannel(row + x * bpp, format, 3, max);
}

// Rows [first, end) of transformPixels, with a scratch row of their own where the input is
// premultiplied. `result` may be `image` itself when both are 8 bits: each row is converted where
// it lies.
void transformRows(const Image& image, const pm::cg::PixelTransform* transform, bool premultiplyOut,
                   Image& result, int32_t first, int32_t end) {
  const size_t width = size_t(image.width);
  const bool premultipliedIn = image.hasAlpha && image.premultiplied;
  if (!transform && !premultiplyOut && !premultipliedIn) {
    // Colours that stay as they are: each value through its code's table entry.
    for (int32_t y = first; y < end; ++y)
      rescaleRow(image.pixels.data() + image.rowBytes * uint64_t(y), image.format, image.hasAlpha,
                 result.pixels.data() + result.rowBytes * uint64_t(y), result.format, width);
    return;
  }
  std::vector<uint8_t> straight(premultipliedIn ? width * bytesPerPixel(image.format) : 0);
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* in = image.pixels.data() + image.rowBytes * uint64_t(y);
    uint8_t* out = result.pixels.data() + result.rowBytes * uint64_t(y);
    if (premultipliedIn) {
      unpremultiplyRow(in, image.format, straight.data(), width);
      in = straight.data();
    }
    if (transform)
      transform->apply(in, out, width);
    else
      rescaleRow(in, image.format, true, out, result.format, width);
    if (!image.hasAlpha)
      opaqueRow(out, result.format, width);
    else if (premultiplyOut)
      premultiplyRow(out, result.format, width);
  }
}

// Fills result's pixels (its format and rows already set) with the image's pixels through the
// transform, or unchanged when there is none. Colour is converted unpremultiplied (a fully
// transparent pixel stays black) and stored premultiplied when premultiplyOut; A is at its maximum
// without alpha. Bands write disjoint rows, so a banded conversion gives the same values as one
// row by row. result may be image itself when both hold 8 bits a channel.
void transformPixels(const Image& image, const pm::cg::PixelTransform* transform, bool premultiplyOut,
                     Image& result) {
  const int32_t rows = image.height;
  int32_t bands = 1;
  if (rows > 0 && size_t(rows) * size_t(image.width) >= kBandedPixels)
    bands = std::clamp<int32_t>(int32_t(vxdispatch::loopThreads()), 1, std::max(rows / kMinRowsPerBand, 1));
  if (bands <= 1) {
    transformRows(image, transform, premultiplyOut, result, 0, rows);
    return;
  }
  vxdispatch::dispatch_apply(size_t(bands), vxdispatch::dispatch_get_global_queue(), [&](size_t index) {
    const int32_t first = int32_t(int64_t(rows) * int64_t(index) / bands);
    const int32_t end = int32_t(int64_t(rows) * int64_t(index + 1) / bands);
    transformRows(image, transform, premultiplyOut, result, first, end);
  });
}

// The kept integer transform from the image's profile to `to` for the two depths; null with
// `failure` as the error when Little CMS cannot link them.
std::shared_ptr<const pm::cg::PixelTransform>
pixelTransformFor(const std::shared_ptr<const CGColorProfile>& from,
                  const std::shared_ptr<const CGColorProfile>& to, PixelFormat inFormat,
                  PixelFormat outFormat, const char* failure, std::string* error) {
  auto transform = pm::cg::pixelTransform(from, to, lcmsLayoutOf(inFormat), lcmsLayoutOf(outFormat));
  if (!transform) setColourError(error, failure);
  return transform;
}

// The transform from the image's colours into `to` (null: into its own), or null with the text
// of why not: PQ / HLG colours, a profile that cannot be read, or `failure`. The two profiles are
// left in *fromOut and *toOut when given.
std::unique_ptr<pm::cg::ColorTransform>
transformFrom(const Image& image, std::shared_ptr<const CGColorProfile> to, const char* failure,
              std::string* error, std::shared_ptr<const CGColorProfile>* fromOut = nullptr,
              std::shared_ptr<const CGColorProfile>* toOut = nullptr) {
  std::shared_ptr<const CGColorProfile> from;
  switch (sourceProfileOf(image, from)) {
  case SourceSpace::hdr:
    setColourError(error,
                   "HDR pixels (BT.2100 PQ / HLG): the HDR to SDR tone map is not available in this build");
    return nullptr;
  case SourceSpace::badProfile:
    setColourError(error, "the embedded ICC profile is not an RGB profile this build can convert (CMYK, "
                          "Lab or unsupported tags)");
    return nullptr;
  case SourceSpace::ok:
    break;
  }
  if (!to) to = from;
  auto transform = from && to ? std::make_unique<pm::cg::ColorTransform>(from, to) : nullptr;
  if (!transform || !transform->valid() || transform->inputChannels() != 3 ||
      transform->outputChannels() != 3) {
    setColourError(error, failure);
    return nullptr;
  }
  if (fromOut) *fromOut = from;
  if (toOut) *toOut = to;
  return transform;
}

} // namespace image_colour_ops_detail

bool flattenOnMatte(const Image& image, int matteRed, int matteGreen, int matteBlue, Image& output,
                    std::string* error) {
  namespace d = image_colour_ops_detail;
  if (!checkImage(image, error)) return false;
  if (image.format != PixelFormat::rgba8 && image.format != PixelFormat::rgba16) {
    d::setColourError(error, "only 8 and 16 bit integer pixels can be flattened on a matte");
    return false;
  }
  Image result = image;
  result.hasAlpha = false;
  result.premultiplied = false;
  const double maximum = image.format == PixelFormat::rgba16 ? 65535.0 : 255.0;
  const double matte[3] = {std::clamp(matteRed, 0, 255) / 255.0 * maximum,
                           std::clamp(matteGreen, 0, 255) / 255.0 * maximum,
                           std::clamp(matteBlue, 0, 255) / 255.0 * maximum};
  const bool straight = image.hasAlpha && !image.premultiplied;
  const uint32_t bpp = bytesPerPixel(image.format);
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = result.pixels.data() + result.rowBytes * uint64_t(y);
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t* p = row + size_t(x) * bpp;
      const double a = image.hasAlpha ? d::loadChannel(p, image.format, 3) / maximum : 1.0;
      for (int c = 0; c < 3; ++c) {
        const double v = d::loadChannel(p, image.format, c);
        const double flat = straight ? v * a + (1 - a) * matte[c] : v + (1 - a) * matte[c];
        d::storeChannel(p, image.format, c, uint32_t(std::clamp(flat, 0.0, maximum) + 0.5));
      }
      d::storeChannel(p, image.format, 3, uint32_t(maximum));
    }
  }
  output = std::move(result);
  return true;
}

namespace image_colour_ops_detail {

// 16-bit values to bytes, four pixels at a time; returns how many pixels it converted. The table's
// byte of v is v · 255 / 65535 rounded, that is (v + 128) / 257 rounded down, which
// (x − x / 256) / 256 gives for x = v + 128 (exactly, for every v: checked against the table in
// the tests). The sum is taken saturated: from v = 65408 on, where it would pass 65535, the byte
// is 255 either way.
size_t bytesOf16BitPixels(const uint8_t* in, bool hasAlpha, uint8_t* out, size_t width) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const __m128i half = _mm_set1_epi16(128);
    const __m128i alpha = _mm_set1_epi32(hasAlpha ? 0 : int(0xFF000000u));
    auto bytes = [&](__m128i v) {
      const __m128i x = _mm_adds_epu16(v, half);
      return _mm_srli_epi16(_mm_sub_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    size_t p = 0;
    for (; p + 4 <= width; p += 4) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * p + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * p),
                       _mm_or_si128(_mm_packus_epi16(bytes(a), bytes(b)), alpha));
    }
    return p;
  }
#endif
  (void)in, (void)hasAlpha, (void)out, (void)width;
  return 0;
}

} // namespace image_colour_ops_detail

void rescaleRow(const uint8_t* in, PixelFormat from, bool hasAlpha, uint8_t* out, PixelFormat to,
                size_t width) {
  if (from == PixelFormat::rgba16 && to == PixelFormat::rgba8) {
    const size_t done = image_colour_ops_detail::bytesOf16BitPixels(in, hasAlpha, out, width);
    in += done * 8;
    out += done * 4;
    width -= done;
  }
  const uint16_t* table = image_colour_ops_detail::rescaleTableFor(from, to).data();
  const size_t values = width * 4;
  const uint16_t outMax = to == PixelFormat::rgba16 ? 65535 : 255;
  auto rescale = [&](auto load, auto store) {
    for (size_t i = 0; i < values; i += 4) {
      store(i, table[load(i)]);
      store(i + 1, table[load(i + 1)]);
      store(i + 2, table[load(i + 2)]);
      store(i + 3, hasAlpha ? table[load(i + 3)] : outMax);
    }
  };
  // 16-bit values are stored little-endian, as loadChannel and storeChannel read and write them.
  auto load16 = [in](size_t i) { return uint32_t(in[2 * i] | (uint32_t(in[2 * i + 1]) << 8)); };
  auto load8 = [in](size_t i) { return uint32_t(in[i]); };
  auto store16 = [out](size_t i, uint16_t v) {
    out[2 * i] = uint8_t(v & 0xFF);
    out[2 * i + 1] = uint8_t(v >> 8);
  };
  auto store8 = [out](size_t i, uint16_t v) { out[i] = uint8_t(v); };
  if (from == PixelFormat::rgba16)
    to == PixelFormat::rgba16 ? rescale(load16, store16) : rescale(load16, store8);
  else
    to == PixelFormat::rgba16 ? rescale(load8, store16) : rescale(load8, store8);
}

namespace {

// convertToSRGB; with `inPlace` (the image itself) given, an rgba8 image already in sRGB stays
// as it is and one in other colours is converted where it lies (*kept is then set and output is
// not touched).
bool toSRGB(const Image& image, Image& output, Image* inPlace, bool* kept, bool* converted,
            std::string* error) {
  namespace d = image_colour_ops_detail;
  if (converted) *converted = false;
  if (!checkImage(image, error)) return false;
  if (image.format == PixelFormat::rgba16f || image.format == PixelFormat::rgba32f) {
    d::setColourError(error, "HDR pixels (float): the HDR to SDR tone map is not available in this build");
    return false;
  }
  std::shared_ptr<const CGColorProfile> from, to;
  const auto transform = d::transformFrom(image, pm::cg::namedProfile("kCGColorSpaceSRGB"),
                                          "the colour conversion to sRGB failed", error, &from, &to);
  if (!transform) return false;
  const bool isSRGB = d::behavesAsSRGB(*transform);
  if (isSRGB && image.format == PixelFormat::rgba8) {
    if (inPlace)
      *kept = true;
    else
      output = image;
    return true;
  }
  std::shared_ptr<const pm::cg::PixelTransform> pixels;
  if (!isSRGB) {
    pixels = d::pixelTransformFor(from, to, image.format, PixelFormat::rgba8,
                                  "the colour conversion to sRGB failed", error);
    if (!pixels) return false;
  }
  auto describe = [&](Image& result) {
    result.premultiplied = image.hasAlpha;
    result.iccProfile.clear();
    result.colorSpace = ColorSpaceKind::sRGB;
  };
  if (inPlace && image.format == PixelFormat::rgba8) {
    // 8 bits in, 8 bits out: every row converted where it lies, no second picture held.
    d::transformPixels(image, pixels.get(), image.hasAlpha, *inPlace);
    describe(*inPlace);
    *kept = true;
    if (converted) *converted = true;
    return true;
  }

  // Every field of the image but its pixels, which are made anew below.
  Image result = describedLike(image);
  result.format = PixelFormat::rgba8;
  result.rowBytes = uint64_t(image.width) * 4;
  describe(result);
  result.pixels.assign(size_t(result.rowBytes) * size_t(image.height), 0);

  d::transformPixels(image, pixels.get(), image.hasAlpha, result);
  output = std::move(result);
  if (converted) *converted = !isSRGB;
  return true;
}

} // namespace

bool convertToSRGB(const Image& image, Image& output, bool* converted, std::string* error) {
  return toSRGB(image, output, nullptr, nullptr, converted, error);
}

bool convertToSRGBInPlace(Image& image, bool* converted, std::string* error) {
  Image output;
  bool kept = false;
  if (!toSRGB(image, output, &image, &kept, converted, error)) return false;
  if (!kept) image = std::move(output);
  return true;
}

bool hasReadableColours(const Image& image) {
  std::shared_ptr<const CGColorProfile> profile;
  return image_colour_ops_detail::sourceProfileOf(image, profile) == image_colour_ops_detail::SourceSpace::ok;
}

bool coloursAreIn(const Image& image, ColorSpaceKind space) {
  namespace d = image_colour_ops_detail;
  const auto target = d::namedProfileOf(space);
  std::shared_ptr<const CGColorProfile> from;
  if (!target || d::sourceProfileOf(image, from) != d::SourceSpace::ok || !from) return false;
  const pm::cg::ColorTransform transform(from, target);
  return transform.valid() && transform.inputChannels() == 3 && transform.outputChannels() == 3 &&
         d::behavesAsSRGB(transform);
}

std::string namedSpaceProfile(ColorSpaceKind space) {
  const auto profile = image_colour_ops_detail::namedProfileOf(space);
  if (!profile) return {};
  return std::string(profile->icc.begin(), profile->icc.end());
}

namespace {

// convertColourSpace; with `inPlace` (the image itself) given and the depth kept, every row is
// converted where it lies and output is not touched.
bool colourSpaceInto(const Image& image, std::optional<ColorSpaceKind> destination, PixelFormat format,
                     Image& output, Image* inPlace, std::string* error) {
  namespace d = image_colour_ops_detail;
  if (!checkImage(image, error)) return false;
  if ((image.format != PixelFormat::rgba8 && image.format != PixelFormat::rgba16) ||
      (format != PixelFormat::rgba8 && format != PixelFormat::rgba16)) {
    d::setColourError(error, "only 8 and 16 bit integer pixels can be converted");
    return false;
  }
  std::shared_ptr<const CGColorProfile> from, to;
  const auto transform = d::transformFrom(image, destination ? d::namedProfileOf(*destination) : nullptr,
                                          "the colour conversion failed", error, &from, &to);
  if (!transform) return false;
  std::shared_ptr<const pm::cg::PixelTransform> pixels;
  if (!transform->identity()) {
    pixels = d::pixelTransformFor(from, to, image.format, format, "the colour conversion failed", error);
    if (!pixels) return false;
  }
  auto describe = [&](Image& result) {
    result.format = format;
    result.premultiplied = false;
    result.bitsPerComponent = format == PixelFormat::rgba16 ? 16 : 8;
    if (destination) {
      result.iccProfile.clear();
      result.colorSpace = *destination;
    }
  };
  if (inPlace && format == image.format) {
    d::transformPixels(image, pixels.get(), false, *inPlace);
    describe(*inPlace);
    return true;
  }

  Image result = describedLike(image);
  describe(result);
  result.rowBytes = uint64_t(image.width) * bytesPerPixel(format);
  result.pixels.assign(size_t(result.rowBytes) * size_t(image.height), 0);

  d::transformPixels(image, pixels.get(), false, result);
  output = std::move(result);
  return true;
}

} // namespace

bool convertColourSpace(const Image& image, std::optional<ColorSpaceKind> destination, PixelFormat format,
                        Image& output, std::string* error) {
  return colourSpaceInto(image, destination, format, output, nullptr, error);
}

bool convertColourSpaceInPlace(Image& image, std::optional<ColorSpaceKind> destination, PixelFormat format,
                               std::string* error) {
  Image output;
  if (!colourSpaceInto(image, destination, format, output, &image, error)) return false;
  if (!output.pixels.empty()) image = std::move(output); // converted into a picture of the new depth
  return true;
}

} // namespace vxlib::imageio
