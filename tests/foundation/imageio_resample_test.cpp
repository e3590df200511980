// SPDX-License-Identifier: GPL-3.0-or-later
// The reduced JPEG decode, whose resample runs beside the decode, against the DCT-scaled decode
// resampled afterwards.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/resample.h"
#include "tests/foundation/imageio_decode_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using vxlib::imageio::PixelFormat;

// A JPEG reduced to a level is the DCT-scaled decode resampled to the level, byte for byte, for
// RGB and greyscale frames (the resample now runs beside the decode) and with the orientation
// turned afterwards.
TEST(ReducedJpegDecode, EqualsTheScaledDecodeResampled) {
  namespace t = pm::test::imageio;
  const std::string dir = pm::test::makeTempDir("jpeg-levels");
  struct Case {
    const char* name;
    std::vector<std::string> make; // ImageMagick's arguments after the size
    int maxPixelSize;
    int scaledLongSide;  // the DCT scale's long side, n/8 of the source's
    bool turned = false; // EXIF orientation 6 (exiftool writes it)
  };
  const Case cases[] = {
      {"rgb.jpg", {"-size", "1000x700", "plasma:", "-sampling-factor", "2x2", "-quality", "90"}, 300, 375},
      {"grey.jpg", {"-size", "900x1200", "gradient:black-white", "-colorspace", "Gray"}, 500, 600},
      {"turned.jpg",
       {
           "-size",
           "800x600",
           "plasma:",
       },
       650,
       700,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::vector<std::string> argv = {"convert", "-seed", "5"};
    argv.insert(argv.end(), c.make.begin(), c.make.end());
    argv.push_back(path);
    ASSERT_NO_FATAL_FAILURE(t::tool(argv));
    if (c.turned) {
      ASSERT_NO_FATAL_FAILURE(
          t::tool({"exiftool", "-q", "-n", "-Orientation=6", "-overwrite_original", path}));
    }
    vxlib::imageio::DecodeOptions level;
    level.maxPixelSize = c.maxPixelSize;
    level.applyOrientation = false;
    const vxlib::imageio::Image reduced = t::decodeOrFail(path, level);
    vxlib::imageio::DecodeOptions scaled = level;
    scaled.maxPixelSize = c.scaledLongSide;
    const vxlib::imageio::Image dct = t::decodeOrFail(path, scaled);
    ASSERT_EQ(std::max(dct.width, dct.height), c.scaledLongSide) << "no resample after the DCT scale";
    std::vector<uint8_t> expected;
    ASSERT_TRUE(vxlib::imageio::resampleMitchell(dct.pixels.data(), dct.rowBytes, dct.width, dct.height,
                                                 PixelFormat::rgba8, false, reduced.width, reduced.height,
                                                 expected));
    EXPECT_EQ(std::max(reduced.width, reduced.height), c.maxPixelSize);
    EXPECT_TRUE(reduced.pixels == expected);
    // With the orientation applied the level is the same pixels turned.
    vxlib::imageio::DecodeOptions turned = level;
    turned.applyOrientation = true;
    const vxlib::imageio::Image upright = t::decodeOrFail(path, turned);
    ASSERT_EQ(upright.pixels.size(), reduced.pixels.size());
    if (c.turned) { // a quarter turn clockwise
      ASSERT_EQ(upright.width, reduced.height);
      for (int y = 0; y < reduced.height; y += 37)
        for (int x = 0; x < reduced.width; x += 41)
          EXPECT_EQ(std::memcmp(&reduced.pixels[(size_t(y) * reduced.width + x) * 4],
                                &upright.pixels[(size_t(x) * upright.width + (reduced.height - 1 - y)) * 4],
                                4),
                    0);
    }
  }
}

} // namespace
