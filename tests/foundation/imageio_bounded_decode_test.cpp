// SPDX-License-Identifier: GPL-3.0-or-later
// Reduced decodes: rows averaged down while they arrive match a full decode scaled afterwards,
// huge pictures decode for a thumbnail within a bounded peak of memory, and the budget of all
// decodes together refuses a decode that would pass it while others go on.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"

#include "tests/support/large_images.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace imageio_bounded_decode_test {

using vxlib::imageio::DecodeOptions;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

struct Sample {
  const char* name;
  const char* file;
  std::vector<std::string> convertArgs; // ImageMagick arguments that make it
  int maxPixelSize;
};

// Mean and largest channel difference of two RGBA8 pictures of one size.
void difference(const Image& a, const Image& b, double& mean, int& largest) {
  mean = 0;
  largest = 0;
  const size_t n = a.pixels.size();
  for (size_t i = 0; i < n; ++i) {
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    mean += d;
    largest = std::max(largest, d);
  }
  mean /= static_cast<double>(std::max<size_t>(n, 1));
}

TEST(BoundedDecode, RowsAveragedWhileReadMatchAFullDecodeScaledAfterwards) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("reduce");
  const std::string shape = "radial-gradient:yellow-navy";
  const std::vector<Sample> samples = {
      {"PNG RGB", "a.png", {"-size", "1300x900", shape}, 256},
      {"PNG 16-bit", "b.png", {"-size", "1300x900", shape, "-depth", "16"}, 256},
      {"PNG alpha", "c.png", {"-size", "900x1300", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0)"}, 200},
      {"TIFF strips", "d.tif", {"-size", "1300x900", shape, "-compress", "zip"}, 256},
      {"TIFF tiles", "e.tif", {"-size", "1300x900", shape, "-define", "tiff:tile-geometry=128x128"}, 256},
      {"TIFF palette", "f.tif", {"-size", "1300x900", shape, "-type", "Palette", "-compress", "lzw"}, 256},
      // libtiff turns this one upside down itself: read as one band.
      {"TIFF palette bottom-up",
       "g.tif",
       {"-size", "1300x900", shape, "-type", "Palette", "-orient", "BottomLeft"},
       256},
      {"TIFF 16-bit", "h.tif", {"-size", "1300x900", shape, "-depth", "16"}, 300},
      {"BMP bottom-up", "k.bmp", {"-size", "1300x900", shape}, 256},
      {"BMP alpha", "l.bmp", {"-size", "900x1300", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0)"}, 200},
      {"BMP palette", "m.bmp", {"-size", "1300x900", shape, "-type", "Palette"}, 256},
      {"WebP", "i.webp", {"-size", "1300x900", shape, "-quality", "95"}, 256},
      // A DCT-scaled decode still far larger than asked for is averaged further.
      {"JPEG far smaller", "j.jpg", {"-size", "4000x3000", shape, "-quality", "95"}, 100},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    const std::string path = dir + "/" + s.file;
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), s.convertArgs.begin(), s.convertArgs.end());
    argv.push_back(path);
    ASSERT_EQ(pm::test::run(argv), 0);

    DecodeOptions full;
    full.applyOrientation = true;
    Image whole;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::decodeFile(path, full, whole, &error)) << error;
    int w = whole.width;
    int h = whole.height;
    ASSERT_TRUE(vxlib::imageio::reducePixels(whole.pixels, w, h, PixelFormat::rgba8, false, s.maxPixelSize));

    DecodeOptions reduced = full;
    reduced.maxPixelSize = s.maxPixelSize;
    Image small;
    ASSERT_TRUE(vxlib::imageio::decodeFile(path, reduced, small, &error)) << error;
    ASSERT_EQ(small.width, w);
    ASSERT_EQ(small.height, h);
    EXPECT_EQ(small.sourceWidth, static_cast<uint32_t>(whole.width));
    EXPECT_TRUE(small.reduced);
    whole.pixels.resize(small.pixels.size());
    double mean = 0;
    int largest = 0;
    difference(small, whole, mean, largest);
    // Box then Mitchell against Mitchell alone: close everywhere on a smooth picture; rows out of
    // order, a shifted column or a lost channel differ by far more.
    EXPECT_LT(mean, 1.5);
    EXPECT_LE(largest, 24);
  }
}

struct Huge {
  const char* name;
  const char* file;
  uint32_t width;
  uint32_t height;
  int kind; // 0 PNG, 1 TIFF in strips, 2 TIFF in tiles
};

// The peak of memory the decode added to what the process held before it, in MB.
TEST(BoundedDecode, AHugePictureForAThumbnailHoldsLittleMoreThanTheThumbnail) {
  const std::string dir = pm::test::makeTempDir("huge");
  constexpr uint32_t side = pm::test::kHugeSide;
  const Huge cases[] = {
      {"PNG", "huge.png", side, side, 0},
      {"TIFF in strips", "huge.tif", side, side, 1},
      {"TIFF in tiles", "tiles.tif", side, side, 2},
  };
  for (const Huge& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(c.kind == 0 ? pm::test::writeBlankPng(path, c.width, c.height)
                            : pm::test::writeBlankTiff(path, c.width, c.height, c.kind == 2));
    DecodeOptions options;
    options.maxPixelSize = 256;
    options.applyOrientation = true;
    options.premultiplyAlpha = true;
    Image image;
    std::string error;
    const uint64_t before = pm::test::residentBytes();
    pm::test::resetPeakResident();
    ASSERT_TRUE(vxlib::imageio::decodeFile(path, options, image, &error)) << error;
    const uint64_t peak = pm::test::peakResidentBytes();
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 256);
    EXPECT_EQ(image.sourceWidth, c.width);
    EXPECT_LT((peak - std::min(peak, before)) >> 20, pm::test::kReducedDecodeBoundMB)
        << "peak " << (peak >> 20) << " MB, " << (before >> 20) << " MB before";
    EXPECT_EQ(vxlib::imageio::decodeMemoryInUse(), 0u);
  }
}

TEST(BoundedDecode, ADecodePastTheBudgetOfAllDecodesFailsWhileOthersGoOn) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("budget");
  const std::string big = dir + "/big.png";
  const std::string small = dir + "/small.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "3000x3000", "xc:red", big}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "200x150", "xc:blue", small}), 0);
  struct Restore {
    ~Restore() { vxlib::imageio::setDecodeMemoryBudgetForTesting(0); }
  } restore;
  vxlib::imageio::setDecodeMemoryBudgetForTesting(uint64_t{64} << 20);

  // Another decode in progress on its own thread holds 48 MB until told to finish.
  std::promise<void> holding;
  std::promise<void> finish;
  std::thread other([&] {
    vxlib::imageio::DecodeMemoryAccount account;
    EXPECT_TRUE(account.chargeForTesting(uint64_t{48} << 20));
    holding.set_value();
    finish.get_future().wait();
  });
  holding.get_future().wait();
  EXPECT_EQ(vxlib::imageio::decodeMemoryInUse(), uint64_t{48} << 20);

  // The full-size picture needs 36 MB: refused, with the reason.
  Image image;
  std::string error;
  EXPECT_FALSE(vxlib::imageio::decodeFile(big, {}, image, &error));
  EXPECT_EQ(error,
            "not enough memory for 3000 x 3000 pixels: the decodes in progress hold 48 MB of the 64 MB "
            "they may use");
  // Its thumbnail, and a small picture, still decode beside the other one.
  DecodeOptions thumbnail;
  thumbnail.maxPixelSize = 256;
  EXPECT_TRUE(vxlib::imageio::decodeFile(big, thumbnail, image, &error)) << error;
  EXPECT_EQ(image.width, 256);
  EXPECT_TRUE(vxlib::imageio::decodeFile(small, {}, image, &error)) << error;
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(vxlib::imageio::decodeMemoryInUse(), uint64_t{48} << 20);

  // Once the other decode ends its bytes are free again.
  finish.set_value();
  other.join();
  EXPECT_EQ(vxlib::imageio::decodeMemoryInUse(), 0u);
  EXPECT_TRUE(vxlib::imageio::decodeFile(big, {}, image, &error)) << error;
  EXPECT_EQ(image.width, 3000);
}

// A chunk that claims far more bytes than the file holds, before the image data, is refused by
// its name before the PNG reader would allocate its whole declared length; one after the image
// data is never read, so the picture still decodes.
TEST(BoundedDecode, APngChunkRunningPastTheEndIsRefusedByName) {
  const std::string png =
      pm::test::readFile(pm::test::dataPath("").substr(0, pm::test::dataPath("").rfind("/data")) +
                         "/fuzz/corpus/decode/png8.png");
  const size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::string hugeLength("\x64\x72\x61\x25", 4); // about 1.7 GB
  for (const char* type : {"tEXt", "zTXt", "iTXt", "eXIf", "sPLT"}) {
    SCOPED_TRACE(type);
    const std::string cut = png.substr(0, idat - 4) + hugeLength + type + "date:modify";
    Image image;
    std::string error;
    EXPECT_FALSE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), {},
                                            image, &error));
    EXPECT_NE(error.find(std::string("chunk ") + type + " runs past the end of the file"), std::string::npos)
        << error;
  }
  const std::string trailing = png + hugeLength + "tEXt" + "date:modify";
  Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(trailing.data()), trailing.size(),
                                         {}, image, &error))
      << error;
  EXPECT_GT(image.width, 0);
}

} // namespace imageio_bounded_decode_test
