// SPDX-License-Identifier: GPL-3.0-or-later
// The perspective warp, the straighten rotation and the orientation turn: thresholds, exact
// shifts, transparent corners, orientations against orientPixels and ImageMagick, and failures
// (the resamplers' numbers are checked in image_geometry_numeric_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "develop/float_half.h"
#include "develop/image_geometry.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/develop/geometry_test_pictures.h"
#include "tests/support/test_support.h"

namespace {

namespace dv = pm::develop;
using pm::develop::geometry_test::hashedPicture;

// Drives the warp, the straighten rotation and the orientation turn with small generated pictures
// and compares what comes back with a result known some other way. Where nothing should change, a
// test asks for the very same raster object, not an equal copy. Where pixels merely move, it
// compares bits through pixelAt, which points at a pixel's four halves. Where pixels are mixed, it
// counts alpha values or measures a centroid. The fault hook is state shared by all three
// operations, so the test that sets it must also clear it.
const uint16_t* pixelAt(const dv::Raster& r, int32_t x, int32_t y) {
  return r.halfRow(y) + size_t(x) * 4;
}

// Clears the hook when the test's scope ends. A failed ASSERT returns from the test body at once,
// and without this the hook would stay set and make later tests in the same process fail too.
struct FaultHookReset {
  ~FaultHookReset() { dv::JWSetGeometryOutputFaultHook(nullptr); }
};

TEST(TransformWarp, NeutralSettingsAndTinyPicturesReturnTheInput) {
  const dv::RasterRef picture = hashedPicture(8, 6);
  struct Case {
    const char* name;
    // Holds lambdas without captures, which convert to a plain function pointer; a case that
    // captured a variable would not compile here.
    void (*set)(dv::JWTransformSettings&);
    bool neutral;
  };
  const Case cases[] = {
      {"defaults", [](dv::JWTransformSettings&) {}, true},
      {"scale 100.005", [](dv::JWTransformSettings& s) { s.transformScale = 100.005f; }, true},
      {"scale 100.02", [](dv::JWTransformSettings& s) { s.transformScale = 100.02f; }, false},
      {"rotate 0.0005", [](dv::JWTransformSettings& s) { s.transformRotate = 0.0005f; }, true},
      {"rotate 0.002", [](dv::JWTransformSettings& s) { s.transformRotate = 0.002f; }, false},
      {"vertical 0.009", [](dv::JWTransformSettings& s) { s.transformVertical = 0.009f; }, true},
      {"vertical 0.011", [](dv::JWTransformSettings& s) { s.transformVertical = 0.011f; }, false},
      {"horizontal -0.02", [](dv::JWTransformSettings& s) { s.transformHorizontal = -0.02f; }, false},
      {"aspect 0.02", [](dv::JWTransformSettings& s) { s.transformAspect = 0.02f; }, false},
      {"x 0.005", [](dv::JWTransformSettings& s) { s.transformX = 0.005f; }, true},
      {"y -0.5", [](dv::JWTransformSettings& s) { s.transformY = -0.5f; }, false},
  };
  for (const Case& c : cases) {
    dv::JWTransformSettings s;
    c.set(s);
    EXPECT_EQ(dv::JWTransformSettingsNeutral(s), c.neutral) << c.name;
    const dv::RasterRef out = dv::JWTransformWarp(picture, s);
    ASSERT_TRUE(out) << c.name;
    // Equality of references means the same raster object. A neutral warp must hand back its
    // input, and any other must make a new raster even if the pixels hardly differ.
    EXPECT_EQ(out == picture, c.neutral) << c.name;
  }
  dv::JWTransformSettings strong;
  strong.transformVertical = 80;
  strong.transformRotate = 5;
  // A picture one pixel wide or high comes back untouched, however strong the settings.
  for (auto [w, h] : {std::pair{1, 500}, std::pair{500, 1}}) {
    const dv::RasterRef thin = hashedPicture(w, h);
    EXPECT_EQ(dv::JWTransformWarp(thin, strong), thin) << w << " x " << h;
  }
  EXPECT_EQ(dv::JWTransformWarp(nullptr, strong), nullptr);
}

TEST(TransformWarp, OffsetShiftsThePictureExactlyWithTransparentColumns) {
  const dv::RasterRef picture = hashedPicture(400, 300);
  dv::JWTransformSettings s;
  s.transformX = 10; // 10 % of a quarter of 400: 10 pixels
  // Constrain leaves no transparent pixel in the frame, as the keystone test checks, so the bare
  // columns looked for here need it off.
  s.transformConstrain = false;
  const dv::RasterRef out = dv::JWTransformWarp(picture, s);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width(), 400);
  ASSERT_EQ(out->height(), 300);
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x) {
      const uint16_t* o = pixelAt(*out, x, y);
      // These columns have no source pixel, so colour as well as alpha must be zero bits.
      if (x < 10) {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(o[c], 0) << x << "," << y;
      } else {
        // A whole-pixel shift puts each sample on one source pixel, so nothing is mixed and the
        // halves can be compared bit for bit. Output column 10 shows source column 0 and column
        // 399 shows 389; the last ten source columns fall outside the frame.
        const uint16_t* p = pixelAt(*picture, x - 10, y);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(o[c], p[c]) << x << "," << y << " channel " << c;
      }
    }
}

TEST(TransformWarp, KeystoneLeavesTransparentCornersOnlyWithoutConstrain) {
  const dv::RasterRef picture = hashedPicture(160, 120);
  for (bool constrain : {false, true}) {
    dv::JWTransformSettings s;
    s.transformVertical = 60;
    s.transformHorizontal = -30;
    s.transformConstrain = constrain;
    const dv::RasterRef out = dv::JWTransformWarp(picture, s);
    ASSERT_TRUE(out);
    int transparent = 0, opaque = 0;
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        const float a = dv::halfToFloat(pixelAt(*out, x, y)[3]);
        // Pixels on the edge of the warped picture may have an alpha between 0 and 1 and then
        // count in neither sum, so the two sums need not add up to 19200.
        transparent += a == 0.0f;
        opaque += a == 1.0f;
      }
    if (constrain) {
      // With constrain on, even a partly transparent edge pixel is a failure: all 19200 pixels
      // must have an alpha of exactly 1.
      EXPECT_EQ(transparent, 0);
      EXPECT_EQ(opaque, 160 * 120);
    } else {
      EXPECT_GT(transparent, 100);
      EXPECT_GT(opaque, 160 * 120 / 2);
      // The corners are where the keystone opens the frame.
      int cornersTransparent = 0;
      for (auto [x, y] : {std::pair{0, 0}, std::pair{159, 0}, std::pair{0, 119}, std::pair{159, 119}})
        cornersTransparent += pixelAt(*out, x, y)[3] == 0;
      // Which corners open depends on the signs and sizes of the two keystone settings, so one
      // open corner is enough.
      EXPECT_GE(cornersTransparent, 1);
    }
  }
}

TEST(StraightenImage, SmallAnglesAndNonNumbersReturnTheInput) {
  const dv::RasterRef picture = hashedPicture(12, 8);
  // Angles below 0.05 degrees in size count as no turn, while 0.05 itself turns the picture.
  // Not-a-number and infinity need their own handling, since a plain test for a small size is
  // false for both and would let them through to the sine and cosine.
  for (double angle : {0.0, 0.04, -0.049, double(NAN), double(INFINITY)})
    EXPECT_EQ(dv::JWStraightenImage(picture, angle), picture) << angle;
  const dv::RasterRef turned = dv::JWStraightenImage(picture, 0.05);
  ASSERT_TRUE(turned);
  EXPECT_NE(turned, picture);
  EXPECT_EQ(dv::JWStraightenImage(nullptr, 3.0), nullptr);
}

// The scale is the least enlargement at which the turned picture still covers the whole frame. At
// 90 degrees a 400 × 300 picture stands 300 wide in a frame 400 wide, which needs 400 / 300; a
// negative angle needs as much as a positive one.
TEST(StraightenImage, ScaleCoversTheFrame) {
  EXPECT_DOUBLE_EQ(dv::JWStraightenScale(400, 300, 0), 1.0);
  EXPECT_NEAR(dv::JWStraightenScale(400, 300, 90), 400.0 / 300.0, 1e-12);
  EXPECT_NEAR(dv::JWStraightenScale(300, 400, -90), 400.0 / 300.0, 1e-12);
  const double t = 5 * M_PI / 180;
  // The larger of the two needs wins: at 5 degrees the height asks for about 333.72 / 300 = 1.112
  // and the width for about 424.62 / 400 = 1.062, so the result is about 1.112.
  EXPECT_NEAR(
      dv::JWStraightenScale(400, 300, 5),
      std::max((400 * std::sin(t) + 300 * std::cos(t)) / 300, (300 * std::sin(t) + 400 * std::cos(t)) / 400),
      1e-12);
}

TEST(StraightenImage, PositiveAnglesTurnClockwiseOnScreen) {
  // A bright 3 × 3 spot 10 pixels right of the centre of a dark 41 × 41 picture.
  std::vector<uint16_t> px(41 * 41 * 4);
  // Every fourth half is alpha and gets 1 (0x3C00); the colours start black.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? uint16_t(0x3C00) : uint16_t(0);
  for (int32_t y = 19; y <= 21; ++y)
    for (int32_t x = 29; x <= 31; ++x)
      for (int c = 0; c < 3; ++c) px[(size_t(y) * 41 + size_t(x)) * 4 + size_t(c)] = 0x3C00;
  const dv::RasterRef picture = dv::Raster::makeHalf(41, 41, std::move(px));
  for (double angle : {10.0, -10.0}) {
    const dv::RasterRef out = dv::JWStraightenImage(picture, angle);
    ASSERT_TRUE(out);
    double sum = 0, sx = 0, sy = 0;
    for (int32_t y = 0; y < 41; ++y)
      for (int32_t x = 0; x < 41; ++x) {
        // The Mitchell cubic has negative lobes, so values beside the bright spot can fall below
        // zero. They are cut off here because negative weights would pull the centroid away from
        // the spot.
        const double v = std::max(0.0f, out->valueAt(x, y, 1));
        // Positions are taken at pixel centres, hence the added 0.5; the picture's centre is then
        // at 20.5.
        sum += v, sx += v * (x + 0.5), sy += v * (y + 0.5);
      }
    ASSERT_GT(sum, 0);
    const double s = dv::JWStraightenScale(41, 41, angle), a = angle * M_PI / 180;
    // The enlargement also moves the spot outward. At 10 degrees the scale is about 1.158, so the
    // spot ends near x = 20.5 + 11.58 · 0.985 = 31.9 and y = 20.5 + 11.58 · 0.174 = 22.5; at -10
    // degrees y is about 18.5.
    EXPECT_NEAR(sx / sum, 20.5 + s * 10 * std::cos(a), 0.3) << angle;
    EXPECT_NEAR(sy / sum, 20.5 + s * 10 * std::sin(a), 0.3) << angle; // down for a positive angle
  }
}

TEST(OrientImage, SixTurnsAFourByTwoClockwise) {
  const dv::RasterRef picture = hashedPicture(4, 2);
  const dv::RasterRef out = dv::JWOrientImage(picture, 6);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 2);
  EXPECT_EQ(out->height(), 4);
  // In a clockwise quarter turn the top-left pixel moves to the top-right corner, which is (1, 0)
  // in the 2 × 4 result.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(pixelAt(*out, 1, 0)[c], pixelAt(*picture, 0, 0)[c]);
  // Orientation 1 and values outside 1 to 8 give back the input object.
  for (int32_t o : {0, 1, 9, -3}) EXPECT_EQ(dv::JWOrientImage(picture, o), picture) << o;
  EXPECT_EQ(dv::JWOrientImage(nullptr, 6), nullptr);
}

TEST(OrientImage, EqualsOneWholeOrientPixelsInEveryFormat) {
  // 150 rows: runs of rows and a partial one; 70 columns: blocks of columns and a partial one.
  for (auto [w, h] : {std::pair{7, 150}, std::pair{70, 45}}) {
    const dv::RasterRef half = hashedPicture(w, h);
    std::vector<float> rgba(size_t(w) * h * 4), grey(size_t(w) * h);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = float(i) * 0.25f;
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = float(i) - 30.0f;
    const dv::RasterRef pictures[] = {half, dv::Raster::makeFloat(dv::RasterFormat::kRGBAFloat, w, h, rgba),
                                      dv::Raster::makeFloat(dv::RasterFormat::kGrayFloat, w, h, grey)};
    for (const dv::RasterRef& picture : pictures) {
      ASSERT_TRUE(picture);
      // Bytes per pixel: four halves make 8, four floats 16 and a single grey float 4. The
      // reference turns raw bytes, so this size is all it needs to know of the format.
      const size_t bpp = picture->isHalf() ? 8 : size_t(picture->channels()) * 4;
      const auto* bytes = picture->isHalf() ? reinterpret_cast<const uint8_t*>(picture->halfPixels().data())
                                            : reinterpret_cast<const uint8_t*>(picture->floatPixels().data());
      for (int32_t o = 2; o <= 8; ++o) {
        std::vector<uint8_t> expected;
        int ew = 0, eh = 0;
        vxlib::imageio::pixel::orientPixels(bytes, w, h, int(bpp), o, expected, ew, eh);
        const dv::RasterRef out = dv::JWOrientImage(picture, o);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->format(), picture->format());
        ASSERT_EQ(out->width(), ew) << o;
        ASSERT_EQ(out->height(), eh) << o;
        const auto* got = out->isHalf() ? reinterpret_cast<const uint8_t*>(out->halfPixels().data())
                                        : reinterpret_cast<const uint8_t*>(out->floatPixels().data());
        // A turn moves pixels without computing anything, so the bytes must be equal. The length
        // comes from the expected buffer, which is why format, width and height are asserted
        // first: a smaller output would be read past its end.
        EXPECT_EQ(std::vector<uint8_t>(got, got + expected.size()), expected)
            << w << " x " << h << " orientation " << o << " channels " << picture->channels();
      }
    }
  }
}

// A binary PPM's size and RGB bytes; false when it is not one.
bool readPpm(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  if (!(in >> magic >> *w >> *h >> maxValue) || magic != "P6" || maxValue != 255) return false;
  // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace with >>
  // instead would also swallow leading pixel bytes that happen to look like spaces or line breaks.
  in.get();
  rgb->resize(size_t(*w) * size_t(*h) * 3);
  // The read fails when the file holds fewer bytes than the header promises, so a cut-off file
  // also returns false.
  return bool(in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size())));
}

TEST(OrientImage, OrientationsEqualImageMagicksTurns) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick needed";
  const std::string dir = pm::test::makeTempDir("orient-card");
  // A 5 × 3 card of fifteen different colours, written as PPM and made a PNG by ImageMagick.
  const int w = 5, h = 3;
  std::vector<uint8_t> rgb(w * h * 3);
  for (int i = 0; i < w * h; ++i) {
    rgb[size_t(i) * 3] = uint8_t(17 * i);
    rgb[size_t(i) * 3 + 1] = uint8_t(255 - 13 * i);
    rgb[size_t(i) * 3 + 2] = uint8_t((i * 97) % 256);
  }
  {
    // The enclosing block destroys the stream, and so flushes and closes the file, before convert
    // opens it.
    std::ofstream out(dir + "/card.ppm", std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  }
  ASSERT_EQ(pm::test::run({"convert", dir + "/card.ppm", dir + "/card.png"}), 0);
  int cw = 0, ch = 0;
  std::vector<uint8_t> card;
  // Taking the PNG back to PPM shows that the card survived the conversion, so a later difference
  // comes from a turn and not from the file format.
  ASSERT_EQ(pm::test::run({"convert", dir + "/card.png", dir + "/card-back.ppm"}), 0);
  ASSERT_TRUE(readPpm(dir + "/card-back.ppm", &cw, &ch, &card));
  ASSERT_EQ(card, rgb);
  // Bytes as halves: n / 255 comes back to n exactly.
  std::vector<uint16_t> px(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c)
      px[size_t(i) * 4 + size_t(c)] = dv::floatToHalf(float(card[size_t(i) * 3 + size_t(c)]) / 255.0f);
    px[size_t(i) * 4 + 3] = 0x3C00;
  }
  const dv::RasterRef picture = dv::Raster::makeHalf(w, h, std::move(px));
  // Indexed by orientation - 2: orientation 2 uses -flop and orientation 6 uses operations[4], a
  // rotation by 90.
  const std::vector<std::vector<std::string>> operations = {
      {"-flop"},         {"-rotate", "180"}, {"-flip"},         {"-transpose"},
      {"-rotate", "90"}, {"-transverse"},    {"-rotate", "270"}};
  for (int32_t o = 2; o <= 8; ++o) {
    std::vector<std::string> argv = {"convert", dir + "/card.png"};
    for (const std::string& a : operations[size_t(o - 2)]) argv.push_back(a);
    const std::string turnedPath = dir + "/turned" + std::to_string(o) + ".ppm";
    argv.push_back(turnedPath);
    ASSERT_EQ(pm::test::run(argv), 0) << o;
    int tw = 0, th = 0;
    std::vector<uint8_t> turned;
    ASSERT_TRUE(readPpm(turnedPath, &tw, &th, &turned)) << o;
    const dv::RasterRef out = dv::JWOrientImage(picture, o);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), tw) << o;
    ASSERT_EQ(out->height(), th) << o;
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(std::lround(out->valueAt(x, y, c) * 255.0f), turned[(size_t(y) * tw + x) * 3 + size_t(c)])
              << "orientation " << o << " at " << x << "," << y;
  }
}

TEST(GeometryFailures, AnOutputThatCannotBeMadeGivesTheInputOrNothingOnAContext) {
  FaultHookReset reset;
  // While the hook returns true, making an output raster fails in each of the three operations.
  dv::JWSetGeometryOutputFaultHook([] { return true; });
  // Declared before the device, which is given their address; locals are destroyed in reverse
  // order, so the counters outlive it.
  dv::gpu_test_device::TestDevice::Counters counters;
  dv::gpu_test_device::TestDevice device({}, &counters);
  const dv::RasterRef picture = hashedPicture(20, 10);
  dv::JWTransformSettings s;
  s.transformVertical = 30;
  EXPECT_EQ(dv::JWTransformWarp(picture, s), picture);
  // On a context a failed warp or straighten gives null, whereas without one it gives the input.
  // The orientation turn gives the input in both cases.
  EXPECT_EQ(dv::JWTransformWarp(picture, s, &device), nullptr);
  EXPECT_EQ(dv::JWStraightenImage(picture, 4.0), picture);
  EXPECT_EQ(dv::JWStraightenImage(picture, 4.0, &device), nullptr);
  EXPECT_EQ(dv::JWOrientImage(picture, 6), picture);
  EXPECT_EQ(dv::JWOrientImage(picture, 6, &device), picture);
  // Neutral settings never reach the output.
  EXPECT_EQ(dv::JWTransformWarp(picture, dv::JWTransformSettings{}, &device), picture);
  dv::JWSetGeometryOutputFaultHook(nullptr);
  // The same call succeeds once the hook is cleared, so the null above came from the failed output
  // and not from the context or the settings.
  const dv::RasterRef warped = dv::JWTransformWarp(picture, s, &device);
  ASSERT_TRUE(warped);
  EXPECT_NE(warped, picture);
}

TEST(GeometryFormats, FloatPicturesAreResampledAsHalves) {
  std::vector<float> grey(16 * 12);
  // Each row is the same ramp in steps of 1/16, values that a half holds exactly, so the checks
  // below need no tolerance.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = float(i % 16) / 16.0f;
  const dv::RasterRef picture = dv::Raster::makeFloat(dv::RasterFormat::kGrayFloat, 16, 12, grey);
  dv::JWTransformSettings s;
  s.transformX = 25; // 1 pixel on 16
  s.transformConstrain = false;
  const dv::RasterRef out = dv::JWTransformWarp(picture, s);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->isHalf());
  EXPECT_EQ(out->valueAt(0, 5, 3), 0.0f);
  // Column 5 shows source column 4, so 4/16. The single grey channel is copied to all three
  // colours, and alpha, which the source lacks, becomes 1.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out->valueAt(5, 5, c), 4.0f / 16.0f);
  EXPECT_EQ(out->valueAt(5, 5, 3), 1.0f);
}

} // namespace
