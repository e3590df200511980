// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the preview codecs: JPEG XL levels checked with libjxl's own tools (jxlinfo, djxl,
// cjxl), the refusals and their texts, JPEG's matte and 16-bit reduction, the choice of codec.
#include "decode/preview_codec.h"
#include "foundation/compat/cg_color_profile.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace preview_codec_test {

using pm::decode::PreviewCodecOptions;
using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// An rgba8 picture with smooth detail; alpha as given (straight) when withAlpha.
Image levelPicture(int width, int height, bool withAlpha) {
  // The picture is made of slow ramps and a wave, which lossy coding keeps closely, so the tests
  // can hold what they read back to a few steps per channel.
  Image image;
  image.width = width;
  image.height = height;
  // Rows are tight here, and the width is widened to 64 bits before the multiplication. Tests that
  // need padded rows build them from this picture.
  image.rowBytes = uint64_t(width) * 4;
  image.pixels.resize(image.rowBytes * uint64_t(height));
  image.hasAlpha = withAlpha;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + image.rowBytes * uint64_t(y) + size_t(x) * 4;
      // The divisor is at least 1, so a picture one pixel wide or high does not divide by zero:
      // with height 1 the single row gives 0 * 255 / 1 = 0. In a wider picture the last column
      // reaches exactly 255.
      p[0] = uint8_t(x * 255 / std::max(width - 1, 1));
      p[1] = uint8_t(y * 255 / std::max(height - 1, 1));
      // The wave stays between 28 and 228, so the cast to a byte cannot wrap.
      p[2] = uint8_t(128 + 100 * std::sin((x + y) / 40.0));
      // Alpha climbs from 64 in the first column to 255 in the last and is never 0, so each pixel
      // keeps a colour that can be compared after premultiplying. At width 4 the columns get 64,
      // 127, 191 and 255.
      p[3] = withAlpha ? uint8_t(64 + (x * 191) / std::max(width - 1, 1)) : 255;
    }
  return image;
}

// The options come back by value, so a test changes its own copy only. Quality is a fraction here,
// 0.85, while jxlDistanceFromQuality takes the same setting as 85.
PreviewCodecOptions levelOptions() {
  PreviewCodecOptions options;
  options.quality = 0.85;
  options.colorSpace = ColorSpaceKind::sRGB;
  options.matteRed = options.matteGreen = options.matteBlue = 36;
  return options;
}

std::string tempFile(const std::string& name) {
  // The directory is made on the first call and shared by the whole process. Names must therefore
  // differ between tests, or one test overwrites the file of another.
  static const std::string dir = pm::test::makeTempDir("codec");
  return dir + "/" + name;
}

// Encodes the picture as a JPEG XL level and reads it back with the codec.
void encodeAndRead(const Image& picture, std::string& bytes, Image& read) {
  // The ASSERT macros return from the function they stand in, so this helper is void and hands its
  // results out by reference. A caller has to wrap it in ASSERT_NO_FATAL_FAILURE, or it would go
  // on with an empty image after a failure here.
  std::string error;
  ASSERT_TRUE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(picture), levelOptions(), bytes, &error))
      << error;
  ASSERT_TRUE(pm::decode::jxlCodec()->decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                             read, &error))
      << error;
}

// The level file's picture as libjxl's own djxl gives it (straight alpha), the size of `like`.
void djxlPicture(const std::string& path, const Image& like, Image& reference) {
  // djxl chooses its output format by the extension, so the name must end in .png. PNG is lossless
  // and stores straight alpha, which keeps the reference free of a second loss.
  const std::string decoded = path + "-djxl.png";
  ASSERT_EQ(pm::test::run({"djxl", path, decoded}), 0);
  std::string error;
  vxlib::imageio::DecodeOptions options;
  ASSERT_TRUE(vxlib::imageio::decodeFile(decoded, options, reference, &error)) << error;
  // Callers walk both pixel arrays with one index, so a reference of another size has to stop the
  // test here, before it is read out of bounds.
  ASSERT_EQ(reference.width, like.width);
  ASSERT_EQ(reference.height, like.height);
}

// The codecs are compared by address below, which works because each accessor hands out one
// lasting instance instead of a new object per call.
TEST(PreviewCodec, DescriptionsAndChoice) {
  const pm::decode::PreviewCodec* jxl = pm::decode::jxlCodec();
  const pm::decode::PreviewCodec* jpeg = pm::decode::jpegCodec();
  const pm::decode::PreviewCodec* png = pm::decode::pngCodec();
  EXPECT_EQ(jxl->formatId(), 0);
  EXPECT_STREQ(jxl->name(), "jxl");
  EXPECT_STREQ(jpeg->extension(), "jpg");
  EXPECT_FALSE(jpeg->supportsAlpha());
  EXPECT_TRUE(png->supportsAlpha());
  EXPECT_EQ(png->bitsPerChannel(), 8);
  EXPECT_FALSE(jxl->supportsHDR());
  EXPECT_EQ(pm::decode::jxlCodec(), jxl) << "one instance";

  // The lookup ignores case and takes both spellings of the JPEG extension. An unknown or empty
  // extension gives null, not a default codec, so callers must check the result.
  EXPECT_EQ(pm::decode::codecForExtension("JPEG"), jpeg);
  EXPECT_EQ(pm::decode::codecForExtension("jpg"), jpeg);
  EXPECT_EQ(pm::decode::codecForExtension("Jxl"), jxl);
  EXPECT_EQ(pm::decode::codecForExtension("PNG"), png);
  EXPECT_EQ(pm::decode::codecForExtension("webp"), nullptr);
  EXPECT_EQ(pm::decode::codecForExtension(""), nullptr);
  const Image picture = levelPicture(4, 4, false);
  EXPECT_EQ(pm::decode::codecForWriting(pm::decode::pixelViewOf(picture)), jxl);

  // The file exists and is not empty, so neither the text for a file that cannot be opened nor the
  // one for an empty level can be the answer: the refusal is about having no codec.
  const std::string webp = tempFile("level.webp");
  ASSERT_TRUE(pm::test::writeFile(webp, "RIFF"));
  Image image;
  std::string error;
  EXPECT_FALSE(pm::decode::readPreviewFile(webp, image, &error));
  EXPECT_EQ(error, "no preview codec of this build reads this cache file");
}

TEST(PreviewCodec, DistanceFollowsLaterLibjxl) {
  // Quality 100 is a case of its own, exactly 0 (lossless). The line used from 30 upwards, 0.1 +
  // (100 - q) * 0.09, would give 0.1 there; it gives 1.45 at 85 and 6.4 at 30.
  EXPECT_FLOAT_EQ(pm::decode::jxlDistanceFromQuality(100), 0.0f);
  EXPECT_NEAR(pm::decode::jxlDistanceFromQuality(85), 1.45f, 1e-5);
  EXPECT_NEAR(pm::decode::jxlDistanceFromQuality(30), 6.4f, 1e-5);
  // Below 30 a quadratic takes over: 53/3000 * q² - 23/20 * q + 25. At 5 that is about 0.44 - 5.75
  // + 25 = 19.69, and at 30 it gives 15.9 - 34.5 + 25 = 6.4, so the two pieces meet without a
  // jump. At 0 it ends at 25.
  EXPECT_NEAR(pm::decode::jxlDistanceFromQuality(5), 53.0f / 3000 * 25 - 23.0f / 20 * 5 + 25, 1e-4);
  EXPECT_LE(pm::decode::jxlDistanceFromQuality(0), 25.0f);

  // A skip ends the test at once, so the formula checks stand above it and run on machines without
  // the tool too.
  if (!pm::test::haveProgram("cjxl")) GTEST_SKIP() << "cjxl is not installed";
  const std::string png = tempFile("q.png");
  const Image picture = levelPicture(32, 24, false);
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  ASSERT_TRUE(vxlib::imageio::encodeToFile(png, vxlib::imageio::viewOf(picture), options, nullptr));
  std::string output;
  ASSERT_EQ(pm::test::run({"cjxl", "-q", "85", png, tempFile("q.jxl")}, &output), 0);
  char expected[32];
  // cjxl reports the distance it derived from -q 85, and the text searched for is d1.450. The
  // fraction 0.85 is scaled to 85 first because the function works on the 0 to 100 scale.
  std::snprintf(expected, sizeof expected, "d%.3f", double(pm::decode::jxlDistanceFromQuality(0.85f * 100)));
  EXPECT_NE(output.find(expected), std::string::npos) << expected << " not in: " << output;
}

// A 2048 × 1536 opaque level: three channels in the file, read back as opaque rgba8 equal to
// libjxl's own decoder's output.
TEST(PreviewCodec, OpaqueLevelIsThreeChannelsAndMatchesDjxl) {
  const Image picture = levelPicture(2048, 1536, false);
  Image padded = picture; // the view's A bytes are not 255: they must not matter
  for (size_t i = 3; i < padded.pixels.size(); i += 4) padded.pixels[i] = 7;
  const std::string path = tempFile("opaque.jxl");
  std::string error;
  ASSERT_TRUE(
      pm::decode::jxlCodec()->writeFile(path, pm::decode::pixelViewOf(padded), levelOptions(), &error))
      << error;

  // The file is read through the general entry, so the choice of codec by extension is covered
  // along with the decoder.
  Image read;
  ASSERT_TRUE(pm::decode::readPreviewFile(path, read, &error)) << error;
  EXPECT_EQ(read.width, 2048);
  EXPECT_EQ(read.height, 1536);
  EXPECT_EQ(read.format, PixelFormat::rgba8);
  EXPECT_FALSE(read.hasAlpha);
  EXPECT_EQ(read.colorSpace, ColorSpaceKind::sRGB);
  EXPECT_TRUE(read.iccProfile.empty());
  EXPECT_EQ(read.bitsPerComponent, 8u);
  EXPECT_EQ(read.sourceWidth, 2048u);
  // The result is gathered in one flag, so a failure is reported once and not for each of the
  // 3,145,728 pixels. The 7s put into the view must come back as 255, since the file holds no
  // alpha to take them from.
  bool opaque = true;
  for (size_t i = 3; i < read.pixels.size(); i += 4) opaque = opaque && read.pixels[i] == 255;
  EXPECT_TRUE(opaque);

  // The skip comes after the codec's own checks, which need no outside program.
  if (!pm::test::haveProgram("jxlinfo") || !pm::test::haveProgram("djxl"))
    GTEST_SKIP() << "libjxl tools missing";
  std::string info;
  ASSERT_EQ(pm::test::run({"jxlinfo", path}, &info), 0);
  EXPECT_NE(info.find("2048x1536"), std::string::npos) << info;
  // The line break is part of the search: it makes sure that nothing, such as an alpha channel,
  // follows RGB in the description.
  EXPECT_NE(info.find("8-bit RGB\n"), std::string::npos) << info;
  EXPECT_EQ(info.find("RGBA"), std::string::npos) << info;

  Image reference;
  ASSERT_NO_FATAL_FAILURE(djxlPicture(path, read, reference));
  int worst = 0;
  // Alpha bytes sit at every fourth index from 3 and are left out, because only colour is compared
  // here. One step of difference is allowed for rounding to 8 bits.
  for (size_t i = 0; i < read.pixels.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(read.pixels[i]) - int(reference.pixels[i])));
  EXPECT_LE(worst, 1);
}

TEST(PreviewCodec, ALargeLevelIsWrittenInBandsEachPlacedAtItsRows) {
  // 1600 x 1200, with alpha: four bands of rows.
  const Image picture = levelPicture(1600, 1200, true);
  std::string bytes;
  Image read;
  ASSERT_NO_FATAL_FAILURE(encodeAndRead(picture, bytes, read));
  ASSERT_EQ(read.width, 1600);
  ASSERT_EQ(read.height, 1200);
  ASSERT_TRUE(read.hasAlpha && read.premultiplied);
  // Every row is its own picture's row (a band placed anywhere else, or left out, is far off).
  double worstRow = 0;
  for (int y = 0; y < read.height; ++y) {
    // The sum runs over four channels, so dividing it by width * 4 gives the mean error per
    // channel of one row.
    double sum = 0;
    for (int x = 0; x < read.width; ++x) {
      const uint8_t* in = picture.pixels.data() + picture.rowBytes * uint64_t(y) + size_t(x) * 4;
      const uint8_t* out = read.pixels.data() + read.rowBytes * uint64_t(y) + size_t(x) * 4;
      sum += std::abs(int(out[3]) - int(in[3]));
      // The input is straight and the output premultiplied, so the input is multiplied first,
      // rounded by the 127: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. Comparing it
      // unconverted would show large errors wherever alpha is low.
      for (int c = 0; c < 3; ++c) sum += std::abs(int(out[c]) - int((in[c] * in[3] + 127) / 255));
    }
    // The worst row is kept, not the mean of the picture, which would hide a local fault: one row
    // off by 60 among 1200 moves the overall mean by just 0.05.
    worstRow = std::max(worstRow, sum / (read.width * 4.0));
  }
  EXPECT_LT(worstRow, 3.0);

  if (!pm::test::haveProgram("djxl")) GTEST_SKIP() << "djxl is not installed";
  // libjxl's own decoder composes the bands into the same picture.
  const std::string path = tempFile("bands.jxl");
  {
    // djxl gets the very bytes that were decoded above, not a second encoding, so both decoders
    // are judged on the same file. The file is closed before djxl starts, so buffered bytes are on
    // disk by then.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  Image reference;
  ASSERT_NO_FATAL_FAILURE(djxlPicture(path, read, reference));
  ASSERT_TRUE(reference.hasAlpha);
  int worst = 0;
  for (size_t i = 0; i + 3 < read.pixels.size(); i += 4) {
    // The reference has straight alpha, so its colour is multiplied by its own alpha before it is
    // compared with the premultiplied picture. The limit of 1 leaves room for the two roundings.
    const int alpha = reference.pixels[i + 3];
    worst = std::max(worst, std::abs(int(read.pixels[i + 3]) - alpha));
    for (size_t c = 0; c < 3; ++c)
      worst =
          std::max(worst, std::abs(int(read.pixels[i + c]) - (reference.pixels[i + c] * alpha + 127) / 255));
  }
  EXPECT_LE(worst, 1);
}

TEST(PreviewCodec, StraightAlphaComesBackPremultiplied) {
  const Image picture = levelPicture(96, 64, true);
  std::string bytes;
  Image read;
  ASSERT_NO_FATAL_FAILURE(encodeAndRead(picture, bytes, read));
  EXPECT_TRUE(read.hasAlpha);
  EXPECT_TRUE(read.premultiplied);
  // A premultiplied colour cannot exceed its alpha. A picture returned with straight colour breaks
  // this at the left edge, where alpha is about 64 and the blue wave is well above it.
  bool bounded = true;
  for (size_t i = 0; i < read.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) bounded = bounded && read.pixels[i + c] <= read.pixels[i + 3];
  EXPECT_TRUE(bounded);
  // A pixel of red 255 at alpha ≈ 255·(64 + 191)/255: the last column is near full red.
  const uint8_t* last = read.pixels.data() + read.rowBytes * 10 + 95 * 4;
  // At full alpha, premultiplying leaves red as it was, so this pixel alone could not tell
  // straight from premultiplied; the bound above does that.
  EXPECT_NEAR(int(last[0]), 255, 6);
}

TEST(PreviewCodec, ColourSpacesAreDeclaredAndReadBack) {
  const Image picture = levelPicture(40, 30, false);
  // An unspecified space is written as sRGB, so it reads back as a different value from the one
  // declared; the other three return unchanged. The gamma text is left open at the end, so further
  // digits printed by jxlinfo do not matter.
  struct Case {
    ColorSpaceKind declared;
    ColorSpaceKind readBack;
    const char* jxlinfoText;
  } cases[] = {{ColorSpaceKind::unspecified, ColorSpaceKind::sRGB, "sRGB primaries"},
               {ColorSpaceKind::displayP3, ColorSpaceKind::displayP3, "P3 primaries"},
               {ColorSpaceKind::adobeRGB, ColorSpaceKind::adobeRGB, "gamma(0.454"},
               {ColorSpaceKind::bt2020, ColorSpaceKind::bt2020, "2100 primaries"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.declared));
    PreviewCodecOptions options = levelOptions();
    options.colorSpace = c.declared;
    // The number of the space goes into the name, which gives each case its own file.
    const std::string path = tempFile("space" + std::to_string(int(c.declared)) + ".jxl");
    std::string error;
    ASSERT_TRUE(pm::decode::jxlCodec()->writeFile(path, pm::decode::pixelViewOf(picture), options, &error))
        << error;
    Image read;
    ASSERT_TRUE(pm::decode::jxlCodec()->readFile(path, read, &error)) << error;
    EXPECT_EQ(read.colorSpace, c.readBack);
    // The space must come from the file's own colour fields: no ICC profile may be attached for
    // these four.
    EXPECT_TRUE(read.iccProfile.empty());
    // A plain condition is used in place of a skip, since a skip would also drop the profile
    // checks after the loop.
    if (pm::test::haveProgram("jxlinfo")) {
      std::string info;
      ASSERT_EQ(pm::test::run({"jxlinfo", path}, &info), 0);
      EXPECT_NE(info.find(c.jxlinfoText), std::string::npos) << info;
    }
  }

  // Linear sRGB has no declaration of its own: refused without a profile, written with one.
  PreviewCodecOptions linear = levelOptions();
  linear.colorSpace = ColorSpaceKind::linearSRGB;
  std::string bytes, error;
  EXPECT_FALSE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(picture), linear, bytes, &error));
  EXPECT_EQ(error, "the JPEG XL encoder cannot describe the colour space of this level");
  const auto profile = pm::cg::namedProfile("kCGColorSpaceLinearSRGB");
  ASSERT_TRUE(profile);
  // The space stays linearSRGB and only the profile is added, so the same request that was just
  // refused now succeeds because of the profile.
  linear.iccProfile.assign(profile->icc.begin(), profile->icc.end());
  EXPECT_TRUE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(picture), linear, bytes, &error))
      << error;
  Image read;
  ASSERT_TRUE(pm::decode::jxlCodec()->decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                             read, &error));

  // A profile libjxl refuses falls back to sRGB.
  PreviewCodecOptions junk = levelOptions();
  junk.colorSpace = ColorSpaceKind::linearSRGB;
  junk.iccProfile = std::string(200, 'x');
  ASSERT_TRUE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(picture), junk, bytes, &error)) << error;
  ASSERT_TRUE(pm::decode::jxlCodec()->decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                             read, &error));
  // Any non-empty profile gets past the refusal shown above for linear sRGB. If libjxl rejects it,
  // the level is declared sRGB, and the requested linear space is not reported back.
  EXPECT_EQ(read.colorSpace, ColorSpaceKind::sRGB);
}

TEST(PreviewCodec, QualityIsClamped) {
  const Image picture = levelPicture(64, 48, false);
  auto encodeAt = [&](double quality) {
    PreviewCodecOptions options = levelOptions();
    options.quality = quality;
    std::string bytes;
    // The lambda returns a value, so it cannot use ASSERT, which needs a void function. A failed
    // encode is still recorded here.
    EXPECT_TRUE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(picture), options, bytes, nullptr));
    return bytes;
  };
  // Comparing whole files shows the clamp: 0.01 is raised to 0.05 and 1.5 lowered to 1.0, so each
  // pair gives the same bytes.
  EXPECT_EQ(encodeAt(0.01), encodeAt(0.05));
  EXPECT_EQ(encodeAt(1.5), encodeAt(1.0));
  // Without this check, an encoder that ignored quality altogether would pass the two above.
  EXPECT_NE(encodeAt(0.05), encodeAt(1.0));
}

TEST(PreviewCodec, BadLevelsGiveTheirTexts) {
  const Image picture = levelPicture(64, 48, false);
  std::string good, error;
  ASSERT_TRUE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(picture), levelOptions(), good, &error));
  const pm::decode::PreviewCodec* jxl = pm::decode::jxlCodec();
  Image image;
  EXPECT_FALSE(jxl->decode(nullptr, 0, image, &error));
  EXPECT_EQ(error, "the JPEG XL level is empty");
  // Half of a good level has a valid start, so the decoder begins its work and runs out of bytes
  // part way. That must be a refusal, not a partly filled picture.
  EXPECT_FALSE(jxl->decode(reinterpret_cast<const uint8_t*>(good.data()), good.size() / 2, image, &error));
  EXPECT_EQ(error, "the JPEG XL level is damaged or truncated");

  const std::string emptyFile = tempFile("empty.jxl");
  ASSERT_TRUE(pm::test::writeFile(emptyFile, ""));
  // An empty file gives the same text as an empty buffer, while a file that is not there has a
  // text of its own.
  EXPECT_FALSE(pm::decode::readPreviewFile(emptyFile, image, &error));
  EXPECT_EQ(error, "the JPEG XL level is empty");
  EXPECT_FALSE(pm::decode::readPreviewFile(tempFile("missing.jxl"), image, &error));
  EXPECT_EQ(error, "the JPEG XL level could not be opened");

  // This file is well formed and refused for its size alone: 65536 columns, one more than 16 bits
  // can count. Distance 1 and effort 1 keep the encoding quick.
  if (pm::test::haveProgram("cjxl")) {
    const std::string wide = tempFile("wide.png");
    const std::string wideJxl = tempFile("wide.jxl");
    const Image strip = levelPicture(65536, 1, false);
    vxlib::imageio::EncodeOptions png;
    png.format = vxlib::imageio::EncodeFormat::png;
    ASSERT_TRUE(vxlib::imageio::encodeToFile(wide, vxlib::imageio::viewOf(strip), png, &error)) << error;
    ASSERT_EQ(pm::test::run({"cjxl", "-d", "1", "-e", "1", wide, wideJxl}), 0);
    EXPECT_FALSE(pm::decode::readPreviewFile(wideJxl, image, &error));
    EXPECT_EQ(error, "the JPEG XL level has no usable size");
  }

  // Float views are refused by every codec with its own text, and no file is written.
  Image half = picture;
  half.format = PixelFormat::rgba16f;
  // The row length is taken before the width is halved: 64 * 4 = 256 bytes, which is exactly 32
  // pixels of 8 bytes. In the other order it would be 128, and the view could be refused for short
  // rows and not for its format.
  half.rowBytes = uint64_t(half.width) * 4; // 2 half pixels a row's worth is enough for a view
  half.width /= 2;
  struct Refusal {
    const pm::decode::PreviewCodec* codec;
    const char* text;
  } refusals[] = {
      {pm::decode::jxlCodec(),
       "the JPEG XL preview codec of this build holds 8-bit levels: an HDR (float) level is "
       "written tone-mapped by the cache"},
      {pm::decode::jpegCodec(),
       "the JPEG preview codec cannot hold HDR (float) pixels: an HDR level needs the 10-bit "
       "PQ codec, which is not part of this build"},
      {pm::decode::pngCodec(), "the PNG preview codec cannot hold HDR (float) pixels"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.codec->name());
    const std::string path = tempFile(std::string("float.") + r.codec->extension());
    std::string bytes;
    EXPECT_FALSE(r.codec->encode(pm::decode::pixelViewOf(half), levelOptions(), bytes, &error));
    EXPECT_EQ(error, r.text);
    // Writing to a file must give the same text as encoding in memory, and access returning -1
    // shows that the refused write left nothing at the path.
    EXPECT_FALSE(r.codec->writeFile(path, pm::decode::pixelViewOf(half), levelOptions(), &error));
    EXPECT_EQ(error, r.text);
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
  }

  // Views the copy refuses pass its texts through.
  pm::decode::PixelView view = pm::decode::pixelViewOf(picture);
  // 64 pixels of 4 bytes need 256 bytes a row, so 10 is refused before any pixel is read. The
  // default view below has no pixels at all and gets the text for an empty image.
  view.rowBytes = 10;
  std::string bytes;
  EXPECT_FALSE(pm::decode::jxlCodec()->encode(view, levelOptions(), bytes, &error));
  EXPECT_EQ(error, "the image rows are shorter than its width");
  view = pm::decode::PixelView{};
  EXPECT_FALSE(pm::decode::pngCodec()->encode(view, levelOptions(), bytes, &error));
  EXPECT_EQ(error, "the image is empty");
}

// 16-bit views are stored as (v + 128) / 257; JPEG lays transparent pixels on the matte.
TEST(PreviewCodec, SixteenBitsAndMatte) {
  Image deep;
  deep.width = 4;
  deep.height = 2;
  deep.format = PixelFormat::rgba16;
  // Each row holds 32 bytes of pixels and 8 of padding. A codec that took the rows as tight would
  // read the second row from the wrong place.
  deep.rowBytes = 4 * 8 + 8; // padded rows
  deep.pixels.assign(deep.rowBytes * 2, 0);
  // The values work out as (4660 + 128) / 257 = 18, (32895 + 128) / 257 = 128 and (65535 + 128) /
  // 257 = 255. Alpha is full, so premultiplying on the way back cannot change them, and PNG is
  // lossless, so they are compared exactly.
  const uint16_t values[4] = {0x1234, 0x807F, 0xFFFF, 0xFFFF};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) {
        uint8_t* p = deep.pixels.data() + deep.rowBytes * y + x * 8 + c * 2;
        // Samples are stored low byte first.
        p[0] = uint8_t(values[c] & 0xFF);
        p[1] = uint8_t(values[c] >> 8);
      }
  const std::string path = tempFile("deep.png");
  std::string error;
  ASSERT_TRUE(pm::decode::pngCodec()->writeFile(path, pm::decode::pixelViewOf(deep), levelOptions(), &error))
      << error;
  Image read;
  ASSERT_TRUE(pm::decode::readPreviewFile(path, read, &error)) << error;
  ASSERT_EQ(read.format, PixelFormat::rgba8);
  EXPECT_EQ(read.pixels[0], (0x1234 + 128) / 257);
  EXPECT_EQ(read.pixels[1], (0x807F + 128) / 257);
  EXPECT_EQ(read.pixels[2], 255);

  Image clear = levelPicture(16, 16, true);
  // With alpha 0 everywhere the colours of the picture must vanish, and what remains is the matte
  // alone.
  for (size_t i = 3; i < clear.pixels.size(); i += 4) clear.pixels[i] = 0;
  PreviewCodecOptions options = levelOptions();
  options.quality = 1.0;
  // The three matte values lie far apart, so swapped channels would show. Full quality keeps the
  // flat colour within 3 steps.
  options.matteRed = 200;
  options.matteGreen = 10;
  options.matteBlue = 90;
  const std::string jpeg = tempFile("matte.jpg");
  ASSERT_TRUE(pm::decode::jpegCodec()->writeFile(jpeg, pm::decode::pixelViewOf(clear), options, &error))
      << error;
  ASSERT_TRUE(pm::decode::readPreviewFile(jpeg, read, &error)) << error;
  EXPECT_FALSE(read.hasAlpha);
  EXPECT_NEAR(int(read.pixels[8 * read.rowBytes + 8 * 4 + 0]), 200, 3);
  EXPECT_NEAR(int(read.pixels[8 * read.rowBytes + 8 * 4 + 1]), 10, 3);
  EXPECT_NEAR(int(read.pixels[8 * read.rowBytes + 8 * 4 + 2]), 90, 3);
}

TEST(PreviewCodec, PaddedAndSixteenBitViewsEncodeAsTheirTightEightBitPicture) {
  for (const bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "alpha" : "opaque");
    const Image tight = levelPicture(300, 200, withAlpha);
    Image padded = tight; // rows 40 bytes apart of the next, the gap filled with noise
    padded.rowBytes = tight.rowBytes + 40;
    // The gap holds 0xA5 and not zeros, so padding that slipped into the picture would change the
    // encoded bytes. Rows are 1240 bytes here against 1200 in the tight picture.
    padded.pixels.assign(padded.rowBytes * 200, 0xA5);
    Image deep = tight; // the same values in 16 bits (v × 257 reduces back to v)
    deep.format = PixelFormat::rgba16;
    deep.rowBytes = tight.rowBytes * 2;
    deep.pixels.assign(deep.rowBytes * 200, 0);
    for (int y = 0; y < 200; ++y)
      for (size_t i = 0; i < tight.rowBytes; ++i) {
        const uint8_t v = tight.pixels[tight.rowBytes * y + i];
        padded.pixels[padded.rowBytes * y + i] = v;
        // Multiplying by 257 repeats the byte, so 0x5A becomes 0x5A5A. Reduced again, (v * 257 +
        // 128) / 257 is v exactly, because the added 128 is less than 257.
        const uint16_t wide = uint16_t(v * 257);
        deep.pixels[deep.rowBytes * y + 2 * i] = uint8_t(wide & 0xFF);
        deep.pixels[deep.rowBytes * y + 2 * i + 1] = uint8_t(wide >> 8);
      }
    std::string expected, error;
    ASSERT_TRUE(
        pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(tight), levelOptions(), expected, &error))
        << error;
    for (const Image* view : {&padded, &deep}) {
      std::string bytes;
      ASSERT_TRUE(
          pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(*view), levelOptions(), bytes, &error))
          << error;
      EXPECT_EQ(bytes, expected); // the encoder is deterministic: the same frame, the same file
    }
  }
}

} // namespace preview_codec_test
