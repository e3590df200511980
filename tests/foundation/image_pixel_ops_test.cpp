// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the pixel operations that write new images: the refusals as one table, flattening,
// Lanczos resizing (against ImageMagick's), the size ladder, sharpening, half floats, and the
// conversion to sRGB (against Little CMS's jpgicc; published copies of the named spaces, the kept
// transforms, conversions in place); turning by orientation against ImageMagick.
#include "foundation/compat/cg_color_profile.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pixel_ops_test {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

uint32_t channelOf(const Image& image, int x, int y, int c) {
  const uint8_t* p = image.pixels.data() + image.rowBytes * uint64_t(y) +
                     size_t(x) * vxlib::imageio::bytesPerPixel(image.format);
  if (image.format == PixelFormat::rgba16) return uint32_t(p[2 * c] | (p[2 * c + 1] << 8));
  if (image.format == PixelFormat::rgba16f) return uint32_t(p[2 * c] | (p[2 * c + 1] << 8));
  return p[c];
}

// A width × height image of the format whose every pixel is (r, g, b, a) in the format's units.
Image solidImage(int width, int height, PixelFormat format, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  const uint32_t bpp = vxlib::imageio::bytesPerPixel(format);
  image.rowBytes = uint64_t(width) * bpp;
  image.pixels.resize(image.rowBytes * uint64_t(height));
  const uint32_t v[4] = {r, g, b, a};
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
    for (int c = 0; c < 4; ++c) {
      uint8_t* p = image.pixels.data() + i * bpp;
      if (format == PixelFormat::rgba8) {
        p[c] = uint8_t(v[c]);
      } else if (format == PixelFormat::rgba32f) {
        const float f = float(v[c]) / 255.0f;
        std::memcpy(p + 4 * c, &f, 4);
      } else {
        p[2 * c] = uint8_t(v[c] & 0xFF);
        p[2 * c + 1] = uint8_t(v[c] >> 8);
      }
    }
  return image;
}

// A smooth but detailed opaque test picture (rings and diagonal waves), 8 or 16 bits.
Image patternImage(int width, int height, PixelFormat format) {
  Image image = solidImage(width, height, format, 0, 0, 0, format == PixelFormat::rgba16 ? 65535 : 255);
  const double maximum = format == PixelFormat::rgba16 ? 65535.0 : 255.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const double values[3] = {0.5 + 0.5 * std::sin(std::sqrt(dx * dx + dy * dy) / 3.0),
                                0.5 + 0.5 * std::cos((x + 2 * y) / 7.0), double(x ^ y) / 1024.0};
      uint8_t* p = image.pixels.data() + image.rowBytes * uint64_t(y) +
                   size_t(x) * vxlib::imageio::bytesPerPixel(format);
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = uint32_t(std::fmod(values[c], 1.0) * maximum + 0.5);
        if (format == PixelFormat::rgba8) {
          p[c] = uint8_t(v);
        } else {
          p[2 * c] = uint8_t(v & 0xFF);
          p[2 * c + 1] = uint8_t(v >> 8);
        }
      }
    }
  return image;
}

std::string lcmsProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

bool decodeUnturned(const std::string& path, PixelFormat format, Image& image) {
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = format;
  std::string error;
  const bool ok = vxlib::imageio::decodeFile(path, options, image, &error);
  EXPECT_TRUE(ok) << path << ": " << error;
  return ok;
}

double psnr(const Image& a, const Image& b) {
  const double maximum = a.format == PixelFormat::rgba16 ? 65535.0 : 255.0;
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(channelOf(a, x, y, c)) - double(channelOf(b, x, y, c));
        sum += d * d;
      }
  const double mse = sum / (double(a.width) * a.height * 3);
  return mse == 0 ? 200.0 : 10.0 * std::log10(maximum * maximum / mse);
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(PixelOpsTest, RefusalsGiveTheirTexts) {
  Image empty;
  Image shortBuffer = solidImage(4, 4, PixelFormat::rgba8, 1, 2, 3, 255);
  shortBuffer.pixels.resize(shortBuffer.pixels.size() - 1);
  Image nullBuffer = solidImage(4, 4, PixelFormat::rgba8, 1, 2, 3, 255);
  nullBuffer.pixels.clear();
  const Image half = solidImage(2, 2, PixelFormat::rgba16f, 0x3C00, 0, 0, 0x3C00);
  const Image floats = solidImage(2, 2, PixelFormat::rgba32f, 255, 0, 0, 255);
  Image pq = solidImage(2, 2, PixelFormat::rgba8, 1, 2, 3, 255);
  pq.colorSpace = ColorSpaceKind::bt2100PQ;
  Image hlg = pq;
  hlg.colorSpace = ColorSpaceKind::bt2100HLG;
  Image lab = solidImage(2, 2, PixelFormat::rgba8, 1, 2, 3, 255);
  lab.iccProfile = lcmsProfileBytes(cmsCreateLab4Profile(nullptr));
  Image grey = lab;
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  grey.iccProfile = lcmsProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  Image junk = lab;
  junk.iccProfile = "not a profile";
  const Image good = solidImage(3, 2, PixelFormat::rgba8, 1, 2, 3, 255);

  using Op = std::function<bool(const Image&, Image&, std::string*)>;
  const Op check = [](const Image& i, Image&, std::string* e) { return vxlib::imageio::checkImage(i, e); };
  const Op orient6 = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::applyOrientation(i, 6, o, e);
  };
  const Op orient9 = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::applyOrientation(i, 9, o, e);
  };
  const Op flatten = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::flattenOnMatte(i, 1, 2, 3, o, e);
  };
  const Op sharpen = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::sharpen(i, o, e);
  };
  const Op resize = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::resize(i, 2, 2, o, e);
  };
  const Op resizeToZero = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::resize(i, 0, 5, o, e);
  };
  const Op toSRGB = [](const Image& i, Image& o, std::string* e) {
    return vxlib::imageio::convertToSRGB(i, o, nullptr, e);
  };

  const char* kEmpty = "the image is empty";
  const char* kShort = "the image buffer is smaller than its dimensions";
  const char* kIcc =
      "the embedded ICC profile is not an RGB profile this build can convert (CMYK, Lab or unsupported tags)";
  struct Case {
    const char* what;
    Op op;
    const Image* image;
    const char* text;
  } cases[] = {
      {"check empty", check, &empty, kEmpty},
      {"check short", check, &shortBuffer, kShort},
      {"check null buffer", check, &nullBuffer, kShort},
      {"orient empty", orient6, &empty, kEmpty},
      {"orient short", orient6, &shortBuffer, kShort},
      {"orient 9", orient9, &good, "the orientation is not 1\u20268"},
      {"flatten empty", flatten, &empty, kEmpty},
      {"flatten short", flatten, &shortBuffer, kShort},
      {"flatten half", flatten, &half, "only 8 and 16 bit integer pixels can be flattened on a matte"},
      {"flatten float", flatten, &floats, "only 8 and 16 bit integer pixels can be flattened on a matte"},
      {"sharpen empty", sharpen, &empty, kEmpty},
      {"sharpen short", sharpen, &shortBuffer, kShort},
      {"resize empty", resize, &empty, kEmpty},
      {"resize short", resize, &shortBuffer, kShort},
      {"resize to 0 of empty", resizeToZero, &empty, "the requested size is empty"},
      {"resize to 0", resizeToZero, &good, "the requested size is empty"},
      {"sRGB empty", toSRGB, &empty, kEmpty},
      {"sRGB short", toSRGB, &shortBuffer, kShort},
      {"sRGB half", toSRGB, &half,
       "HDR pixels (float): the HDR to SDR tone map is not available in this build"},
      {"sRGB float", toSRGB, &floats,
       "HDR pixels (float): the HDR to SDR tone map is not available in this build"},
      {"sRGB PQ", toSRGB, &pq,
       "HDR pixels (BT.2100 PQ / HLG): the HDR to SDR tone map is not available in this build"},
      {"sRGB HLG", toSRGB, &hlg,
       "HDR pixels (BT.2100 PQ / HLG): the HDR to SDR tone map is not available in this build"},
      {"sRGB Lab profile", toSRGB, &lab, kIcc},
      {"sRGB grey profile", toSRGB, &grey, kIcc},
      {"sRGB junk profile", toSRGB, &junk, kIcc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image output = solidImage(1, 1, PixelFormat::rgba8, 9, 9, 9, 9);
    const Image before = output;
    std::string error;
    EXPECT_FALSE(c.op(*c.image, output, &error));
    EXPECT_EQ(error, c.text);
    EXPECT_EQ(output.pixels, before.pixels) << "output written on failure";
    EXPECT_FALSE(c.op(*c.image, output, nullptr)) << "no error text";
  }
}

// ---- Flattening ----------------------------------------------------------------------------------

TEST(PixelOpsTest, FlattenLaysPixelsOnTheMatte) {
  struct Case {
    const char* what;
    PixelFormat format;
    bool premultiplied;
    uint32_t pixel[4];
    int matte[3];
    uint32_t expected[3];
  } cases[] = {
      {"transparent 8-bit is the matte",
       PixelFormat::rgba8,
       false,
       {200, 100, 50, 0},
       {36, 37, 38},
       {36, 37, 38}},
      {"opaque 8-bit unchanged",
       PixelFormat::rgba8,
       false,
       {200, 100, 50, 255},
       {36, 37, 38},
       {200, 100, 50}},
      {"matte 300 acts as 255", PixelFormat::rgba8, false, {0, 0, 0, 0}, {300, -5, 128}, {255, 0, 128}},
      // 200 × 0.5 + 0.5 × 36 = 118.2 (a = 128/255 ≈ 0.502: 118.3) → 118.
      {"half straight 8-bit", PixelFormat::rgba8, false, {200, 100, 50, 128}, {36, 36, 36}, {118, 68, 43}},
      // premultiplied: c + (1 − a) × m = 100 + 0.498 × 36 = 117.9 → 118.
      {"half premultiplied 8-bit", PixelFormat::rgba8, true, {100, 50, 25, 128}, {36, 36, 36}, {118, 68, 43}},
      {"transparent 16-bit is the matte",
       PixelFormat::rgba16,
       false,
       {65535, 0, 0, 0},
       {255, 0, 36},
       {65535, 0, 9252}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = solidImage(2, 1, c.format, c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]);
    image.hasAlpha = true;
    image.premultiplied = c.premultiplied;
    Image flat;
    ASSERT_TRUE(vxlib::imageio::flattenOnMatte(image, c.matte[0], c.matte[1], c.matte[2], flat));
    EXPECT_FALSE(flat.hasAlpha);
    EXPECT_FALSE(flat.premultiplied);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(channelOf(flat, 1, 0, ch), c.expected[ch]) << "channel " << ch;
    EXPECT_EQ(channelOf(flat, 1, 0, 3), c.format == PixelFormat::rgba16 ? 65535u : 255u);
  }
}

// ---- Resizing ------------------------------------------------------------------------------------

TEST(PixelOpsTest, ResizePremultipliesStraightAlphaAndMarksTheResult) {
  Image straight = solidImage(3, 3, PixelFormat::rgba8, 255, 0, 0, 128);
  straight.hasAlpha = true;
  straight.colorSpace = ColorSpaceKind::displayP3;
  straight.orientation = 6;
  straight.sourceWidth = 30;
  Image same;
  ASSERT_TRUE(vxlib::imageio::resize(straight, 3, 3, same));
  EXPECT_TRUE(same.premultiplied);
  EXPECT_TRUE(same.reduced);
  EXPECT_EQ(same.colorSpace, ColorSpaceKind::displayP3);
  EXPECT_EQ(same.orientation, 6);
  EXPECT_EQ(same.sourceWidth, 30u);
  const uint32_t expected[4] = {128, 0, 0, 128};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(channelOf(same, 1, 1, c), expected[c]);

  // resize streams rows; the public steps give the same pixels.
  Image picture = patternImage(37, 29, PixelFormat::rgba16);
  picture.hasAlpha = true;
  Image direct, stepwise;
  ASSERT_TRUE(vxlib::imageio::resize(picture, 13, 41, direct));
  vxlib::imageio::resampleFloat(vxlib::imageio::toFloatImage(picture), 13, 41).writeTo(picture, stepwise);
  EXPECT_EQ(direct.pixels, stepwise.pixels);

  const Image floats = solidImage(8, 4, PixelFormat::rgba32f, 255, 0, 0, 255);
  Image half;
  ASSERT_TRUE(vxlib::imageio::resize(floats, 4, 2, half));
  EXPECT_EQ(half.format, PixelFormat::rgba16f);
  EXPECT_EQ(half.rowBytes, 4u * 8);
  EXPECT_FALSE(half.premultiplied);
  EXPECT_EQ(channelOf(half, 2, 1, 0), 0x3C00u);
  EXPECT_EQ(channelOf(half, 2, 1, 3), 0x3C00u);
}

// Large resizes run in bands of rows on the loop pool: every row, the first and last of each band
// among them, must hold what a plain pass over the whole picture gives, to the bit. The sizes make
// both passes and the conversion to 8 bits banded, with band edges at uneven rows.
TEST(PixelOpsTest, BandedResizeGivesWhatARowByRowPassGives) {
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{517, 389}, {389, 517}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Image source = patternImage(701, 523, PixelFormat::rgba8);
    const auto floats = vxlib::imageio::toFloatImage(source);
    // The reference: the horizontal pass over every source row, then the vertical one.
    const auto across = vxlib::imageio::lanczosWeights(source.width, width);
    const auto down = vxlib::imageio::lanczosWeights(source.height, height);
    std::vector<float> wide(size_t(width) * size_t(source.height) * 4);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
          float sum = 0;
          for (int k = 0; k < across.count[size_t(x)]; ++k)
            sum +=
                across.weights[size_t(across.offset[size_t(x)] + k)] *
                floats.pixels[(size_t(y) * size_t(source.width) + size_t(across.first[size_t(x)] + k)) * 4 +
                              size_t(c)];
          wide[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] = sum;
        }
    std::vector<float> expected(size_t(width) * size_t(height) * 4, 0.0f);
    for (int y = 0; y < height; ++y)
      for (int k = 0; k < down.count[size_t(y)]; ++k)
        for (size_t i = 0; i < size_t(width) * 4; ++i)
          expected[size_t(y) * size_t(width) * 4 + i] +=
              down.weights[size_t(down.offset[size_t(y)] + k)] *
              wide[size_t(down.first[size_t(y)] + k) * size_t(width) * 4 + i];

    const auto resampled = vxlib::imageio::resampleFloat(floats, width, height);
    ASSERT_EQ(resampled.pixels.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) differing += resampled.pixels[i] != expected[i];
    EXPECT_EQ(differing, 0u) << "float values differ from the row-by-row pass";

    Image direct;
    ASSERT_TRUE(vxlib::imageio::resize(source, width, height, direct));
    size_t wrongBytes = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const float value = i % 4 == 3 ? 1.0f : std::min(std::clamp(expected[i], 0.0f, 1.0f), 1.0f);
      wrongBytes += direct.pixels[i] != uint8_t(uint32_t(value * 255.0f + 0.5f));
    }
    EXPECT_EQ(wrongBytes, 0u) << "8-bit values differ from the row-by-row pass";
  }
}

TEST(PixelOpsTest, LanczosWeightsSumToOneAndStayInside) {
  for (const auto& [n, m] :
       std::vector<std::pair<int, int>>{{10, 3}, {3, 10}, {1, 5}, {5, 1}, {4000, 1024}}) {
    const auto w = vxlib::imageio::lanczosWeights(n, m);
    ASSERT_EQ(w.first.size(), size_t(m));
    for (int i = 0; i < m; ++i) {
      EXPECT_GE(w.first[size_t(i)], 0);
      EXPECT_LE(w.first[size_t(i)] + w.count[size_t(i)], n);
      double sum = 0;
      for (int k = 0; k < w.count[size_t(i)]; ++k) sum += w.weights[size_t(w.offset[size_t(i)] + k)];
      EXPECT_NEAR(sum, 1.0, 1e-5) << n << "→" << m << " index " << i;
    }
  }
}

// Opaque 8- and 16-bit pictures resized as ImageMagick's Lanczos filter does (sizes forced).
TEST(PixelOpsTest, ResizeMatchesImageMagickLanczos) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("resize");
  struct Case {
    PixelFormat format;
    int width, height;
  } cases[] = {{PixelFormat::rgba8, 201, 149},
               {PixelFormat::rgba8, 320, 240},
               {PixelFormat::rgba8, 800, 700},
               {PixelFormat::rgba16, 201, 149},
               {PixelFormat::rgba16, 960, 500}};
  for (const Case& c : cases) {
    const bool deep = c.format == PixelFormat::rgba16;
    SCOPED_TRACE(std::to_string(deep ? 16 : 8) + "-bit to " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const Image source = patternImage(640, 480, c.format);
    const std::string in = dir + "/in.png";
    const std::string out = dir + "/out.png";
    vxlib::imageio::EncodeOptions png;
    png.format = vxlib::imageio::EncodeFormat::png;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::encodeToFile(in, vxlib::imageio::viewOf(source), png, &error)) << error;
    const std::string geometry = std::to_string(c.width) + "x" + std::to_string(c.height) + "!";
    ASSERT_EQ(pm::test::run({"convert", in, "-filter", "Lanczos", "-resize", geometry, "-depth",
                             deep ? "16" : "8", out}),
              0);
    Image reference;
    ASSERT_TRUE(decodeUnturned(out, c.format, reference));
    Image ours;
    ASSERT_TRUE(vxlib::imageio::resize(source, c.width, c.height, ours, &error)) << error;
    ASSERT_EQ(reference.width, ours.width);
    ASSERT_EQ(reference.height, ours.height);
    EXPECT_GE(psnr(ours, reference), 40.0);
  }
}

// ---- Size ladder ---------------------------------------------------------------------------------

TEST(PixelOpsTest, SizeLadderSortsReducesAndTruncates) {
  const Image landscape = solidImage(2000, 1500, PixelFormat::rgba8, 10, 20, 30, 255);
  const auto ladder =
      vxlib::imageio::buildSizeLadder(landscape, {128, 1024, 256, 512, 512, 2500, 0, -3}, true);
  ASSERT_EQ(ladder.size(), 4u);
  const int expected[4][3] = {{1024, 1024, 768}, {512, 512, 384}, {256, 256, 192}, {128, 128, 96}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ladder[i].first, expected[i][0]);
    EXPECT_EQ(ladder[i].second.width, expected[i][1]);
    EXPECT_EQ(ladder[i].second.height, expected[i][2]);
    EXPECT_TRUE(ladder[i].second.reduced);
    EXPECT_EQ(channelOf(ladder[i].second, 5, 5, 1), 20u) << "a flat picture stays flat through sharpening";
  }

  const Image small = patternImage(400, 300, PixelFormat::rgba8);
  const auto whole = vxlib::imageio::buildSizeLadder(small, {400}, true);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].second.pixels, small.pixels) << "the full size is an unsharpened copy";
  EXPECT_FALSE(whole[0].second.reduced);

  struct Shape {
    int width, height, size, expectedWidth, expectedHeight;
  } shapes[] = {{1500, 2000, 512, 384, 512}, {6000, 4000, 1024, 1024, 682}, {5, 2000, 100, 1, 100}};
  for (const Shape& s : shapes) {
    const Image image = solidImage(s.width, s.height, PixelFormat::rgba8, 0, 0, 0, 255);
    const auto one = vxlib::imageio::buildSizeLadder(image, {s.size}, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].second.width, s.expectedWidth);
    EXPECT_EQ(one[0].second.height, s.expectedHeight);
  }
  EXPECT_TRUE(vxlib::imageio::buildSizeLadder(Image{}, {256}, true).empty());
}

// ---- Sharpening ----------------------------------------------------------------------------------

TEST(PixelOpsTest, SharpenKernelAndItsLimits) {
  // One bright pixel on grey: the centre gains, edges and corners lose.
  Image dot = solidImage(3, 3, PixelFormat::rgba8, 100, 100, 100, 255);
  dot.pixels[(1 * 3 + 1) * 4] = 200;
  Image sharp;
  ASSERT_TRUE(vxlib::imageio::sharpen(dot, sharp));
  EXPECT_EQ(channelOf(sharp, 1, 1, 0), 238u); // (44·200 − 2·400 − 400 + 16) / 32
  EXPECT_EQ(channelOf(sharp, 1, 0, 0), 94u);  // (44·100 − 2·500 − 400 + 16) / 32: row 0 repeats above
  EXPECT_EQ(channelOf(sharp, 0, 0, 0), 97u);  // (44·100 − 2·400 − 500 + 16) / 32: the dot is a corner
  EXPECT_EQ(channelOf(sharp, 1, 1, 1), 100u);
  EXPECT_EQ(channelOf(sharp, 1, 1, 3), 255u);

  // Premultiplied colour never exceeds its alpha.
  Image premul = dot;
  premul.hasAlpha = true;
  premul.premultiplied = true;
  for (size_t i = 3; i < premul.pixels.size(); i += 4) premul.pixels[i] = 210;
  ASSERT_TRUE(vxlib::imageio::sharpen(premul, sharp));
  EXPECT_EQ(channelOf(sharp, 1, 1, 0), 210u);

  // The integer, 16-bit and float routines agree on the same picture.
  const Image eight = patternImage(37, 23, PixelFormat::rgba8);
  Image deep = solidImage(37, 23, PixelFormat::rgba16, 0, 0, 0, 65535);
  Image floats = solidImage(37, 23, PixelFormat::rgba32f, 0, 0, 0, 255);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = channelOf(eight, x, y, c);
        uint8_t* d = deep.pixels.data() + deep.rowBytes * y + size_t(x) * 8 + 2 * c;
        d[0] = uint8_t((v * 257) & 0xFF);
        d[1] = uint8_t((v * 257) >> 8);
        const float f = float(v) / 255.0f;
        std::memcpy(floats.pixels.data() + floats.rowBytes * y + size_t(x) * 16 + 4 * c, &f, 4);
      }
  Image s8, s16, s32;
  ASSERT_TRUE(vxlib::imageio::sharpen(eight, s8));
  ASSERT_TRUE(vxlib::imageio::sharpen(deep, s16));
  ASSERT_TRUE(vxlib::imageio::sharpen(floats, s32));
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c) {
        float f = 0;
        std::memcpy(&f, s32.pixels.data() + s32.rowBytes * y + size_t(x) * 16 + 4 * c, 4);
        const double reference = std::clamp(double(f), 0.0, 1.0) * 255.0;
        EXPECT_NEAR(double(channelOf(s8, x, y, c)), reference, 0.51) << x << "," << y;
        EXPECT_NEAR(channelOf(s16, x, y, c) / 257.0, reference, 0.01) << x << "," << y;
      }
}

// Large pictures are sharpened in bands of rows on the loop pool: every pixel, those on the rows
// at each band's edge and the picture's borders among them, must be what the kernel gives alone.
TEST(PixelOpsTest, BandedSharpenGivesWhatThePlainKernelGives) {
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{701, 523}, {97, 2011}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Image source = patternImage(width, height, PixelFormat::rgba8);
    for (size_t i = 3; i < source.pixels.size(); i += 4) source.pixels[i] = uint8_t(i / 4 % 251);
    Image sharp;
    ASSERT_TRUE(vxlib::imageio::sharpen(source, sharp));
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        auto at = [&](int xx, int yy, int c) {
          return int32_t(channelOf(source, std::clamp(xx, 0, width - 1), std::clamp(yy, 0, height - 1), c));
        };
        for (int c = 0; c < 3; ++c) {
          const int32_t edges = at(x, y - 1, c) + at(x, y + 1, c) + at(x - 1, y, c) + at(x + 1, y, c);
          const int32_t corners =
              at(x - 1, y - 1, c) + at(x + 1, y - 1, c) + at(x - 1, y + 1, c) + at(x + 1, y + 1, c);
          const int32_t s = 44 * at(x, y, c) - 2 * edges - corners;
          const uint32_t expected = uint32_t(std::min(s > 0 ? (s + 16) / 32 : 0, 255));
          wrong += channelOf(sharp, x, y, c) != expected;
        }
        wrong += channelOf(sharp, x, y, 3) != channelOf(source, x, y, 3);
      }
    EXPECT_EQ(wrong, 0u);
  }
}

// ---- Half floats ---------------------------------------------------------------------------------

TEST(PixelOpsTest, FloatToHalfRoundsTiesUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    uint16_t half;
  } cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},
      {-65520.0f, 0xFC00},
      {1e9f, 0x7C00},
      {inf, 0x7C00},
      {-inf, 0xFC00},
      {nan, 0x7E00},
      {-nan, 0xFE00},
      {1.0f + 1.0f / 2048.0f, 0x3C01}, // a tie rounds up (nearest-even would give 0x3C00)
      {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
      {std::ldexp(1.0f, -24), 0x0001}, // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0001}, // half of it: a tie, up
      {std::ldexp(1.0f, -26), 0x0000},
      {std::ldexp(1.0f, -15) * 1.5f, 0x0300},
      {std::ldexp(1023.0f, -24) + std::ldexp(1.0f, -25), 0x0400}, // carry from subnormal into normal
  };
  for (const Case& c : cases) EXPECT_EQ(vxlib::imageio::floatToHalf(c.value), c.half) << c.value;
}

// ---- Conversion to sRGB --------------------------------------------------------------------------

TEST(PixelOpsTest, ALargeConversionInBandsEqualsOneMadeStripByStrip) {
  // Large enough to be cut into bands; each strip of 16 rows alone is converted row by row. The
  // height is no multiple of the strip or of any band count, so the band edges fall anywhere.
  constexpr int kWidth = 700, kHeight = 419, kStrip = 16;
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "premultiplied alpha" : "opaque");
    Image wide = patternImage(kWidth, kHeight, PixelFormat::rgba16);
    wide.colorSpace = ColorSpaceKind::displayP3;
    if (alpha) {
      wide.hasAlpha = true;
      wide.premultiplied = true;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t* p = wide.pixels.data() + wide.rowBytes * uint64_t(y) + size_t(x) * 8;
          const uint32_t a = uint32_t((x * 37 + y * 11) % 65536);
          for (int c = 0; c < 3; ++c) {
            const uint32_t v = uint32_t(uint64_t(p[2 * c] | (p[2 * c + 1] << 8)) * a / 65535);
            p[2 * c] = uint8_t(v & 0xFF);
            p[2 * c + 1] = uint8_t(v >> 8);
          }
          p[6] = uint8_t(a & 0xFF);
          p[7] = uint8_t(a >> 8);
        }
    }
    Image whole;
    ASSERT_TRUE(
        vxlib::imageio::convertColourSpace(wide, ColorSpaceKind::sRGB, PixelFormat::rgba8, whole, nullptr));
    ASSERT_EQ(whole.height, kHeight);
    for (int first = 0; first < kHeight; first += kStrip) {
      const int rows = std::min(kStrip, kHeight - first);
      Image strip = wide;
      strip.height = rows;
      strip.pixels.assign(wide.pixels.begin() + ptrdiff_t(wide.rowBytes * uint64_t(first)),
                          wide.pixels.begin() + ptrdiff_t(wide.rowBytes * uint64_t(first + rows)));
      Image converted;
      ASSERT_TRUE(vxlib::imageio::convertColourSpace(strip, ColorSpaceKind::sRGB, PixelFormat::rgba8,
                                                     converted, nullptr));
      ASSERT_TRUE(std::equal(converted.pixels.begin(), converted.pixels.end(),
                             whole.pixels.begin() + ptrdiff_t(whole.rowBytes * uint64_t(first))))
          << "rows from " << first;
    }
  }
}

TEST(PixelOpsTest, ConvertToSRGBCopiesOrConverts) {
  Image srgb = patternImage(5, 4, PixelFormat::rgba8);
  srgb.colorSpace = ColorSpaceKind::sRGB;
  bool converted = true;
  Image out;
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(srgb, out, &converted));
  EXPECT_FALSE(converted);
  EXPECT_EQ(out.pixels, srgb.pixels);

  for (const ColorSpaceKind kind : {ColorSpaceKind::unspecified, ColorSpaceKind::gray}) {
    Image plain = srgb;
    plain.colorSpace = kind;
    ASSERT_TRUE(vxlib::imageio::convertToSRGB(plain, out, &converted));
    EXPECT_FALSE(converted);
    EXPECT_EQ(out.pixels, srgb.pixels);
  }

  // An embedded sRGB profile (not our own) is sRGB too.
  Image embedded = srgb;
  embedded.iccProfile = lcmsProfileBytes(cmsCreate_sRGBProfile());
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(embedded, out, &converted));
  EXPECT_FALSE(converted);

  Image p3 = srgb;
  p3.colorSpace = ColorSpaceKind::displayP3;
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(p3, out, &converted));
  EXPECT_TRUE(converted);
  EXPECT_EQ(out.colorSpace, ColorSpaceKind::sRGB);
  EXPECT_TRUE(out.iccProfile.empty());
  EXPECT_NE(out.pixels, srgb.pixels);

  // 16-bit sRGB becomes 8-bit without counting as converted; alpha comes out premultiplied.
  Image deep = solidImage(2, 2, PixelFormat::rgba16, 65535, 32896, 0, 32896);
  deep.hasAlpha = true;
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(deep, out, &converted));
  EXPECT_FALSE(converted);
  EXPECT_EQ(out.format, PixelFormat::rgba8);
  EXPECT_TRUE(out.premultiplied);
  EXPECT_EQ(channelOf(out, 1, 1, 0), 128u);
  EXPECT_EQ(channelOf(out, 1, 1, 1), 64u);
  EXPECT_EQ(channelOf(out, 1, 1, 3), 128u);

  // Without alpha every A is 255, whatever the buffer held.
  Image noAlpha = solidImage(2, 2, PixelFormat::rgba8, 10, 20, 30, 7);
  noAlpha.colorSpace = ColorSpaceKind::adobeRGB;
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(noAlpha, out, &converted));
  EXPECT_EQ(channelOf(out, 0, 0, 3), 255u);
}

// The published profiles of the Debian packages the tests use (argyll-ref, colord-data).
constexpr const char* kArgyllSRGB = "/usr/share/color/argyll/ref/sRGB.icm";
constexpr const char* kArgyllDisplayP3 = "/usr/share/color/argyll/ref/DisplayP3.icm";
constexpr const char* kArgyllAdobeRGB = "/usr/share/color/argyll/ref/ClayRGB1998.icm";
constexpr const char* kColordSRGB = "/usr/share/color/icc/colord/sRGB.icc";

// The profile at path with its handle changed by change before it is saved again.
std::string alteredProfile(const char* path, const std::function<void(cmsHPROFILE)>& change) {
  cmsHPROFILE profile = cmsOpenProfileFromFile(path, "r");
  if (profile == nullptr) return {};
  change(profile);
  return lcmsProfileBytes(profile);
}

// Copies of a named space that other programs wrote (a camera's or an editor's sRGB) convert as
// that space: no conversion, the pixels as they are. Profiles whose colours differ, however
// slightly past rounding, or that hold a table Little CMS would read instead, are converted.
TEST(PixelOpsTest, PublishedCopiesOfANamedSpaceConvertAsThatSpace) {
  for (const char* file : {kArgyllSRGB, kArgyllDisplayP3, kArgyllAdobeRGB, kColordSRGB})
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (argyll-ref, colord-data)";
  const std::string gamma22 = [] {
    cmsCIExyY d65{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return lcmsProfileBytes(h);
  }();
  const std::string redMoved = alteredProfile(kColordSRGB, [](cmsHPROFILE h) {
    cmsCIEXYZ red = *static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigRedColorantTag));
    red.X += 0.004;
    cmsWriteTag(h, cmsSigRedColorantTag, &red);
  });
  const std::string withTable = alteredProfile(kColordSRGB, [](cmsHPROFILE h) {
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(h, cmsSigAToB0Tag, table);
    cmsPipelineFree(table);
  });
  const struct {
    const char* what;
    std::string profile;
    std::optional<ColorSpaceKind> space; // the named space it is; none when it is no named one
  } cases[] = {
      {"Argyll's copy of the HP sRGB profile", pm::test::readFile(kArgyllSRGB), ColorSpaceKind::sRGB},
      {"colord's sRGB (Little CMS, version 4)", pm::test::readFile(kColordSRGB), ColorSpaceKind::sRGB},
      {"Little CMS's built-in sRGB", lcmsProfileBytes(cmsCreate_sRGBProfile()), ColorSpaceKind::sRGB},
      {"Argyll's Display P3", pm::test::readFile(kArgyllDisplayP3), ColorSpaceKind::displayP3},
      {"Argyll's Adobe RGB (ClayRGB1998)", pm::test::readFile(kArgyllAdobeRGB), ColorSpaceKind::adobeRGB},
      {"sRGB primaries with a gamma 2.2 curve", gamma22, std::nullopt},
      {"colord's sRGB with red moved by 0.004", redMoved, std::nullopt},
      {"colord's sRGB with a table Little CMS reads first", withTable, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.profile.empty());
    Image image = patternImage(64, 48, PixelFormat::rgba8);
    image.iccProfile = c.profile;
    for (const ColorSpaceKind named :
         {ColorSpaceKind::sRGB, ColorSpaceKind::displayP3, ColorSpaceKind::adobeRGB})
      EXPECT_EQ(vxlib::imageio::coloursAreIn(image, named), c.space == named) << int(named);
    Image out;
    bool converted = false;
    ASSERT_TRUE(vxlib::imageio::convertToSRGB(image, out, &converted));
    const bool isSRGB = c.space == ColorSpaceKind::sRGB;
    EXPECT_EQ(converted, !isSRGB);
    EXPECT_EQ(out.pixels == image.pixels, isSRGB);
  }
}

// A conversion goes through one Little CMS transform for its pair of profiles and layouts, made
// the first time and kept: later pictures, and bands of one picture on several threads, share it.
TEST(PixelOpsTest, ConversionsMakeOneTransformPerPairOfProfilesAndKeepIt) {
  if (!std::filesystem::exists(kArgyllAdobeRGB))
    GTEST_SKIP() << kArgyllAdobeRGB << " is missing (argyll-ref)";
  // A profile no other test converts from: its transforms are made here or not at all.
  const std::string profile = alteredProfile(kArgyllAdobeRGB, [](cmsHPROFILE h) {
    cmsCIEXYZ green = *static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigGreenColorantTag));
    green.Y -= 0.01;
    cmsWriteTag(h, cmsSigGreenColorantTag, &green);
  });
  auto picture = [&](PixelFormat format, int width, int height) {
    Image image = patternImage(width, height, format);
    image.iccProfile = profile;
    return image;
  };
  const size_t before = pm::cg::pixelTransformsMadeForTesting();
  Image out;
  // Large enough to be converted in bands on the loop pool.
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(picture(PixelFormat::rgba8, 700, 419), out));
  EXPECT_EQ(pm::cg::pixelTransformsMadeForTesting(), before + 1);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(vxlib::imageio::convertToSRGB(picture(PixelFormat::rgba8, 40, 30), out));
  EXPECT_EQ(pm::cg::pixelTransformsMadeForTesting(), before + 1) << "kept for the same pair";
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(picture(PixelFormat::rgba16, 40, 30), out));
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(picture(PixelFormat::rgba16, 40, 30), out));
  EXPECT_EQ(pm::cg::pixelTransformsMadeForTesting(), before + 2) << "one more for 16 bits in";
}

// Converting an 8-bit picture in place holds no second picture: its rows are converted where they
// lie, into the same values a copying conversion gives.
TEST(PixelOpsTest, AnEightBitPictureIsConvertedWhereItLies) {
  Image p3 = patternImage(300, 200, PixelFormat::rgba8);
  p3.colorSpace = ColorSpaceKind::displayP3;
  Image copied;
  bool converted = false;
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(p3, copied, &converted));
  ASSERT_TRUE(converted);
  Image viaSpace;
  ASSERT_TRUE(vxlib::imageio::convertColourSpace(p3, ColorSpaceKind::sRGB, PixelFormat::rgba8, viaSpace));

  Image inPlace = p3;
  const uint8_t* pixels = inPlace.pixels.data();
  converted = false;
  ASSERT_TRUE(vxlib::imageio::convertToSRGBInPlace(inPlace, &converted));
  EXPECT_TRUE(converted);
  EXPECT_EQ(inPlace.pixels.data(), pixels);
  EXPECT_EQ(inPlace.pixels, copied.pixels);
  EXPECT_EQ(inPlace.colorSpace, ColorSpaceKind::sRGB);

  Image spaceInPlace = p3;
  pixels = spaceInPlace.pixels.data();
  ASSERT_TRUE(
      vxlib::imageio::convertColourSpaceInPlace(spaceInPlace, ColorSpaceKind::sRGB, PixelFormat::rgba8));
  EXPECT_EQ(spaceInPlace.pixels.data(), pixels);
  EXPECT_EQ(spaceInPlace.pixels, viaSpace.pixels);
  EXPECT_EQ(spaceInPlace.colorSpace, ColorSpaceKind::sRGB);
  // A new depth needs a new picture.
  Image deeper = p3;
  ASSERT_TRUE(vxlib::imageio::convertColourSpaceInPlace(deeper, ColorSpaceKind::sRGB, PixelFormat::rgba16));
  EXPECT_EQ(deeper.format, PixelFormat::rgba16);
  EXPECT_EQ(deeper.rowBytes, uint64_t(300) * 8);
}

// A conversion whose colours stay as they are rescales every code to the nearest step of the
// other depth: 16 to 8 bits rounds code / 257, 8 to 16 bits gives code · 257, and alpha goes
// the same way when it is straight.
TEST(PixelOpsTest, AConversionKeepingItsColoursRescalesEveryCode) {
  struct Case {
    PixelFormat from, to;
    bool hasAlpha;
  } cases[] = {{PixelFormat::rgba16, PixelFormat::rgba8, false},
               {PixelFormat::rgba16, PixelFormat::rgba8, true},
               {PixelFormat::rgba16, PixelFormat::rgba16, true},
               {PixelFormat::rgba8, PixelFormat::rgba16, true},
               {PixelFormat::rgba8, PixelFormat::rgba8, false}};
  for (const Case& c : cases) {
    const uint32_t codes = c.from == PixelFormat::rgba16 ? 65536 : 256;
    const uint32_t inMax = codes - 1, outMax = c.to == PixelFormat::rgba16 ? 65535 : 255;
    Image image = solidImage(256, int(codes / 256), c.from, 0, 0, 0, 0);
    image.colorSpace = ColorSpaceKind::sRGB;
    image.hasAlpha = c.hasAlpha;
    const size_t bytes = c.from == PixelFormat::rgba16 ? 2 : 1;
    auto put = [&](size_t value, uint32_t code) {
      for (size_t k = 0; k < bytes; ++k) image.pixels[value * bytes + k] = uint8_t(code >> (8 * k));
    };
    for (uint32_t code = 0; code < codes; ++code) {
      put(4 * code, code), put(4 * code + 1, inMax - code), put(4 * code + 2, code / 2);
      put(4 * code + 3, code);
    }
    Image out;
    ASSERT_TRUE(vxlib::imageio::convertColourSpace(image, std::nullopt, c.to, out, nullptr));
    auto expected = [&](uint32_t code) { return uint32_t(std::lround(double(code) * outMax / inMax)); };
    uint32_t wrong = 0;
    for (uint32_t code = 0; code < codes; ++code) {
      const int x = int(code % 256), y = int(code / 256);
      wrong += channelOf(out, x, y, 0) != expected(code);
      wrong += channelOf(out, x, y, 1) != expected(inMax - code);
      wrong += channelOf(out, x, y, 2) != expected(code / 2);
      wrong += channelOf(out, x, y, 3) != (c.hasAlpha ? expected(code) : outMax);
    }
    EXPECT_EQ(wrong, 0u) << int(c.from) << " to " << int(c.to) << (c.hasAlpha ? " with alpha" : "");
  }
}

// A Display P3 JPEG converted as Little CMS's jpgicc converts it (relative colorimetric). Flat
// 16 × 16 patches keep JPEG's chroma subsampling out of the comparison at the patch centres.
TEST(PixelOpsTest, DisplayP3ToSRGBMatchesJpgicc) {
  if (!pm::test::haveProgram("jpgicc")) GTEST_SKIP() << "jpgicc (liblcms2-utils) is not installed";
  const std::string dir = pm::test::makeTempDir("p3");
  constexpr int kPatch = 16, kAcross = 8, kDown = 6;
  Image patches = solidImage(kPatch * kAcross, kPatch * kDown, PixelFormat::rgba8, 0, 0, 0, 255);
  for (int y = 0; y < patches.height; ++y)
    for (int x = 0; x < patches.width; ++x) {
      const int i = (y / kPatch) * kAcross + x / kPatch;
      uint8_t* p = patches.pixels.data() + patches.rowBytes * y + size_t(x) * 4;
      p[0] = uint8_t((i * 53) % 256);
      p[1] = uint8_t((i * 97 + 40) % 256);
      p[2] = uint8_t((i * 151 + 90) % 256);
    }
  const auto p3 = pm::cg::namedProfile("kCGColorSpaceDisplayP3");
  ASSERT_TRUE(p3);
  vxlib::imageio::EncodeOptions jpeg;
  jpeg.quality = 1.0;
  jpeg.iccProfile.assign(p3->icc.begin(), p3->icc.end());
  const std::string in = dir + "/p3.jpg";
  const std::string out = dir + "/srgb.jpg";
  std::string error;
  ASSERT_TRUE(vxlib::imageio::encodeToFile(in, vxlib::imageio::viewOf(patches), jpeg, &error)) << error;
  ASSERT_EQ(pm::test::run({"jpgicc", "-t", "1", "-q", "100", in, out}), 0);

  Image decoded, reference;
  ASSERT_TRUE(decodeUnturned(in, PixelFormat::rgba8, decoded));
  ASSERT_FALSE(decoded.iccProfile.empty());
  ASSERT_TRUE(decodeUnturned(out, PixelFormat::rgba8, reference));
  Image ours;
  bool converted = false;
  ASSERT_TRUE(vxlib::imageio::convertToSRGB(decoded, ours, &converted, &error)) << error;
  EXPECT_TRUE(converted);
  int moved = 0;
  for (int py = 0; py < kDown; ++py)
    for (int px = 0; px < kAcross; ++px) {
      const int x = px * kPatch + kPatch / 2, y = py * kPatch + kPatch / 2;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(int(channelOf(ours, x, y, c)), int(channelOf(reference, x, y, c)), 2)
            << "patch " << px << "," << py << " channel " << c;
        moved += channelOf(ours, x, y, c) != channelOf(decoded, x, y, c);
      }
    }
  EXPECT_GT(moved, 20) << "the conversion changed the colours";
}

// ---- Orientation -------------------------------------------------------------------------------

// Orientations 2 to 8 of a tagged JPEG turned as ImageMagick's -auto-orient turns them.
TEST(PixelOpsTest, OrientationsMatchImageMagickAutoOrient) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string dir = pm::test::makeTempDir("orient");
  const Image picture = patternImage(48, 32, PixelFormat::rgba8);
  vxlib::imageio::EncodeOptions jpeg;
  jpeg.quality = 0.95;
  std::string bytes, error;
  ASSERT_TRUE(vxlib::imageio::encode(vxlib::imageio::viewOf(picture), jpeg, bytes, &error)) << error;
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string tagged = dir + "/o" + std::to_string(orientation) + ".jpg";
    const std::string upright = dir + "/o" + std::to_string(orientation) + ".png";
    ASSERT_TRUE(pm::test::writeFile(tagged, bytes));
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-n",
                             "-Orientation=" + std::to_string(orientation), tagged}),
              0);
    ASSERT_EQ(pm::test::run({"convert", tagged, "-auto-orient", upright}), 0);
    Image stored, reference, turned;
    ASSERT_TRUE(decodeUnturned(tagged, PixelFormat::rgba8, stored));
    ASSERT_TRUE(decodeUnturned(upright, PixelFormat::rgba8, reference));
    ASSERT_TRUE(vxlib::imageio::applyOrientation(stored, orientation, turned, &error)) << error;
    ASSERT_EQ(turned.width, reference.width);
    ASSERT_EQ(turned.height, reference.height);
    int worst = 0;
    for (int y = 0; y < turned.height; ++y)
      for (int x = 0; x < turned.width; ++x)
        for (int c = 0; c < 3; ++c)
          worst =
              std::max(worst, std::abs(int(channelOf(turned, x, y, c)) - int(channelOf(reference, x, y, c))));
    EXPECT_LE(worst, 1);
  }
}

} // namespace pixel_ops_test
