// SPDX-License-Identifier: GPL-3.0-or-later
// Linear half-float conversions: the CG road's orientations against the develop's own turn, the
// table road against the CG road byte for byte and when it must not be taken, a perturbed table,
// the pixel limit, the assign modes against double references, encoded halves made linear, and a
// render's halves handed over in memory against the images they would have made.
#include "develop/delivery.h"
#include "develop/float_half.h"
#include "develop/image_geometry.h"
#include "develop/linear_f16.h"
#include "develop/pixel_budget.h"
#include "foundation/compat/cg_context.h"
#include "tests/develop/develop_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace linear_f16_test {

using pm::develop::floatToHalf;
using pm::develop::halfToFloat;
using pm::develop::LinearF16Conversion;
using pm::develop::RasterRef;
using ImageRef = CFRef<const __CGImage>;

constexpr uint32_t kRGBX16 = kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast;
constexpr uint32_t kRGBA16 = kBitmapByteOrder16Little | kBitmapAlphaPremultipliedLast;
constexpr uint32_t kRGBX8 = kBitmapAlphaNoneSkipLast;

// An image over a copy of the bytes, in the named space.
ImageRef makeImage(uint64_t width, uint64_t height, uint64_t bitsPerComponent, uint32_t bitmapInfo,
                   CFStringRef spaceName, const void* bytes, size_t length, uint64_t rowBytes = 0) {
  const uint64_t pixelBytes = bitsPerComponent / 2;
  if (rowBytes == 0) rowBytes = width * pixelBytes;
  CFRef<const __CFData> data(CFDataCreate(nullptr, bytes, int64_t(length)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(spaceName));
  return ImageRef(CGImageCreate(width, height, bitsPerComponent, pixelBytes * 8, rowBytes, space.get(),
                                bitmapInfo, provider.get()));
}

// A 16-bit sRGB picture without alpha, as the develop's wide output hands it over: every code
// value somewhere, rows of different content, the fourth sample junk (it is ignored).
std::vector<uint16_t> wideSRGB16(int width, int height) {
  std::vector<uint16_t> p(size_t(width) * size_t(height) * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < p.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    p[i] = (i % 4 == 3) ? uint16_t(state >> 20) : uint16_t((i * 2654435761u + (state >> 16)) & 0xFFFF);
  }
  // Both ends of the range in the checked rows.
  p[0] = 0, p[1] = 0xFFFF, p[2] = 1;
  return p;
}

ImageRef srgb16Image(int width, int height, const std::vector<uint16_t>& pixels, uint32_t info = kRGBX16,
                     CFStringRef space = kCGColorSpaceSRGB) {
  return makeImage(uint64_t(width), uint64_t(height), 16, info, space, pixels.data(), pixels.size() * 2);
}

bool sameBytes(const RasterRef& a, const RasterRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
  return std::memcmp(a->halfPixels().data(), b->halfPixels().data(), a->halfPixels().size_bytes()) == 0;
}

TEST(LinearF16, EveryOrientationTurnsThePictureAsTheDevelopTurnsIt) {
  // 3 × 2 pixels of distinct colours: a wrong turn, flip or swap moves some colour.
  const uint8_t rgbx[] = {10, 20, 30,  0, 200, 40,  60,  0, 90,  250, 5, 0,
                          0,  0,  255, 0, 128, 128, 128, 0, 255, 255, 0, 0};
  ImageRef image = makeImage(3, 2, 8, kRGBX8, kCGColorSpaceSRGB, rgbx, sizeof rgbx);
  ASSERT_TRUE(image);
  LinearF16Conversion conversion;
  const RasterRef upright = conversion.fromCGImage(image.get(), 1);
  ASSERT_TRUE(upright);
  ASSERT_EQ(upright->width(), 3);
  for (int32_t orientation = 0; orientation <= 9; ++orientation) {
    SCOPED_TRACE(orientation);
    int32_t w = -1, h = -1;
    const RasterRef turned = conversion.fromCGImage(image.get(), orientation, &w, &h);
    ASSERT_TRUE(turned);
    const bool swaps = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(w, swaps ? 2 : 3);
    EXPECT_EQ(h, swaps ? 3 : 2);
    const RasterRef expected = pm::develop::JWOrientImage(upright, orientation);
    EXPECT_TRUE(sameBytes(turned, expected));
  }
  EXPECT_EQ(conversion.tableRoadCount(), 0u); // 8-bit pictures never take it
}

TEST(LinearF16, WideSixteenBitSRGBTakesTheTableRoadEqualToTheCGRoad) {
  // More than 64 rows (two bands) and an odd width.
  const int width = 37, height = 70;
  const std::vector<uint16_t> pixels = wideSRGB16(width, height);
  ImageRef image = srgb16Image(width, height, pixels);
  ASSERT_TRUE(image);
  LinearF16Conversion conversion;
  int32_t w = 0, h = 0;
  const RasterRef viaTable = conversion.fromCGImage(image.get(), 1, &w, &h);
  ASSERT_TRUE(viaTable);
  EXPECT_EQ(conversion.tableRoadCount(), 1u);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  const RasterRef viaCG = conversion.throughCG(image.get(), 1);
  EXPECT_TRUE(sameBytes(viaTable, viaCG));
  EXPECT_FALSE(conversion.tableRoadOff());

  // Rows farther apart than their pixels (a cropped picture's provider) read the same.
  std::vector<uint16_t> padded(size_t(width + 3) * size_t(height) * 4, 0x5555);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&padded[size_t(y) * (width + 3) * 4], &pixels[size_t(y) * width * 4], size_t(width) * 8);
  }
  ImageRef strided = makeImage(width, height, 16, kRGBX16, kCGColorSpaceSRGB, padded.data(),
                               padded.size() * 2, uint64_t(width + 3) * 8);
  EXPECT_TRUE(sameBytes(conversion.fromCGImage(strided.get(), 1), viaCG));
  EXPECT_EQ(conversion.tableRoadCount(), 2u);
}

TEST(LinearF16, TheDevelopsWideResultTakesTheTableRoadEqualToTheCGRoad) {
  // What a chain step hands back: the develop's display-encoded halves delivered wide (16 bits).
  const int width = 41, height = 67;
  const std::vector<uint16_t> codes = wideSRGB16(width, height);
  std::vector<uint16_t> halves(codes.size());
  for (size_t i = 0; i < codes.size(); ++i)
    halves[i] = pm::develop::floatToHalf(i % 4 == 3 ? 1.0f : float(codes[i]) / 65535.0f);
  ImageRef image(pm::develop::JWRawDevelopImageFromF16(halves.data(), width, height, true));
  ASSERT_TRUE(image);
  LinearF16Conversion conversion;
  const RasterRef viaTable = conversion.fromCGImage(image.get(), 1);
  ASSERT_TRUE(viaTable);
  EXPECT_EQ(conversion.tableRoadCount(), 1u);
  EXPECT_TRUE(sameBytes(viaTable, conversion.throughCG(image.get(), 1)));
  EXPECT_FALSE(conversion.tableRoadOff());
}

// An opaque picture of 211 × 104 (two bands) whose colour channels hold every half bit pattern.
constexpr int32_t kPatternsWidth = 211, kPatternsHeight = 104;
std::vector<uint16_t> everyHalfPattern() {
  const size_t count = size_t(kPatternsWidth) * size_t(kPatternsHeight);
  std::vector<uint16_t> halves(count * 4);
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 3; ++c) halves[i * 4 + c] = uint16_t((i * 3 + c) & 0xFFFF);
    halves[i * 4 + 3] = 0x3C00;
  }
  return halves;
}

// A copy of the values in pixel memory, as a render leaves them.
pm::develop::HalfPixelMemory pixelMemoryOf(const std::vector<uint16_t>& values) {
  pm::develop::HalfPixelMemory memory(
      static_cast<uint16_t*>(pm::develop::allocatePixelMemory(values.size() * 2)));
  std::memcpy(memory.get(), values.data(), values.size() * 2);
  return memory;
}

// A chain step's halves handed over without their image: every half bit pattern (negatives, NaN,
// infinity and values above 1 among them), over two bands, reads as the wide image would.
TEST(LinearF16, EncodedHalvesInMemoryReadAsTheirWideImage) {
  const int32_t width = kPatternsWidth, height = kPatternsHeight;
  std::vector<uint16_t> halves = everyHalfPattern();
  auto memoryOf = [&] { return pixelMemoryOf(halves); };
  ImageRef image(pm::develop::JWRawDevelopImageFromF16(halves.data(), width, height, true));
  ASSERT_TRUE(image);
  LinearF16Conversion conversion;
  const RasterRef inMemory = conversion.fromEncodedHalves(memoryOf(), width, height);
  EXPECT_EQ(conversion.tableRoadCount(), 1u);
  EXPECT_TRUE(sameBytes(inMemory, conversion.fromCGImage(image.get(), 1)));
  EXPECT_TRUE(sameBytes(inMemory, conversion.throughCG(image.get(), 1)));
  EXPECT_FALSE(conversion.tableRoadOff());

  // A table that differs from the CG layer in the checked rows: logged once, then the CG road.
  const uint16_t grey = pm::develop::floatToHalf(40000.0f / 65535.0f);
  for (size_t c = 0; c < 3; ++c) halves[4 + c] = grey;
  ImageRef perturbedImage(pm::develop::JWRawDevelopImageFromF16(halves.data(), width, height, true));
  CFRef<const __CFData> data(CGDataProviderCopyData(perturbedImage->provider));
  const uint16_t code = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()))[4];
  LinearF16Conversion perturbed([code](std::vector<uint16_t>& table) { table[code] ^= 1; });
  const std::string message = "[cameraraw] [VX-MAC-184] JWLinearF16FromCGImage: table road differs from "
                              "CoreGraphics on 211x104 \xE2\x80\x94 CoreGraphics from now on";
  const int before = develop_test_log::logCount(message);
  const RasterRef viaCG = perturbed.fromEncodedHalves(memoryOf(), width, height);
  EXPECT_TRUE(perturbed.tableRoadOff());
  EXPECT_EQ(develop_test_log::logCount(message), before + 1);
  EXPECT_EQ(perturbed.tableRoadCount(), 0u);
  EXPECT_TRUE(sameBytes(viaCG, perturbed.throughCG(perturbedImage.get(), 1)));
  EXPECT_TRUE(sameBytes(perturbed.fromEncodedHalves(memoryOf(), width, height), viaCG));
  EXPECT_EQ(develop_test_log::logCount(message), before + 1);
  EXPECT_FALSE(perturbed.fromEncodedHalves(nullptr, width, height));
  EXPECT_FALSE(perturbed.fromEncodedHalves(memoryOf(), 0, height));
}

// An HDR step's linear halves handed over without their image read as the CG layer reads the
// extended linear image: every half bit pattern, opaque, and a picture with one translucent pixel.
TEST(LinearF16, LinearHalvesInMemoryReadAsTheirExtendedLinearImage) {
  const int32_t width = kPatternsWidth, height = kPatternsHeight;
  std::vector<uint16_t> opaque = everyHalfPattern();
  std::vector<uint16_t> translucent = opaque;
  translucent[translucent.size() - 17] = floatToHalf(0.5f); // the alpha of a pixel in the last row
  // The same patterns with neither -0 nor a NaN that the CG layer would quieten: kept as they are.
  std::vector<uint16_t> settled = opaque;
  for (uint16_t& v : settled) {
    if (v == 0x8000) v = 0;
    if ((v & 0x7C00) == 0x7C00 && (v & 0x03FF) != 0) v = uint16_t((v & 0x8000) | 0x7E00);
  }
  for (const auto* halves : {&opaque, &translucent, &settled}) {
    SCOPED_TRACE(halves == &opaque ? "opaque" : halves == &translucent ? "translucent" : "settled");
    pm::develop::HalfPixelMemory memory = pixelMemoryOf(*halves);
    ImageRef image(pm::develop::JWExtendedLinearImageFromF16(halves->data(), width, height));
    ASSERT_TRUE(image);
    LinearF16Conversion conversion;
    const RasterRef inMemory = conversion.fromLinearHalves(std::move(memory), width, height);
    EXPECT_TRUE(sameBytes(inMemory, conversion.fromCGImage(image.get(), 1)));
  }
  LinearF16Conversion conversion;
  EXPECT_FALSE(conversion.fromLinearHalves(nullptr, width, height));
}

TEST(LinearF16, PicturesOutsideTheTableRoadTakeTheCGRoad) {
  const int width = 9, height = 6;
  const std::vector<uint16_t> pixels = wideSRGB16(width, height);
  std::vector<uint16_t> opaque = pixels;
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 0xFFFF;
  const std::vector<uint8_t> bytes8(size_t(width) * height * 4, 77);
  struct Case {
    const char* what;
    ImageRef image;
    int32_t orientation;
  } cases[] = {
      {"orientation 6", srgb16Image(width, height, pixels), 6},
      {"orientation 3", srgb16Image(width, height, pixels), 3},
      {"alpha", srgb16Image(width, height, opaque, kRGBA16), 1},
      {"Display P3", srgb16Image(width, height, pixels, kRGBX16, kCGColorSpaceDisplayP3), 1},
      {"linear sRGB", srgb16Image(width, height, pixels, kRGBX16, kCGColorSpaceLinearSRGB), 1},
      {"8-bit", makeImage(width, height, 8, kRGBX8, kCGColorSpaceSRGB, bytes8.data(), bytes8.size()), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.image);
    LinearF16Conversion conversion;
    const RasterRef result = conversion.fromCGImage(c.image.get(), c.orientation);
    ASSERT_TRUE(result);
    EXPECT_EQ(conversion.tableRoadCount(), 0u);
    // The table road itself knows no orientation: a turned picture never reaches it.
    if (c.orientation == 1) EXPECT_FALSE(conversion.fromSRGB16Table(c.image.get()));
    EXPECT_TRUE(sameBytes(result, conversion.throughCG(c.image.get(), c.orientation)));
    if (c.orientation == 6) {
      EXPECT_EQ(result->width(), height);
      EXPECT_EQ(result->height(), width);
    }
  }
}

TEST(LinearF16, MeasuredTableIsTheCGLayersGreyRamp) {
  LinearF16Conversion conversion;
  const auto table = conversion.table();
  ASSERT_EQ(table.size(), 65536u);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[65535], 0x3C00);
  for (size_t i = 1; i < table.size(); ++i) ASSERT_LE(halfToFloat(table[i - 1]), halfToFloat(table[i])) << i;
  // Mid grey near the sRGB curve's value (the CG layer's conversion, within its float work).
  EXPECT_NEAR(halfToFloat(table[32768]), pm::develop::JWSRGBDecode(32768.0 / 65535.0), 2e-4);
}

TEST(LinearF16, PerturbedTableLogsOnceAndTheCGRoadFollows) {
  const int width = 16, height = 8;
  std::vector<uint16_t> pixels = wideSRGB16(width, height);
  pixels[4] = pixels[5] = pixels[6] = 40000; // pixel 1 of the first (checked) row
  LinearF16Conversion conversion([](std::vector<uint16_t>& table) { table[40000] ^= 1; });
  const std::string message = "[cameraraw] [VX-MAC-184] JWLinearF16FromCGImage: table road differs from "
                              "CoreGraphics on 16x8 \xE2\x80\x94 CoreGraphics from now on";
  const int before = develop_test_log::logCount(message);
  ImageRef image = srgb16Image(width, height, pixels);
  EXPECT_FALSE(conversion.fromSRGB16Table(image.get()));
  EXPECT_TRUE(conversion.tableRoadOff());
  EXPECT_EQ(develop_test_log::logCount(message), before + 1);

  // From now on the CG road, silently, for this instance only.
  const RasterRef later = conversion.fromCGImage(image.get(), 1);
  EXPECT_TRUE(sameBytes(later, conversion.throughCG(image.get(), 1)));
  EXPECT_EQ(halfToFloat(later->halfPixels()[4]), halfToFloat(conversion.table()[40000] ^ 1));
  EXPECT_FALSE(conversion.fromSRGB16Table(image.get()));
  EXPECT_EQ(develop_test_log::logCount(message), before + 1);
  EXPECT_EQ(conversion.tableRoadCount(), 0u);

  LinearF16Conversion other;
  EXPECT_TRUE(other.fromSRGB16Table(image.get()));
  EXPECT_NE(&pm::develop::rendererLinearF16(), &pm::develop::chainLinearF16());
}

TEST(LinearF16, PixelLimitHoldsOnEveryRoad) {
  // The limit lowered to 120 pixels: 12 × 10 is taken, 11 × 11 refused, by either road.
  pm::develop::detail::setSourcePixelLimitForTesting(120);
  struct Case {
    int width, height;
    bool accepted;
  } cases[] = {{12, 10, true}, {120, 1, true}, {11, 11, false}, {121, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint16_t> pixels = wideSRGB16(c.width, c.height);
    ImageRef image = srgb16Image(c.width, c.height, pixels);
    LinearF16Conversion conversion;
    EXPECT_EQ(bool(conversion.fromCGImage(image.get(), 1)), c.accepted);
    EXPECT_EQ(bool(conversion.fromCGImage(image.get(), 6)), c.accepted);
    EXPECT_EQ(bool(conversion.throughCG(image.get(), 1)), c.accepted);
    const std::vector<uint16_t> encoded(size_t(c.width) * c.height * 4, 0x3800);
    EXPECT_EQ(bool(pm::develop::JWLinearF16FromEncodedF16(encoded.data(), c.width, c.height)), c.accepted);
    EXPECT_EQ(bool(conversion.fromEncodedHalves(pixelMemoryOf(encoded), c.width, c.height)), c.accepted);
  }
  pm::develop::detail::setSourcePixelLimitForTesting(0);
  EXPECT_EQ(pm::develop::sourcePixelLimit(), 150'000'000u);
}

TEST(LinearF16, AssignModeNames) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, ""}, {1, "pq"}, {2, "hlg"}, {3, "p3-assign"}, {4, "adobergb-assign"}, {5, ""}, {-1, ""}};
  for (const auto& [mode, name] : cases) EXPECT_STREQ(pm::develop::JWAssignModeName(mode), name) << mode;
}

// The assign re-read in double precision: the code value back from the sRGB-decoded value, the
// mode's decode, HLG's OOTF, the primaries, alpha re-applied.
std::array<double, 3> assignReference(int32_t mode, const float rgb[3], float alpha) {
  double linear[3];
  for (int c = 0; c < 3; ++c) {
    double v = alpha >= 1 ? double(rgb[c]) : double(rgb[c]) / alpha;
    if (alpha < 1) v = std::clamp(v, 0.0, 1.0);
    double code;
    if (!(v >= 0) || std::isinf(v)) {
      linear[c] = 0;
      continue;
    }
    code = v > 1 ? 1.0 : pm::develop::JWSRGBEncode(v);
    linear[c] = pm::develop::JWAssignTransferDecode(mode, std::max(code, 0.0));
  }
  if (mode == 2) {
    const double Y = 0.2627 * linear[0] + 0.678 * linear[1] + 0.0593 * linear[2];
    const double k = Y > 0 ? std::pow(Y, 0.2) * 1000.0 / 203.0 : 0;
    for (double& v : linear) v *= k;
  }
  const auto m = pm::develop::JWAssignPrimariesMatrix(mode);
  std::array<double, 3> out{};
  for (int r = 0; r < 3; ++r)
    out[r] =
        (m[r * 3] * linear[0] + m[r * 3 + 1] * linear[1] + m[r * 3 + 2] * linear[2]) * std::min(alpha, 1.0f);
  return out;
}

RasterRef halfRaster(const std::vector<std::array<float, 4>>& pixels) {
  std::vector<uint16_t> halves;
  for (const auto& p : pixels) {
    for (int c = 0; c < 4; ++c) {
      // Exact halves of the values (infinities and NaN included).
      const float v = p[c];
      uint16_t h = std::isnan(v) ? 0x7E00 : std::isinf(v) ? (v > 0 ? 0x7C00 : 0xFC00) : floatToHalf(v);
      halves.push_back(h);
    }
  }
  return pm::develop::Raster::makeHalf(int32_t(pixels.size()), 1, std::move(halves));
}

TEST(LinearF16, AssignModesMatchTheirDoubleReferences) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::array<float, 4>> pixels = {
      {0.2f, 0.5f, 0.9f, 1.0f},   {1.0f, 0.0f, 0.0f, 1.0f},     {0.0f, 1.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 1.0f},   {2.5f, 0.3f, 0.01f, 1.0f},    {0.1f, 0.2f, 0.3f, 0.5f},
      {0.4f, 0.05f, 0.0f, 0.25f}, {0.3f, 0.3f, 0.3f, 0.0f},     {0.3f, 0.3f, 0.3f, std::nanf("")},
      {inf, inf, inf, 1.0f},      {0.001f, 0.0001f, 0.0f, 1.0f}};
  const RasterRef source = halfRaster(pixels);
  ASSERT_TRUE(source);
  for (int32_t mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    const RasterRef out = pm::develop::JWAssignedLinearF16(source, mode);
    ASSERT_TRUE(out);
    for (size_t i = 0; i < pixels.size(); ++i) {
      SCOPED_TRACE(i);
      const uint16_t* s = source->halfPixels().data() + i * 4;
      const uint16_t* d = out->halfPixels().data() + i * 4;
      const float in[3] = {halfToFloat(s[0]), halfToFloat(s[1]), halfToFloat(s[2])};
      const float a = halfToFloat(s[3]);
      if (!(a > 0)) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(d[c], 0);
        continue;
      }
      const auto ref = assignReference(mode, in, a);
      for (int c = 0; c < 3; ++c) {
        // Half precision of the result, with the float table and matrix behind it.
        EXPECT_NEAR(halfToFloat(d[c]), ref[c], std::fabs(ref[c]) * 2e-3 + 1e-6) << c;
      }
      EXPECT_EQ(d[3], a >= 1 ? 0x3C00 : s[3]);
    }
  }
  EXPECT_FALSE(pm::develop::JWAssignedLinearF16(source, 0));
  EXPECT_FALSE(pm::develop::JWAssignedLinearF16(source, 5));
  EXPECT_FALSE(pm::develop::JWAssignedLinearF16(nullptr, 1));
  EXPECT_FALSE(pm::develop::JWAssignedLinearF16(
      pm::develop::Raster::makeFloat(pm::develop::RasterFormat::kRGBAFloat, 1, 1, {0, 0, 0, 1}), 1));
}

TEST(LinearF16, AssignModesOnGreysGiveTheKnownWhites) {
  // Greys decoded as sRGB through the CG layer, then re-read.
  auto greyThroughCG = [](uint8_t code) {
    const uint8_t rgbx[] = {code, code, code, 0};
    ImageRef image = makeImage(1, 1, 8, kRGBX8, kCGColorSpaceSRGB, rgbx, 4);
    return pm::develop::rendererLinearF16().throughCG(image.get(), 1);
  };
  struct Case {
    const char* what;
    RasterRef grey;
    int32_t mode;
    double expected, tolerance;
  } cases[] = {
      {"PQ 148", greyThroughCG(148), 1, 0.997, 2e-3},
      {"HLG 191", greyThroughCG(191), 2, 0.995, 2e-3},
      {"HLG 0.75",
       halfRaster({{float(pm::develop::JWSRGBDecode(0.75)), float(pm::develop::JWSRGBDecode(0.75)),
                    float(pm::develop::JWSRGBDecode(0.75)), 1.0f}}),
       2, 1.0007, 1e-3},
      {"Adobe RGB 128", greyThroughCG(128), 4, 0.2196, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.grey);
    const RasterRef out = pm::develop::JWAssignedLinearF16(c.grey, c.mode);
    ASSERT_TRUE(out);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(halfToFloat(out->halfPixels()[ch]), c.expected, c.tolerance);
  }
  // Display P3 keeps an opaque grey (same transfer, white kept) within half precision.
  for (int code = 0; code < 256; code += 15) {
    const RasterRef grey = greyThroughCG(uint8_t(code));
    const RasterRef out = pm::develop::JWAssignedLinearF16(grey, 3);
    for (int ch = 0; ch < 3; ++ch) {
      const float in = halfToFloat(grey->halfPixels()[ch]);
      EXPECT_NEAR(halfToFloat(out->halfPixels()[ch]), in, in * 1.5e-3 + 1e-7) << code;
    }
  }
}

TEST(LinearF16, EncodedHalvesBecomeLinear) {
  const float inf = std::numeric_limits<float>::infinity();
  // value, then its expected linear value through a 16-bit code.
  auto expected = [](uint16_t h) {
    float x = halfToFloat(h);
    x = x > 0 ? std::min(x, 1.0f) : 0.0f;
    const double q = std::nearbyint(double(x) * 65535.0);
    return floatToHalf(float(pm::develop::JWSRGBDecode(q / 65535.0)));
  };
  const float values[] = {0.0f, 0.5f, 0.25f, 0.04f, 1.0f, 3.0f, -0.5f, inf, 0.999f, 1e-5f};
  std::vector<uint16_t> pixels;
  for (float v : values) {
    const uint16_t h = std::isinf(v) ? 0x7C00 : v < 0 ? uint16_t(0x8000 | floatToHalf(-v)) : floatToHalf(v);
    pixels.insert(pixels.end(), {h, h, h, 0x1234}); // alpha is not used
  }
  pixels.insert(pixels.end(), {0x7E00, 0x7E00, 0x7E00, 0}); // NaN
  const int32_t n = int32_t(pixels.size() / 4);
  const RasterRef out = pm::develop::JWLinearF16FromEncodedF16(pixels.data(), n, 1);
  ASSERT_TRUE(out);
  for (int32_t i = 0; i < n; ++i) {
    const float v = i < int32_t(std::size(values)) ? values[i] : std::nanf("");
    SCOPED_TRACE(v);
    const uint16_t* d = out->halfPixels().data() + size_t(i) * 4;
    EXPECT_EQ(d[0], std::isnan(v) ? 0 : expected(pixels[size_t(i) * 4]));
    EXPECT_EQ(d[1], d[0]);
    EXPECT_EQ(d[2], d[0]);
    EXPECT_EQ(d[3], 0x3C00);
  }
  EXPECT_NEAR(halfToFloat(out->halfPixels()[4]), 0.2140, 2e-4); // 0.5 encoded
  EXPECT_FALSE(pm::develop::JWLinearF16FromEncodedF16(nullptr, 1, 1));
  EXPECT_FALSE(pm::develop::JWLinearF16FromEncodedF16(pixels.data(), 0, 1));
}

} // namespace linear_f16_test
