// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a corpus made by the standard tools (ImageMagick, cjpeg, cwebp, cjxl, tiffcp): each
// format's pixels against ImageMagick's (or djxl's) reading of the same file.
#include "tests/foundation/imageio_decode_support.h"

#include <cstring>

namespace {

using namespace pm::test::imageio;
using vxlib::imageio::DecodeOptions;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

enum class Compare {
  exact8,  // equal to ImageMagick's 8-bit reading
  exact16, // equal to ImageMagick's 16-bit reading, decoded as rgba16
  lossy,   // PSNR of 40 dB or more against ImageMagick's reading
  cmyk,    // within kCmykTolerance of ImageMagick's CMYK to sRGB conversion
  djxl,    // PSNR of 40 dB or more against djxl's output
  djxl16,  // equal to djxl's 16-bit output
};

// CMYK JPEGs: both readers get the same samples from libjpeg-turbo and apply the naive
// complement conversion; only their rounding differs.
constexpr int kCmykTolerance = 2;

struct FormatCase {
  const char* name;
  // Commands run in the case's folder, which holds src.png (8-bit) and src16.png (16-bit);
  // "$" stands for the folder. The last command's output file is "$/out".
  std::vector<std::vector<std::string>> make;
  const char* file; // the file decoded, in the folder
  Compare compare;
  int frame = 0;
  bool alpha = false;
};

std::vector<std::string> expand(std::vector<std::string> argv, const std::string& dir) {
  for (auto& a : argv) {
    for (size_t at = a.find('$'); at != std::string::npos; at = a.find('$', at + dir.size()))
      a.replace(at, 1, dir);
  }
  return argv;
}

const std::vector<FormatCase>& formatCases() {
  static const std::vector<FormatCase> cases = {
      {"png8", {}, "src.png", Compare::exact8},
      {"png16", {}, "src16.png", Compare::exact16},
      {"png_grey",
       {{"convert", "$/src.png", "-colorspace", "Gray", "-define", "png:color-type=0", "$/grey.png"}},
       "grey.png",
       Compare::exact8},
      {"png_alpha",
       {{"convert", "$/src.png", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "$/a.png"}},
       "a.png",
       Compare::exact8,
       0,
       true},
      {"png_palette", {{"convert", "$/src.png", "-colors", "32", "png8:$/p.png"}}, "p.png", Compare::exact8},
      {"tiff8", {{"convert", "$/src.png", "-compress", "lzw", "$/t.tif"}}, "t.tif", Compare::exact8},
      {"tiff16", {{"convert", "$/src16.png", "-compress", "zip", "$/t16.tif"}}, "t16.tif", Compare::exact16},
      {"tiff_pages",
       {{"convert", "$/src.png", "$/p1.tif"},
        {"convert", "$/src.png", "-negate", "$/p2.tif"},
        {"convert", "$/src.png", "-flop", "$/p3.tif"},
        {"tiffcp", "$/p1.tif", "$/p2.tif", "$/p3.tif", "$/pages.tif"}},
       "pages.tif",
       Compare::exact8,
       1},
      {"gif", {{"convert", "$/src.png", "-colors", "64", "$/g.gif"}}, "g.gif", Compare::exact8},
      {"bmp24", {{"convert", "$/src.png", "bmp3:$/b.bmp"}}, "b.bmp", Compare::exact8},
      {"bmp_palette",
       {{"convert", "$/src.png", "-colors", "16", "-type", "Palette", "bmp3:$/b.bmp"}},
       "b.bmp",
       Compare::exact8},
      {"bmp_alpha",
       {{"convert", "$/src.png", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "$/b.bmp"}},
       "b.bmp",
       Compare::exact8,
       0,
       true},
      {"ico", {{"convert", "$/src.png", "-resize", "32x32!", "$/i.ico"}}, "i.ico", Compare::exact8, 0, true},
      {"webp_lossless",
       {{"cwebp", "-quiet", "-lossless", "$/src.png", "-o", "$/l.webp"}},
       "l.webp",
       Compare::exact8},
      {"webp_lossy",
       {{"cwebp", "-quiet", "-q", "90", "$/src.png", "-o", "$/q.webp"}},
       "q.webp",
       Compare::lossy},
      {"jpeg",
       {{"convert", "$/src.png", "ppm:$/src.ppm"},
        {"cjpeg", "-quality", "90", "-outfile", "$/j.jpg", "$/src.ppm"}},
       "j.jpg",
       Compare::lossy},
      {"jpeg_grey",
       {{"convert", "$/src.png", "-colorspace", "Gray", "pgm:$/src.pgm"},
        {"cjpeg", "-quality", "90", "-outfile", "$/g.jpg", "$/src.pgm"}},
       "g.jpg",
       Compare::lossy},
      {"jpeg_cmyk",
       {{"convert", "$/src.png", "-colorspace", "CMYK", "-quality", "95", "$/c.jpg"}},
       "c.jpg",
       Compare::cmyk},
      {"jxl_lossy", {{"cjxl", "$/src.png", "$/q.jxl", "-d", "1", "--quiet"}}, "q.jxl", Compare::djxl},
      {"jxl_lossless16",
       {{"cjxl", "$/src16.png", "$/l.jxl", "-d", "0", "--quiet"}},
       "l.jxl",
       Compare::djxl16},
  };
  return cases;
}

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormat, MatchesTheStandardReader) {
  const FormatCase& c = GetParam();
  const std::string dir = pm::test::makeTempDir(c.name);
  ASSERT_NO_FATAL_FAILURE(
      tool({"convert", "-seed", "7", "-size", "64x48", "plasma:fractal", "-depth", "8", dir + "/src.png"}));
  ASSERT_NO_FATAL_FAILURE(tool(
      {"convert", "-seed", "9", "-size", "64x48", "plasma:fractal", "-depth", "16", dir + "/src16.png"}));
  for (const auto& command : c.make) ASSERT_NO_FATAL_FAILURE(tool(expand(command, dir)));
  const std::string file = dir + "/" + c.file;

  DecodeOptions options;
  options.frameIndex = c.frame;
  const bool sixteen = c.compare == Compare::exact16 || c.compare == Compare::djxl16;
  options.pixelFormat = sixteen ? PixelFormat::rgba16 : PixelFormat::rgba8;
  const Image image = decodeOrFail(file, options);
  ASSERT_GT(image.width, 0);
  EXPECT_EQ(image.format, options.pixelFormat);
  EXPECT_EQ(image.rowBytes, uint64_t(image.width) * (sixteen ? 8 : 4));
  EXPECT_EQ(image.hasAlpha, c.alpha);
  EXPECT_FALSE(image.reduced);
  EXPECT_EQ(image.sourceWidth, uint32_t(image.width));
  if (sixteen) EXPECT_EQ(image.bitsPerComponent, 16u);

  std::string reference = file;
  if (c.compare == Compare::djxl || c.compare == Compare::djxl16) {
    reference = dir + "/djxl.png";
    ASSERT_NO_FATAL_FAILURE(tool({"djxl", file, reference, "--quiet"}));
  } else if (c.frame > 0) {
    reference = file + "[" + std::to_string(c.frame) + "]";
  }
  const std::vector<uint8_t> expected = magickRgba(reference, sixteen ? 16 : 8);
  ASSERT_EQ(expected.size(), image.pixels.size()) << image.width << "x" << image.height;
  switch (c.compare) {
  case Compare::exact8:
  case Compare::exact16:
  case Compare::djxl16:
    EXPECT_TRUE(expected == image.pixels) << "max difference " << maxDifference8(expected, image.pixels);
    break;
  case Compare::lossy:
  case Compare::djxl:
    EXPECT_GE(psnr8(expected, image.pixels), 40.0);
    break;
  case Compare::cmyk:
    EXPECT_LE(maxDifference8(expected, image.pixels), kCmykTolerance);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DecodeFormat, ::testing::ValuesIn(formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Little-endian TIFF with 32-bit float RGB samples, written byte by byte so that the expected
// samples are exactly the ones stored (ImageMagick's Q16 build would quantise them).
std::string floatTiff(int width, int height, const std::vector<float>& rgb) {
  std::string out;
  auto u16 = [&](uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t dataBytes = uint32_t(rgb.size() * 4);
  const uint16_t entries = 11;
  const uint32_t ifdAt = 8;
  const uint32_t bitsAt = ifdAt + 2 + entries * 12 + 4;
  const uint32_t formatAt = bitsAt + 6;
  const uint32_t dataAt = formatAt + 6;
  out += "II";
  u16(42);
  u32(ifdAt);
  u16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    u16(tag), u16(type), u32(count);
    if (type == 3 && count == 1) {
      u16(value), u16(0);
    } else {
      u32(value);
    }
  };
  entry(256, 4, 1, width);     // ImageWidth
  entry(257, 4, 1, height);    // ImageLength
  entry(258, 3, 3, bitsAt);    // BitsPerSample 32,32,32
  entry(259, 3, 1, 1);         // no compression
  entry(262, 3, 1, 2);         // RGB
  entry(273, 4, 1, dataAt);    // StripOffsets
  entry(277, 3, 1, 3);         // SamplesPerPixel
  entry(278, 4, 1, height);    // RowsPerStrip
  entry(279, 4, 1, dataBytes); // StripByteCounts
  entry(284, 3, 1, 1);         // contiguous
  entry(339, 3, 3, formatAt);  // SampleFormat IEEE float
  u32(0);
  for (int i = 0; i < 3; ++i) u16(32);
  for (int i = 0; i < 3; ++i) u16(3);
  for (float f : rgb) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(bits);
  }
  return out;
}

TEST(DecodeFloatTiff, KeepsTheStoredSamples) {
  const int w = 7, h = 5;
  std::vector<float> rgb;
  for (int i = 0; i < w * h; ++i) {
    rgb.push_back(i * 0.03125f);        // 0 … 1.06, beyond 1 on purpose
    rgb.push_back(-0.25f + i * 0.001f); // negative values survive
    rgb.push_back(1.0f / (i + 1));
  }
  const std::string path = pm::test::makeTempDir("float") + "/f.tif";
  ASSERT_TRUE(pm::test::writeFile(path, floatTiff(w, h, rgb)));
  DecodeOptions options;
  options.pixelFormat = PixelFormat::rgba32f;
  const Image image = decodeOrFail(path, options);
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  EXPECT_EQ(image.bitsPerComponent, 32u);
  ASSERT_EQ(image.pixels.size(), size_t(w * h * 16));
  for (int i = 0; i < w * h; ++i) {
    float px[4];
    std::memcpy(px, image.pixels.data() + i * 16, 16);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[c], rgb[i * 3 + c]) << "pixel " << i << " channel " << c;
    EXPECT_EQ(px[3], 1.0f);
  }
}

TEST(DecodeTiff, AnAlphaDeclaredWithoutItsSampleIsIgnored) {
  // ImageMagick writes the pictures and tiffset then declares an alpha extra sample that the
  // pixels do not hold: the alpha read ran past each row.
  struct Case {
    const char* name;
    std::vector<std::string> convert;
    const char* extra;
  };
  const Case cases[] = {
      {"grey16.tif", {"-size", "4x3", "gradient:", "-colorspace", "Gray", "-depth", "16"}, "1"},
      {"rgb8.tif", {"-size", "4x3", "gradient:red-blue", "-depth", "8", "-type", "TrueColor"}, "2"},
  };
  const std::string dir = pm::test::makeTempDir("tiff_alpha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), c.convert.begin(), c.convert.end());
    argv.push_back(path);
    ASSERT_EQ(pm::test::run(argv), 0);
    ASSERT_EQ(pm::test::run({"tiffset", "-s", "338", "1", c.extra, path}), 0);
    const Image image = decodeOrFail(path, DecodeOptions());
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 3);
    EXPECT_FALSE(image.hasAlpha);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image.pixels[size_t(i) * 4 + 3], 0xFF) << "pixel " << i;
  }
}

} // namespace
