// SPDX-License-Identifier: GPL-3.0-or-later
// Linear half-float conversions: the CG road with its orientation, the measured sRGB 16-bit table
// road and its check, the assign-mode re-read and the linearisation of encoded halves.
#include "develop/linear_f16.h"

#include "develop/bands.h"
#include "develop/colour_math.h"
#include "develop/delivery.h"
#include "develop/delivery_kernels.h"
#include "develop/float_half.h"
#include "develop/pixel_budget.h"
#include "foundation/compat/cg_context.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pm::develop {

namespace lf16_detail {

// Half-float RGBA, 16-bit little-endian, alpha premultiplied last: the develop's working layout
// as a bitmap context.
constexpr uint32_t kLinearHalfBitmapInfo =
    kBitmapFloatComponents | kBitmapByteOrder16Little | kBitmapAlphaPremultipliedLast;
// 16-bit little-endian integers with an ignored fourth sample: what the table road takes.
constexpr uint32_t kSRGB16BitmapInfo = kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast;
// In binary16, 0x3C00 is exactly 1.0, so opacity is tested by comparing bits, without a conversion
// to float.
constexpr uint16_t kHalfOne = 0x3C00;
// One entry for each 16-bit pattern, so a table of this size can be indexed by a uint16_t without
// a range check. Callers compare a table's size with this constant to tell a measured table from
// an empty one.
constexpr size_t kTableSize = 65536;
// Rows of each picture the table road converts through the CG layer as well, to compare.
constexpr uint64_t kCheckRows = 4;

// What the CG layer's round trip through floats does to a half: -0 becomes 0, a NaN the quiet
// NaN of its sign.
inline uint16_t quietHalf(uint16_t v) {
  // The test is on bits because -0 compares equal to 0 as a number.
  if (v == 0x8000) return 0;
  // All exponent bits set with a nonzero mantissa is a NaN: 0xFC01 becomes 0xFE00, while infinity
  // (0x7C00 or 0xFC00) has a zero mantissa and passes unchanged.
  return (v & 0x7C00) == 0x7C00 && (v & 0x03FF) != 0 ? uint16_t((v & 0x8000) | 0x7E00) : v;
}

// Of `count` RGBA halves: whether every alpha is 1 (*opaque) and every colour keeps its bits
// through quietHalf (*kept).
void scanHalves(const uint16_t* p, size_t count, bool* opaque, bool* kept) {
  // Shared by both loops: with SSE2 the scalar loop finishes the odd last pixel, without it the
  // scalar loop does the whole count. For a count of 0 both answers stay true.
  size_t i = 0;
  bool alphaOne = true, same = true;
#if defined(__SSE2__)
  // Two pixels a vector. A colour changes when it is -0 or a NaN other than the quiet one: a
  // magnitude above infinity's that is not 0x7E00.
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i one = _mm_set1_epi16(short(kHalfOne)), minusZero = _mm_set1_epi16(short(0x8000));
  const __m128i magnitude = _mm_set1_epi16(0x7FFF), infinity = _mm_set1_epi16(0x7C00);
  const __m128i quietNaN = _mm_set1_epi16(0x7E00);
  __m128i badAlpha = _mm_setzero_si128(), badColour = _mm_setzero_si128();
  for (; i + 2 <= count; i += 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
    const __m128i a = _mm_and_si128(v, magnitude);
    // The compare is signed, which is right here because the sign bit is already masked off and
    // magnitudes lie in 0 to 0x7FFF. 0x7C01 is marked; 0x7C00 is not above infinity, and 0x7E00 is
    // taken out again by the andnot.
    const __m128i nan = _mm_andnot_si128(_mm_cmpeq_epi16(a, quietNaN), _mm_cmpgt_epi16(a, infinity));
    badColour = _mm_or_si128(badColour, _mm_or_si128(_mm_cmpeq_epi16(v, minusZero), nan));
    // Lanes 3 and 7 hold the alphas of the two pixels. A lane is marked where it differs from 1
    // and is one of those two; the marks gather over the loop and are read once at the end.
    badAlpha = _mm_or_si128(badAlpha, _mm_andnot_si128(_mm_cmpeq_epi16(v, one), alphaLanes));
  }
  alphaOne = _mm_movemask_epi8(badAlpha) == 0;
  // Alpha lanes are masked out, so a -0 or NaN in alpha counts against opacity and not against the
  // colours, as in the scalar loop.
  same = _mm_movemask_epi8(_mm_andnot_si128(alphaLanes, badColour)) == 0;
#endif
  for (; i < count; ++i) {
    const uint16_t* q = p + i * 4;
    alphaOne &= q[3] == kHalfOne;
    same &= (quietHalf(q[0]) == q[0]) & (quietHalf(q[1]) == q[1]) & (quietHalf(q[2]) == q[2]);
  }
  *opaque = alphaOne;
  *kept = same;
}

using SpaceRef = CFRef<const __CGColorSpace>;
using ContextRef = CFRef<__CGContext>;
using ImageRef = CFRef<const __CGImage>;

// A context drawing into `pixels` (width × height RGBA halves, zeroed by the caller) in extended
// linear sRGB with nearest sampling; null when it cannot be made.
ContextRef linearHalfContext(void* pixels, uint64_t width, uint64_t height) {
  SpaceRef space(CGColorSpaceCreateWithName(kCGColorSpaceExtendedLinearSRGB));
  if (!space) return ContextRef();
  ContextRef context(
      CGBitmapContextCreate(pixels, width, height, 16, width * 8, space.get(), kLinearHalfBitmapInfo));
  // The drawings here are one sample to one pixel, and the table and the checks compare exact
  // values, so no neighbouring samples may be blended in.
  if (context) context->interpolationQuality = kInterpolationNearest;
  return context;
}

// Pairs with allocatePixelMemory, whose blocks are given back through std::free. Once release() is
// called on the holder, this deleter no longer runs and the receiver owns the block.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Zeroed pixel memory for width × height RGBA halves; null when it cannot be had.
std::unique_ptr<uint16_t, FreeDeleter> zeroedHalves(uint64_t width, uint64_t height) {
  // Four halves of two bytes make 8 bytes a pixel. The product is not checked here, so the size
  // has to pass withinLimit first. The zeroing matters because the picture is drawn over what the
  // memory holds, and translucent pixels would otherwise blend with leftovers.
  const size_t bytes = size_t(width * height * 8);
  auto* p = static_cast<uint16_t*>(allocatePixelMemory(bytes));
  if (p) std::memset(p, 0, bytes);
  return std::unique_ptr<uint16_t, FreeDeleter>(p);
}

// A size is accepted up to and including the limit, and an empty side is refused. Each side is
// compared before the multiplication, so one huge side cannot wrap the product round to a small
// number that would pass.
bool withinLimit(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return false;
  const uint64_t limit = sourcePixelLimit();
  if (width > limit || height > limit) return false;
  return width * height <= limit;
}

// The table was measured from 16-bit little-endian integer sRGB with an ignored fourth sample, so
// it holds for that layout alone. Ignored alpha also means there is nothing to unpremultiply and
// the output alpha can be written as 1.
bool takesTableRoad(CGImageRef image) {
  if (image->bitsPerComponent != 16 || image->bitsPerPixel != 64) return false;
  if ((image->bitmapInfo & kBitmapAlphaMask) != kBitmapAlphaNoneSkipLast) return false;
  if (image->bitmapInfo & kBitmapFloatComponents) return false;
  if ((image->bitmapInfo & kBitmapByteOrderMask) != kBitmapByteOrder16Little) return false;
  return image->colorSpace != nullptr && CFEqual(image->colorSpace->name, kCGColorSpaceSRGB);
}

// The CG layer's conversion of every 16-bit sRGB grey, read off one 65536 × 1 drawing; empty
// when the ramp comes back tinted or not opaque, or a CG object cannot be made.
std::vector<uint16_t> measureTable() {
  std::vector<uint16_t> ramp(kTableSize * 4);
  for (size_t i = 0; i < kTableSize; ++i) {
    // Pixel i is the grey of code i, so the output pixel at position i is the conversion of that
    // code and the position serves as the table index.
    ramp[i * 4 + 0] = ramp[i * 4 + 1] = ramp[i * 4 + 2] = uint16_t(i);
    ramp[i * 4 + 3] = 0xFFFF;
  }
  CFRef<const __CFData> data(CFDataCreate(nullptr, ramp.data(), int64_t(ramp.size() * 2)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  SpaceRef srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  if (!provider || !srgb) return {};
  ImageRef image(
      CGImageCreate(kTableSize, 1, 16, 64, kTableSize * 8, srgb.get(), kSRGB16BitmapInfo, provider.get()));
  if (!image) return {};
  std::vector<uint16_t> out(kTableSize * 4, 0);
  ContextRef context = linearHalfContext(out.data(), kTableSize, 1);
  if (!context) return {};
  CGContextDrawImage(context.get(), CGRect{0, 0, double(kTableSize), 1}, image.get());
  std::vector<uint16_t> table(kTableSize);
  for (size_t i = 0; i < kTableSize; ++i) {
    const uint16_t* p = out.data() + i * 4;
    // One table serves all three channels, which holds only if a grey converts to three equal
    // values. A single tinted or translucent entry therefore rejects the whole table, and the
    // callers then go through the CG layer.
    if (p[1] != p[0] || p[2] != p[0] || p[3] != kHalfOne) return {};
    table[i] = p[0];
  }
  return table;
}

// The CTM that turns the stored picture upright: w and h the output size.
void orient(CGContextRef context, int32_t orientation, double w, double h) {
  // Each transform acts on the picture before those issued earlier, as in CoreGraphics: the
  // rotation turns about the origin and the translation above it brings the result back into the
  // frame. For orientation 6 a stored point (x, y) lands on (y, h - x), so the corner (W, H) goes
  // to (H, 0), inside an output of w = H and h = W.
  constexpr double pi = std::numbers::pi;
  switch (orientation) {
  case 3:
  case 4:
    translateContext(context, w, h);
    rotateContext(context, pi);
    break;
  case 5:
  case 8:
    translateContext(context, w, 0);
    rotateContext(context, pi / 2);
    break;
  case 6:
  case 7:
    translateContext(context, 0, h);
    rotateContext(context, -pi / 2);
    break;
  default:
    break;
  }
  if (orientation == 2 || orientation == 4) {
    // The mirror comes last in the code and so acts first, on the stored picture: x becomes w - x.
    // For 2 and 4 the stored width equals w.
    translateContext(context, w, 0);
    scaleContext(context, -1, 1);
  } else if (orientation == 5 || orientation == 7) {
    // For 5 and 7 the sides are swapped, so the stored width to mirror across is h.
    translateContext(context, h, 0);
    scaleContext(context, -1, 1);
  }
}

// Transfer decodes of the assign modes.
double pqDecode(double v) {
  // Code value 1 gives p = 1 and n = 0.1640625 / 0.1640625 = 1, hence 10000 / 203, about 49.26. At
  // 0 the numerator would be -0.8359375; the max keeps it at 0, since a fractional power of a
  // negative number is NaN.
  const double p = std::pow(v, 1.0 / 78.84375);
  const double n = std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p);
  return std::pow(n, 1.0 / 0.1593017578125) * 10000.0 / 203.0;
}

double hlgDecode(double v) {
  // The two pieces meet at 0.5, where both give 1/12 (about 0.0833), and an input of 1 gives about
  // 1. This is the per-channel part; the gain that depends on all three channels is applied in
  // JWAssignedLinearF16.
  return v <= 0.5 ? v * v / 3.0 : (std::exp((v - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
}

struct Chromaticities {
  double rx, ry, gx, gy, bx, by;
};
constexpr double kWhiteX = 0.3127, kWhiteY = 0.329;
constexpr Chromaticities kSRGBPrimaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr Chromaticities kBT2020Primaries{0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
constexpr Chromaticities kP3Primaries{0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
constexpr Chromaticities kAdobePrimaries{0.640, 0.330, 0.210, 0.710, 0.150, 0.060};

// RGB to XYZ of primaries with the D65 white (Y of white = 1); zeros when they are degenerate.
Matrix3d rgbToXYZ(const Chromaticities& p) {
  Matrix3d m{};
  if (!JWRGBToXYZFromPrimaries(p.rx, p.ry, p.gx, p.gy, p.bx, p.by, kWhiteX, kWhiteY, m)) return Matrix3d{};
  return m;
}

// The decode table of a mode 1 to 4, built on first use.
const std::vector<float>& decodeTable(int32_t mode) {
  // One flag for each mode, so first callers of the same mode wait for one build and other modes
  // are not held up. The mode is not checked here: callers must pass 1 to 4, or the index leaves
  // the arrays.
  static std::once_flag once[4];
  static std::vector<float> tables[4];
  const int i = mode - 1;
  std::call_once(once[i], [&] {
    std::vector<float>& t = tables[i];
    // Filled with zeros first, so the patterns skipped below (negatives, NaNs and infinities)
    // decode to 0.
    t.assign(kTableSize, 0.0f);
    for (size_t bits = 0; bits < kTableSize; ++bits) {
      const float x = halfToFloat(uint16_t(bits));
      if (!(x >= 0.0f)) continue; // negative or NaN
      if (x > 1.0f) {
        if (std::isinf(x)) continue;
        // Finite values above 1 decode as 1 does: a half of 2.0 in PQ gives about 49.26, the same
        // as 1.0.
        t[bits] = float(JWAssignTransferDecode(mode, 1.0));
      } else {
        // The index is a linear half, so it is first encoded with the sRGB curve to recover the
        // code value, which is then decoded by the mode's curve. For P3 the two curves cancel but
        // for rounding, and the change of colour comes from the matrix.
        t[bits] = float(JWAssignTransferDecode(mode, JWSRGBEncode(x)));
      }
    }
  });
  return tables[i];
}

// Rows of 64-bit pixels (width × rows, packed) of the given layout drawn by the CG layer into
// linear halves, as the CG road reads the whole picture; false when a CG object cannot be made.
bool drawnRows(const uint16_t* pixels, int32_t width, int32_t rows, CFStringRef spaceName,
               uint32_t bitmapInfo, std::vector<uint16_t>& out) {
  // Width and rows are drawn at their own size, so sample i of the output belongs to sample i of
  // the input and callers can compare the two arrays directly.
  const size_t values = size_t(width) * size_t(rows) * 4;
  out.assign(values, 0);
  CFRef<const __CFData> data(CFDataCreate(nullptr, pixels, int64_t(values * 2)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  SpaceRef space(CGColorSpaceCreateWithName(spaceName));
  if (!provider || !space) return false;
  ImageRef image(CGImageCreate(uint64_t(width), uint64_t(rows), 16, 64, uint64_t(width) * 8, space.get(),
                               bitmapInfo, provider.get()));
  if (!image) return false;
  ContextRef context = linearHalfContext(out.data(), uint64_t(width), uint64_t(rows));
  if (!context) return false;
  CGContextDrawImage(context.get(), CGRect{0, 0, double(width), double(rows)}, image.get());
  return true;
}

// The line written once when the table road is turned off.
void logTableRoadOff(uint64_t width, uint64_t height) {
  pm::log::writef("cameraraw",
                  "[VX-MAC-184] JWLinearF16FromCGImage: table road differs from CoreGraphics on %zux%zu "
                  "\xE2\x80\x94 CoreGraphics from now on",
                  size_t(width), size_t(height));
}

// Signed half: the magnitude as floatToHalf writes it, the sign kept.
inline uint16_t signedHalf(float v) {
  return floatToHalfSigned(v);
}

} // namespace lf16_detail

const char* JWAssignModeName(int32_t mode) {
  switch (mode) {
  case kAssignPQ:
    return "pq";
  case kAssignHLG:
    return "hlg";
  case kAssignP3:
    return "p3-assign";
  case kAssignAdobeRGB:
    return "adobergb-assign";
  default:
    return "";
  }
}

// The node curves' sRGB pair (id 1), which count values below 0 as 0.
double JWSRGBEncode(double v) {
  return JWNodeTransferEncode(v, 1);
}

double JWSRGBDecode(double v) {
  return JWNodeTransferDecode(v, 1);
}

double JWAssignTransferDecode(int32_t mode, double v) {
  // Written as a negated test so that NaN becomes 0 along with negatives, before any power is
  // taken. There is no upper bound here; the assign code in this file limits the value to 1 before
  // calling.
  if (!(v > 0.0)) v = 0.0;
  switch (mode) {
  case kAssignPQ:
    return lf16_detail::pqDecode(v);
  case kAssignHLG:
    return lf16_detail::hlgDecode(v);
  case kAssignP3:
    return JWSRGBDecode(v);
  case kAssignAdobeRGB:
    return std::pow(v, 2.19921875);
  default:
    return v;
  }
}

// Goes from the mode's linear RGB to XYZ and on to linear sRGB, in rows of three. Both ends share
// one white, so equal RGB stays equal but for rounding. Any mode without primaries of its own gets
// the exact identity.
std::array<double, 9> JWAssignPrimariesMatrix(int32_t mode) {
  const lf16_detail::Chromaticities* p = &lf16_detail::kSRGBPrimaries;
  if (mode == kAssignPQ || mode == kAssignHLG) p = &lf16_detail::kBT2020Primaries;
  if (mode == kAssignP3) p = &lf16_detail::kP3Primaries;
  if (mode == kAssignAdobeRGB) p = &lf16_detail::kAdobePrimaries;
  if (p == &lf16_detail::kSRGBPrimaries) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A singular matrix inverts to all zeros.
  Matrix3d toSRGB{};
  if (!pm::matrix3::invert(lf16_detail::rgbToXYZ(lf16_detail::kSRGBPrimaries), toSRGB, kInvert3x3Limit)) {
    toSRGB = Matrix3d{};
  }
  return pm::matrix3::multiply(toSRGB, lf16_detail::rgbToXYZ(*p));
}

// The span points into a static table and stays valid while the process runs. It is empty for a
// mode outside 1 to 4.
std::span<const float> JWAssignedDecodeTable(int32_t mode) {
  if (mode < 1 || mode > 4) return {};
  return lf16_detail::decodeTable(mode);
}

LinearF16Conversion::LinearF16Conversion(TableHook tableHook) : tableHook_(std::move(tableHook)) {}

// Measured on first use, with concurrent callers waiting for that one run. An empty result is kept
// as well: a failed measurement is not tried again by this instance.
std::span<const uint16_t> LinearF16Conversion::table() {
  std::call_once(tableOnce_, [this] {
    table_ = lf16_detail::measureTable();
    if (tableHook_ && !table_.empty()) tableHook_(table_);
  });
  return table_;
}

RasterRef LinearF16Conversion::throughCG(CGImageRef image, int32_t orientation, int32_t* outWidth,
                                         int32_t* outHeight) {
  if (image == nullptr) return nullptr;
  if (orientation < 1 || orientation > 8) orientation = 1;
  const uint64_t W = image->width, H = image->height;
  // Orientations 5 to 8 include a quarter turn, so the output sides swap: a stored 6000 × 4000
  // picture with orientation 6 comes out as 4000 × 6000.
  const uint64_t w = orientation < 5 ? W : H, h = orientation < 5 ? H : W;
  if (!lf16_detail::withinLimit(w, h)) return nullptr;
  auto pixels = lf16_detail::zeroedHalves(w, h);
  if (!pixels) return nullptr;
  {
    // The context draws straight into the pixel memory, so this block ends its life before the
    // memory is handed to the raster.
    lf16_detail::ContextRef context = lf16_detail::linearHalfContext(pixels.get(), w, h);
    if (!context) return nullptr;
    lf16_detail::orient(context.get(), orientation, double(w), double(h));
    // The rectangle is in stored dimensions, W by H; the transform set just before maps it onto
    // the w by h output.
    CGContextDrawImage(context.get(), CGRect{0, 0, double(W), double(H)}, image);
  }
  RasterRef raster = Raster::adoptHalf(int32_t(w), int32_t(h), pixels.release());
  if (!raster) return nullptr;
  if (outWidth) *outWidth = int32_t(w);
  if (outHeight) *outHeight = int32_t(h);
  return raster;
}

// A null answer means the table did not serve this picture, for whatever reason, and fromCGImage
// then goes through the CG layer. The out sizes are written only on success.
RasterRef LinearF16Conversion::fromSRGB16Table(CGImageRef image, int32_t* outWidth, int32_t* outHeight) {
  if (image == nullptr || tableRoadOff()) return nullptr;
  const uint64_t w = image->width, h = image->height;
  if (!lf16_detail::withinLimit(w, h) || !lf16_detail::takesTableRoad(image)) return nullptr;
  const std::span<const uint16_t> lut = table();
  if (lut.size() != lf16_detail::kTableSize) return nullptr;
  const uint64_t rowBytes = image->bytesPerRow;
  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  const uint64_t length = uint64_t(std::max<int64_t>(CFDataGetLength(data.get()), 0));
  const uint8_t* bytes = CFDataGetBytePtr(data.get());
  // The last row needs its pixels but not its padding: for w = 100, h = 3 and rows of 1024 bytes,
  // 800 + 2 × 1024 = 2848 bytes are enough.
  if (bytes == nullptr || rowBytes < w * 8 || length < w * 8 + (h - 1) * rowBytes) return nullptr;

  auto turnOff = [&] {
    // The exchange lets just one thread see the change from on to off, so the line is logged once
    // however many conversions fail together. The flag belongs to the instance and is shared with
    // fromEncodedHalves.
    if (!tableRoadOff_.exchange(true, std::memory_order_acq_rel)) lf16_detail::logTableRoadOff(w, h);
    return nullptr;
  };

  const int32_t width = int32_t(w), height = int32_t(h);
  const uint16_t* table = lut.data();
  RasterRef raster = Raster::makeHalfFilled(width, height, [&](uint16_t* out) {
    runBands(bandCount(height), [&](int32_t band) {
      const int32_t y0 = band * kBandRows, y1 = std::min(y0 + kBandRows, height);
      for (int32_t y = y0; y < y1; ++y) {
        // Source rows may carry padding and are stepped by rowBytes, while output rows are packed.
        // Bands cover separate rows, so they write without locking.
        const uint8_t* row = bytes + uint64_t(y) * rowBytes;
        uint16_t* dst = out + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
          uint16_t s[3];
          // Copies the three colour samples and leaves out the ignored fourth. The copy also
          // avoids reading a uint16_t through a pointer that may not be aligned for it.
          std::memcpy(s, row + size_t(x) * 8, 6); // little-endian samples, as the layout says
          dst[0] = table[s[0]];
          dst[1] = table[s[1]];
          dst[2] = table[s[2]];
          dst[3] = lf16_detail::kHalfOne;
          dst += 4;
        }
      }
    });
  });
  if (!raster) return nullptr;

  // The first rows through the CG layer, byte for byte.
  const uint64_t rows = std::min<uint64_t>(h, lf16_detail::kCheckRows);
  lf16_detail::ImageRef top(croppedImage(image, CGRect{0, 0, double(w), double(rows)}));
  // A CG object that cannot be made for the check turns the table off just as a difference does,
  // since the result could not be confirmed.
  if (!top) return turnOff();
  std::vector<uint16_t> check(size_t(w * rows * 4), 0);
  {
    lf16_detail::ContextRef context = lf16_detail::linearHalfContext(check.data(), w, rows);
    if (!context) return turnOff();
    CGContextDrawImage(context.get(), CGRect{0, 0, double(w), double(rows)}, top.get());
  }
  // Both buffers start at the top row and are packed, so the check's length covers the same rows
  // of the raster. One differing bit, alpha included, discards the raster.
  if (std::memcmp(check.data(), raster->halfPixels().data(), check.size() * 2) != 0) return turnOff();

  tableRoadCount_.fetch_add(1, std::memory_order_relaxed);
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
  return raster;
}

// Takes ownership of the memory and converts it in place, so the check has to run on a copy of the
// first rows before the main loop overwrites them.
RasterRef LinearF16Conversion::fromEncodedHalves(HalfPixelMemory pixels, int32_t width, int32_t height) {
  namespace d = lf16_detail;
  if (!pixels || width < 1 || height < 1 || !d::withinLimit(uint64_t(width), uint64_t(height)))
    return nullptr;
  const size_t count = size_t(width) * size_t(height);
  // Moves the pixels away, so its result must be returned at once and nothing may touch the memory
  // afterwards. With the table turned off, fromCGImage ends up in throughCG.
  auto throughImage = [&]() -> RasterRef {
    CFRef<const __CGImage> image(JWRawDevelopImageFromF16Memory(std::move(pixels), width, height, true));
    return image ? fromCGImage(image.get(), 1) : nullptr;
  };
  if (tableRoadOff()) return throughImage();
  const std::span<const uint16_t> lut = table();
  if (lut.size() != d::kTableSize) return throughImage();
  // The table over half bits: each half through the 16-bit code the image would hold (the
  // delivery's own conversion), then through the measured table.
  std::call_once(halvesOnce_, [&] {
    std::vector<uint16_t> ramp(d::kTableSize * 4), codes(d::kTableSize * 4);
    // Only the first channel carries the ramp; the other channels stay 0 and are not read when the
    // codes are collected.
    for (size_t bits = 0; bits < d::kTableSize; ++bits) ramp[bits * 4] = uint16_t(bits);
    unit16Range(ramp.data(), codes.data(), 0, d::kTableSize);
    halvesTable_.resize(d::kTableSize);
    for (size_t bits = 0; bits < d::kTableSize; ++bits) halvesTable_[bits] = lut[codes[bits * 4]];
  });
  const uint16_t* table = halvesTable_.data();

  // The first rows as the 16-bit image holds them, through the CG layer, before the conversion.
  const int32_t rows = int32_t(std::min<uint64_t>(uint64_t(height), d::kCheckRows));
  const size_t checked = size_t(width) * size_t(rows);
  std::vector<uint16_t> codes(checked * 4), check;
  unit16Range(pixels.get(), codes.data(), 0, checked);
  // Unlike the check in fromSRGB16Table, a drawing that cannot be made sends just this picture
  // through the image and leaves the table on.
  if (!d::drawnRows(codes.data(), width, rows, kCGColorSpaceSRGB, d::kSRGB16BitmapInfo, check))
    return throughImage();

  // Turns the codes into the table's answer in place, so they can be compared with what the CG
  // layer drew from the same codes.
  for (size_t i = 0; i < checked; ++i) {
    codes[i * 4] = lut[codes[i * 4]];
    codes[i * 4 + 1] = lut[codes[i * 4 + 1]];
    codes[i * 4 + 2] = lut[codes[i * 4 + 2]];
    codes[i * 4 + 3] = d::kHalfOne;
  }
  if (std::memcmp(check.data(), codes.data(), check.size() * 2) != 0) {
    if (!tableRoadOff_.exchange(true, std::memory_order_acq_rel)) d::logTableRoadOff(width, height);
    return throughImage();
  }

  uint16_t* values = pixels.get();
  runBands(bandCount(height), [&](int32_t band) {
    const size_t first = size_t(band) * size_t(kBandRows) * size_t(width);
    const size_t end = std::min(first + size_t(kBandRows) * size_t(width), count);
    for (size_t i = first; i < end; ++i) {
      uint16_t* p = values + i * 4;
      p[0] = table[p[0]];
      p[1] = table[p[1]];
      p[2] = table[p[2]];
      // The incoming alpha is not looked at: the result is opaque whatever the fourth half held.
      p[3] = d::kHalfOne;
    }
  });
  tableRoadCount_.fetch_add(1, std::memory_order_relaxed);
  return Raster::adoptHalf(width, height, pixels.release());
}

// The halves are already linear, so the work is to give what the CG layer would give without
// drawing the whole picture. Opaque pixels need at most quietHalf; the rest is proving that this
// holds for the picture in hand.
RasterRef LinearF16Conversion::fromLinearHalves(HalfPixelMemory pixels, int32_t width, int32_t height) {
  namespace d = lf16_detail;
  if (!pixels || width < 1 || height < 1 || !d::withinLimit(uint64_t(width), uint64_t(height)))
    return nullptr;
  const size_t count = size_t(width) * size_t(height);
  uint16_t* values = pixels.get();
  // Empties the pixel holder, so the raw pointer taken above must not be used once this has run.
  auto throughImage = [&]() -> RasterRef {
    CFRef<const __CGImage> image(JWExtendedLinearImageFromF16Memory(std::move(pixels), width, height));
    return image ? throughCG(image.get(), 1) : nullptr;
  };
  const auto quiet = d::quietHalf;
  // A translucent pixel anywhere: the CG layer's own blend. In the same pass, whether any value
  // changes by that round trip at all (a develop's output seldom holds -0 or a NaN).
  std::atomic<bool> translucent{false}, changes{false};
  runBands(bandCount(height), [&](int32_t band) {
    const size_t first = size_t(band) * size_t(kBandRows) * size_t(width);
    const size_t end = std::min(first + size_t(kBandRows) * size_t(width), count);
    bool opaque = true, kept = true;
    d::scanHalves(values + first * 4, end - first, &opaque, &kept);
    // Bands only ever raise the flags and never lower them, so relaxed stores are enough; the
    // flags are read after all bands are done. Any alpha whose bits are not exactly 1 counts as
    // translucent here, including one above 1.
    if (!opaque) translucent.store(true, std::memory_order_relaxed);
    if (!kept) changes.store(true, std::memory_order_relaxed);
  });
  if (translucent.load()) return throughImage();

  // The first rows through the CG layer, to hold the rest to.
  const int32_t rows = int32_t(std::min<uint64_t>(uint64_t(height), d::kCheckRows));
  const size_t checked = size_t(width) * size_t(rows);
  std::vector<uint16_t> check;
  if (!d::drawnRows(values, width, rows, kCGColorSpaceExtendedLinearSRGB, d::kLinearHalfBitmapInfo, check))
    return throughImage();
  // A mismatch affects this picture only: it goes through the CG layer and the table switch is
  // left alone.
  for (size_t i = 0; i < checked * 4; ++i)
    if (check[i] != quiet(values[i])) return throughImage();
  // Nothing would change, so the memory becomes the raster as it stands and the second pass is
  // saved.
  if (!changes.load()) return Raster::adoptHalf(width, height, pixels.release());

  runBands(bandCount(height), [&](int32_t band) {
    const size_t first = size_t(band) * size_t(kBandRows) * size_t(width) * 4;
    const size_t end = std::min(first + size_t(kBandRows) * size_t(width) * 4, count * 4);
    // Runs over all four samples; the alphas are known to be 1 by now and pass through unchanged.
    for (size_t i = first; i < end; ++i) values[i] = quiet(values[i]);
  });
  return Raster::adoptHalf(width, height, pixels.release());
}

RasterRef LinearF16Conversion::fromCGImage(CGImageRef image, int32_t orientation, int32_t* outWidth,
                                           int32_t* outHeight) {
  if (image == nullptr) return nullptr;
  if (orientation < 1 || orientation > 8) orientation = 1;
  // The table copies pixels in stored order and cannot turn the picture, so other orientations go
  // straight to the CG layer.
  if (orientation == 1) {
    if (RasterRef fast = fromSRGB16Table(image, outWidth, outHeight)) return fast;
  }
  return throughCG(image, orientation, outWidth, outHeight);
}

// The two shared instances each have their own table, switch and count, so a mismatch found
// through one leaves the other on its table. Being never destroyed, they stay usable by threads
// still running at process exit.
LinearF16Conversion& rendererLinearF16() {
  static LinearF16Conversion* instance = new LinearF16Conversion(); // never destroyed
  return *instance;
}

LinearF16Conversion& chainLinearF16() {
  static LinearF16Conversion* instance = new LinearF16Conversion();
  return *instance;
}

RasterRef JWLinearF16FromCGImage(CGImageRef image, int32_t orientation, int32_t* outWidth,
                                 int32_t* outHeight) {
  return rendererLinearF16().fromCGImage(image, orientation, outWidth, outHeight);
}

RasterRef JWLinearF16FromSRGB16Table(CGImageRef image, int32_t* outWidth, int32_t* outHeight) {
  return rendererLinearF16().fromSRGB16Table(image, outWidth, outHeight);
}

// Empty when the measurement failed; otherwise the span stays valid for the life of the process,
// as its instance does.
std::span<const uint16_t> JWSRGB16HalfTable() {
  return rendererLinearF16().table();
}

// Reads the picture as if its sRGB code values had been written in the mode's encoding: back to
// the code, through the mode's curve, then by the matrix to linear sRGB. The source is left
// untouched; a raster that is not in halves answers null.
RasterRef JWAssignedLinearF16(const RasterRef& raster, int32_t mode) {
  if (!raster || mode < 1 || mode > 4 || !raster->isHalf()) return nullptr;
  const int32_t width = raster->width(), height = raster->height();
  if (width < 1 || height < 1) return nullptr;
  const float* table = lf16_detail::decodeTable(mode).data();
  const Matrix3d md = JWAssignPrimariesMatrix(mode);
  float m[9];
  for (int i = 0; i < 9; ++i) m[i] = float(md[i]);
  const bool hlg = mode == kAssignHLG;
  const uint16_t* source = raster->halfPixels().data();

  return Raster::makeHalfFilled(width, height, [&](uint16_t* out) {
    runBands(bandCount(height), [&](int32_t band) {
      const int32_t y0 = band * kBandRows, y1 = std::min(y0 + kBandRows, height);
      for (int32_t y = y0; y < y1; ++y) {
        const uint16_t* s = source + size_t(y) * size_t(width) * 4;
        uint16_t* d = out + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
          const float a = halfToFloat(s[3]);
          float rgb[3];
          if (a >= 1.0f) {
            // Opaque colours need no division by alpha, so their bits index the table directly.
            for (int c = 0; c < 3; ++c) rgb[c] = table[s[c]];
          } else if (!(a > 0.0f)) {
            // Zero, negative and NaN alpha all land here and give a fully clear pixel, which also
            // keeps the division below from meeting a zero.
            d[0] = d[1] = d[2] = d[3] = 0;
            continue;
          } else {
            for (int c = 0; c < 3; ++c) {
              // The colours are premultiplied and the curves are not linear, so alpha is divided
              // out first: 0.2 at alpha 0.5 is decoded as 0.4. The quotient is generally not a
              // half, hence the direct computation in place of the table.
              double v = double(halfToFloat(s[c]) / a);
              v = v > 0.0 ? std::min(v, 1.0) : 0.0;
              v = std::max(JWSRGBEncode(v), 0.0);
              rgb[c] = float(JWAssignTransferDecode(mode, v));
            }
          }
          if (hlg) {
            // The weights belong to BT.2020, so this has to come before the matrix leaves those
            // primaries. They add up to 1: white (1, 1, 1) has Y = 1 and leaves as about 4.926.
            // One gain for all three channels keeps their ratios.
            const float Y = 0.2627f * rgb[0] + 0.678f * rgb[1] + 0.0593f * rgb[2];
            const float k = Y > 0.0f ? std::pow(Y, 0.2f) * 4.9261084f : 0.0f;
            for (float& v : rgb) v *= k;
          }
          const float scale = std::min(a, 1.0f);
          for (int r = 0; r < 3; ++r) {
            // Puts alpha back after the matrix, with an alpha above 1 counted as 1. Colours
            // outside sRGB can come out negative, and signedHalf keeps that sign.
            const float v = (m[r * 3] * rgb[0] + m[r * 3 + 1] * rgb[1] + m[r * 3 + 2] * rgb[2]) * scale;
            d[r] = lf16_detail::signedHalf(v);
          }
          d[3] = a >= 1.0f ? lf16_detail::kHalfOne : s[3];
        }
      }
    });
  });
}

// Works by a computed sRGB curve, with no CG drawing and no check. The input is borrowed and only
// read, unlike in fromEncodedHalves, which takes its memory over.
RasterRef JWLinearF16FromEncodedF16(const uint16_t* pixels, int32_t width, int32_t height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  if (!lf16_detail::withinLimit(uint64_t(width), uint64_t(height))) return nullptr;
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(lf16_detail::kTableSize);
    for (size_t bits = 0; bits < lf16_detail::kTableSize; ++bits) {
      float x = halfToFloat(uint16_t(bits));
      // Negatives and NaN become 0, and anything above 1, infinity included, becomes 1.
      x = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
      // Rounds to the nearest 16-bit code before decoding, as if the value had passed through a
      // 16-bit image: 0.5 gives 32767.5, which rounds to the even 32768.
      const double q = std::nearbyint(double(x) * 65535.0); // ties to even in the default mode
      t[bits] = floatToHalf(float(JWSRGBDecode(q / 65535.0)));
    }
    return t;
  }();
  return Raster::makeHalfFilled(width, height, [&](uint16_t* out) {
    runBands(bandCount(height), [&](int32_t band) {
      const int32_t y0 = band * kBandRows, y1 = std::min(y0 + kBandRows, height);
      for (size_t i = size_t(y0) * size_t(width); i < size_t(y1) * size_t(width); ++i) {
        out[i * 4 + 0] = table[pixels[i * 4 + 0]];
        out[i * 4 + 1] = table[pixels[i * 4 + 1]];
        out[i * 4 + 2] = table[pixels[i * 4 + 2]];
        out[i * 4 + 3] = lf16_detail::kHalfOne;
      }
    });
  });
}

} // namespace pm::develop
