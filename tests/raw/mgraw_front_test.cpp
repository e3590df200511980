// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic decode front over synthetic DNGs, with the real bridge library beside the tests,
// against LibRaw's dcraw_emu on the same files.
#include "raw/mgraw_front.h"

#include "raw/fennic_binding.h"
#include "tests/raw/classic_test_support.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Runs the full and preview decode callbacks on small generated DNGs and checks pixels, shot
// facts, sizes and refusals. decode() switches the bridge's mosaic on, passes a guarded message
// buffer and gives the returned record to an owner that frees the pixels before the record holding
// their pointer. Pixels are then compared with dcraw_emu's output, with another decode of the same
// file or at a known corner. The mosaic switch outlives a call, so the refusal test turns it off
// and later relies on decode() to turn it on again.
struct FreeImage {
  void operator()(FennicImage* image) const {
    if (!image) return;
    std::free(image->pixels); // C-heap records: ASan checks the pairing
    std::free(image);
  }
};
using Image = std::unique_ptr<FennicImage, FreeImage>;

// unsupported starts at -1, which is neither of the values 0 and 1 that the tests expect, so a
// callback that never writes it is noticed.
struct Decoded {
  Image image;
  std::string message;
  int unsupported = -1;
};

Decoded decode(const std::string& path, uint32_t size, bool full = true, size_t capacity = 512) {
  mgraw::setMosaicFromBridge(true);
  Decoded d;
  // The extra byte is a guard: the callback is told the capacity without it, so a changed 'X'
  // there means it wrote too far. It also keeps the buffer non-empty when the capacity is 0.
  std::vector<char> buffer(capacity + 1, 'X');
  FennicImage* image =
      full ? mgraw::decodeCallbackFull(path.c_str(), size, buffer.data(), capacity, &d.unsupported)
           : mgraw::decodeCallbackPreview(path.c_str(), size, buffer.data(), capacity, &d.unsupported);
  d.image.reset(image);
  EXPECT_EQ(buffer[capacity], 'X'); // nothing written past the capacity
  // With capacity 0 not even a terminator fits, so the buffer holds a lone 'X' and must not be
  // read as a C string.
  d.message = capacity ? std::string(buffer.data()) : std::string();
  return d;
}

// Pixels are three interleaved floats with no padding between rows. The image must not be empty,
// since n = 0 would give 0 / 0.
double channelMean(const FennicImage& image, int c) {
  double sum = 0;
  const size_t n = size_t(image.width) * size_t(image.height);
  for (size_t i = 0; i < n; ++i) sum += image.pixels[i * 3 + size_t(c)];
  return sum / double(n);
}

// A 16-bit RGB TIFF written by dcraw_emu, as values 0..1.
std::vector<float> readTiff16(const std::string& path, uint32_t& width, uint32_t& height) {
  std::vector<float> out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // On failure width and height stay as the caller set them, so the caller starts them at 0 and
  // its size checks fail.
  if (!tif) return out;
  uint16_t bits = 0, spp = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (bits == 16 && spp == 3) {
    std::vector<uint16_t> line(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
      // A bad row ends the loop and leaves the result short, which the caller sees by comparing
      // its length with width × height × 3.
      if (TIFFReadScanline(tif, line.data(), y) < 0) break;
      for (uint16_t v : line) out.push_back(float(v) / 65535.0f);
    }
  }
  TIFFClose(tif);
  return out;
}

// XYZ to camera of a made-up camera, and its response to D65 as the as-shot neutral.
const char* kMatrix = "0.7,-0.1,-0.1,-0.4,1.25,0.2,-0.1,0.2,0.65";

TEST(ClassicFront, FlatColourMatchesDcrawEmu) {
  ASSERT_TRUE(pm::raw::fennicBridgeStatus());
  if (!pm::test::haveProgram("dcraw_emu")) GTEST_SKIP() << "dcraw_emu is not installed";
  // The neutral is kMatrix applied to D65 and divided by its green: about (0.4564, 1.0876, 0.8127)
  // becomes (0.4197, 1, 0.7473). Balancing by it therefore makes D65 light neutral.
  const std::string dng = pm::test::classic::makeDng(
      "flat.dng",
      {"--size", "64x48", "--fill", "3000,6000,4000", "--matrix", kMatrix, "--illuminant", "21", "--neutral",
       "0.419690,1,0.747257", "--white", "16383", "--iso", "400", "--make", "Plovermark", "--model", "Flat"});
  ASSERT_FALSE(dng.empty());
  // Shot facts where cameras keep them, in the Exif directory.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-ExifIFD:ExposureTime=0.01",
                           "-ExifIFD:FNumber=5.6", "-ExifIFD:FocalLength=35", dng}),
            0);
  const Decoded d = decode(dng, mgraw::kSizeFull);
  ASSERT_TRUE(d.image) << d.message;
  EXPECT_EQ(d.unsupported, 0);
  EXPECT_EQ(d.image->width, 64);
  EXPECT_EQ(d.image->channels, 3);
  EXPECT_FLOAT_EQ(d.image->iso, 400.0f);
  EXPECT_STREQ(d.image->make, "Plovermark");
  EXPECT_STREQ(d.image->model, "Flat");
  EXPECT_NEAR(d.image->exposure_time, 0.01f, 1e-6);
  EXPECT_NEAR(d.image->f_number, 5.6f, 1e-5);
  EXPECT_NEAR(d.image->focal_length, 35.0f, 1e-5);
  EXPECT_NE(d.message.find(", proxy colour model (fennic database matrix)"), std::string::npos) << d.message;
  EXPECT_EQ(d.message.find('\n'), std::string::npos);

  // The options ask for linear 16-bit sRGB with the camera's white balance and simple
  // interpolation, so no tone curve or automatic brightening comes between the two results.
  ASSERT_EQ(pm::test::run({"dcraw_emu", "-4", "-T", "-q", "0", "-H", "0", "-w", "-o", "1", dng}), 0);
  uint32_t w = 0, h = 0;
  const std::vector<float> reference = readTiff16(dng + ".tiff", w, h);
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 48u);
  ASSERT_EQ(reference.size(), size_t(w) * h * 3);
  // Two pixels at each edge are skipped, as interpolation lacks neighbours there. The odd steps 5
  // and 3 make the samples fall on both even and odd rows and columns of the mosaic.
  for (uint32_t y = 2; y < h - 2; y += 5)
    for (uint32_t x = 2; x < w - 2; x += 3)
      for (int c = 0; c < 3; ++c) {
        const float ours = d.image->pixels[(size_t(y) * w + x) * 3 + size_t(c)];
        const float theirs = reference[(size_t(y) * w + x) * 3 + size_t(c)];
        // The allowance is 2 % of the reference plus a small constant, which keeps values near 0
        // from having to match exactly. A reference of 0.5 allows 0.0101.
        ASSERT_NEAR(ours, theirs, 0.02 * theirs + 1e-4) << x << "," << y << " channel " << c;
      }
}

TEST(ClassicFront, ReducedSizesKeepTheMeanAndOrientationTurnsThePicture) {
  const std::string dng = pm::test::classic::makeDng(
      "noisy.dng", {"--size", "1200x800", "--fill", "3000,6000,4000", "--noise", "300", "--matrix", kMatrix,
                    "--neutral", "0.419690,1,0.747257", "--patch", "100,100,300,200,12000"});
  ASSERT_FALSE(dng.empty());
  const Decoded full = decode(dng, mgraw::kSizeFull);
  ASSERT_TRUE(full.image) << full.message;
  struct Case {
    uint32_t code;
    int width, height;
  };
  // Code 1 halves both sides. Other codes here bound the longer side: 1000 gives 800 × 1000 / 1200
  // = 666.7, rounded to 667, and 5000 exceeds the picture, which is not enlarged.
  for (const Case c : {Case{1, 600, 400}, Case{1000, 1000, 667}, Case{5000, 1200, 800}}) {
    SCOPED_TRACE(c.code);
    const Decoded r = decode(dng, c.code);
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(r.image->width, c.width);
    EXPECT_EQ(r.image->height, c.height);
    // Reducing should average the light, so no channel may become brighter or darker by more than
    // 1 %, even with noise and a bright patch in the picture.
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(channelMean(*r.image, ch), channelMean(*full.image, ch),
                  0.01 * channelMean(*full.image, ch));
  }

  const std::string turned = pm::test::classic::makeDng(
      "turned.dng", {"--size", "600x400", "--orientation", "6", "--patch", "0,0,2,2,9000"});
  ASSERT_FALSE(turned.empty());
  const Decoded t = decode(turned, mgraw::kSizeFull);
  ASSERT_TRUE(t.image) << t.message;
  EXPECT_EQ(t.image->width, 400);
  EXPECT_EQ(t.image->height, 600);
  // The field still reports the file's value although the pixels are already turned and the sides
  // swapped, so it does not mean that a turn is still due.
  EXPECT_EQ(t.image->orientation, 6);
  // The bright top-left corner of the sensor is now the top-right corner.
  const float* topRight = t.image->pixels + size_t(399) * 3;
  const float* topLeft = t.image->pixels;
  EXPECT_GT(topRight[1], 2 * topLeft[1]);
}

TEST(ClassicFront, WideDecodesKeepNegativesAndFullOnesClipThem) {
  // Pure red light on this camera gives values below 0 in sRGB's green or blue.
  const std::string dng =
      pm::test::classic::makeDng("red.dng", {"--size", "32x32", "--fill", "9000,300,200", "--matrix", kMatrix,
                                             "--neutral", "0.419690,1,0.747257"});
  ASSERT_FALSE(dng.empty());
  const Decoded full = decode(dng, mgraw::kSizeFull, true);
  const Decoded wide = decode(dng, mgraw::kSizeFull, false);
  ASSERT_TRUE(full.image && wide.image);
  // Both minima start at 1 and can only fall. An exact 0 in the full decode comes from clipping,
  // while the preview keeps the negative value itself.
  float lowestWide = 1, lowestFull = 1;
  for (size_t i = 0; i < size_t(32 * 32 * 3); ++i) {
    lowestWide = std::min(lowestWide, wide.image->pixels[i]);
    lowestFull = std::min(lowestFull, full.image->pixels[i]);
  }
  EXPECT_LT(lowestWide, 0.0f);
  EXPECT_EQ(lowestFull, 0.0f);
}

TEST(ClassicFront, RefusalsAndCutMessages) {
  const std::string dir = pm::test::makeTempDir("front");
  const std::string tiff = dir + "/plain.tif";
  ASSERT_EQ(pm::test::run({"convert", "-size", "16x16", "xc:gray", tiff}), 0);
  const Decoded plain = decode(tiff, mgraw::kSizeFull);
  EXPECT_FALSE(plain.image);
  EXPECT_EQ(plain.unsupported, 1);
  EXPECT_FALSE(plain.message.empty());

  const Decoded missing = decode(dir + "/missing.dng", mgraw::kSizeHalf);
  EXPECT_FALSE(missing.image);
  EXPECT_EQ(missing.unsupported, 1);

  // With the mosaic source off, even a good DNG is refused. The callback is called directly
  // because decode() would switch the source on again, and unsupported starts at 0 so that the 1
  // must have been written.
  mgraw::setMosaicFromBridge(false);
  int unsupported = 0;
  char line[128];
  const std::string dng = pm::test::classic::makeDng("ok.dng", {});
  EXPECT_EQ(mgraw::decodeCallbackFull(dng.c_str(), 0, line, sizeof line, &unsupported), nullptr);
  EXPECT_EQ(unsupported, 1);

  // A capacity of 16 leaves room for 15 characters and the terminator. Cutting the message does
  // not affect the picture, and neither does a capacity of 0.
  const Decoded cut = decode(dng, mgraw::kSizeFull, true, 16);
  ASSERT_TRUE(cut.image);
  EXPECT_EQ(cut.message.size(), 15u);
  const Decoded none = decode(dng, mgraw::kSizeFull, true, 0);
  EXPECT_TRUE(none.image);
}

TEST(ClassicFront, VersionText) {
  const std::string v = mgraw::engineVersion();
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(v.rfind("mossgrain-raw 0.4.0 (", 0), 0u);
  EXPECT_EQ(v.back(), ')');
  EXPECT_NE(v.find("bridge"), std::string::npos);
}

} // namespace
