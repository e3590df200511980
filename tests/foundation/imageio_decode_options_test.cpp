// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding options and failures: orientation, reduced decodes, embedded thumbnails, layouts and
// premultiplication, the error texts, and the pixel-memory ceiling on hostile headers.
#include "foundation/imageio/file_completeness.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tests/foundation/imageio_decode_support.h"
#include "tests/foundation/imageio_tiff_builder.h"

#include <sys/resource.h>

#include <cstring>

namespace {

using namespace pm::test::imageio;
using vxlib::imageio::DecodeOptions;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;
using vxlib::imageio::ThumbnailMode;

std::string makeSmallPng(const std::string& dir, bool alpha = false) {
  const std::string path = dir + (alpha ? "/alpha.png" : "/small.png");
  std::vector<std::string> argv = {"convert", "-seed",          "3",      "-size",
                                   "64x48",   "plasma:fractal", "-depth", "8"};
  if (alpha) argv.insert(argv.end(), {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"});
  argv.push_back(path);
  tool(argv);
  return path;
}

TEST(DecodeOrientation, TurnsByTheExifOrientationOnlyWhenAsked) {
  const std::string dir = pm::test::makeTempDir("orient");
  const std::string path = dir + "/o6.jpg";
  // Marks in two corners make any wrong turn or flip visible.
  ASSERT_NO_FATAL_FAILURE(
      tool({"convert", "-size", "4000x3000", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 999,799",
            "-fill", "blue", "-draw", "rectangle 3200,2500 3999,2999", "-quality", "85", path}));
  ASSERT_NO_FATAL_FAILURE(tool({"exiftool", "-q", "-n", "-Orientation=6", "-overwrite_original", path}));

  const Image stored = decodeOrFail(path);
  ASSERT_EQ(stored.width, 4000);
  ASSERT_EQ(stored.height, 3000);
  EXPECT_EQ(stored.orientation, 6);

  DecodeOptions upright;
  upright.applyOrientation = true;
  const Image turned = decodeOrFail(path, upright);
  ASSERT_EQ(turned.width, 3000);
  ASSERT_EQ(turned.height, 4000);
  EXPECT_EQ(turned.orientation, 1);
  EXPECT_EQ(turned.sourceWidth, 4000u);
  // Orientation 6 shows the stored picture turned 90° clockwise: the shown pixel (x, y) is the
  // stored pixel (y, H − 1 − x).
  size_t mismatches = 0;
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      const uint8_t* a = turned.pixels.data() + (size_t(y) * turned.width + x) * 4;
      const uint8_t* b = stored.pixels.data() + (size_t(stored.height - 1 - x) * stored.width + y) * 4;
      mismatches += std::memcmp(a, b, 4) != 0;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The red corner (stored top left) is shown at the top right.
  const uint8_t* topRight = turned.pixels.data() + (size_t(10) * turned.width + 2990) * 4;
  EXPECT_GT(topRight[0], 200);
  EXPECT_LT(topRight[1], 60);
}

TEST(DecodeReduced, FitsTheLongerSideExactly) {
  const std::string dir = pm::test::makeTempDir("reduce");
  const std::string path = dir + "/big.jpg";
  ASSERT_NO_FATAL_FAILURE(tool({"convert", "-size", "6000x4000", "gradient:navy-orange", "-fill", "white",
                                "-draw", "circle 3000,2000 3000,3000", "-quality", "90", path}));
  DecodeOptions options;
  options.maxPixelSize = 1000;
  const Image image = decodeOrFail(path, options);
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, 667);
  EXPECT_TRUE(image.reduced);
  EXPECT_EQ(image.sourceWidth, 6000u);
  EXPECT_EQ(image.sourceHeight, 4000u);
  // Close to ImageMagick's own Mitchell reduction of the full frame.
  const std::string ref = dir + "/ref.png";
  ASSERT_NO_FATAL_FAILURE(tool({"convert", path, "-filter", "Mitchell", "-resize", "1000x667!", ref}));
  EXPECT_GE(psnr8(magickRgba(ref, 8), image.pixels), 30.0);
}

TEST(DecodeReduced, LimitsThatDoNotReduceKeepTheFrame) {
  const std::string dir = pm::test::makeTempDir("keep");
  const std::string path = makeSmallPng(dir);
  for (int limit : {0, -5, 64, 1000}) {
    DecodeOptions options;
    options.maxPixelSize = limit;
    const Image image = decodeOrFail(path, options);
    EXPECT_EQ(image.width, 64) << limit;
    EXPECT_EQ(image.height, 48) << limit;
    EXPECT_FALSE(image.reduced) << limit;
  }
  DecodeOptions options;
  options.maxPixelSize = 16;
  const Image image = decodeOrFail(path, options);
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 12);
  EXPECT_TRUE(image.reduced);
}

TEST(DecodeThumbnail, UsesTheEmbeddedThumbnailWhenAsked) {
  const std::string dir = pm::test::makeTempDir("thumb");
  const std::string main = dir + "/main.jpg";
  const std::string thumb = dir + "/thumb.jpg";
  ASSERT_NO_FATAL_FAILURE(tool({"convert", "-size", "640x480", "xc:red", main}));
  ASSERT_NO_FATAL_FAILURE(tool({"convert", "-size", "160x120", "xc:lime", thumb}));
  ASSERT_NO_FATAL_FAILURE(tool({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, main}));
  const std::string png = makeSmallPng(dir);

  struct Case {
    std::string file;
    ThumbnailMode mode;
    int width;
    bool fromThumbnail;
    const char* error; // nullptr: succeeds
  };
  const Case cases[] = {
      {main, ThumbnailMode::none, 640, false, nullptr},
      {main, ThumbnailMode::preferEmbedded, 160, true, nullptr},
      {main, ThumbnailMode::embeddedOnly, 160, true, nullptr},
      {png, ThumbnailMode::preferEmbedded, 64, false, nullptr},
      {png, ThumbnailMode::embeddedOnly, 0, false, "the file has no embedded thumbnail"},
      {thumb, ThumbnailMode::embeddedOnly, 0, false, "the file has no embedded thumbnail"},
  };
  for (const Case& c : cases) {
    DecodeOptions options;
    options.thumbnail = c.mode;
    Image image;
    std::string error;
    const bool ok = vxlib::imageio::decodeFile(c.file, options, image, &error);
    SCOPED_TRACE(c.file + " mode " + std::to_string(int(c.mode)));
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.fromEmbeddedPreview, c.fromThumbnail);
    EXPECT_EQ(image.reduced, c.fromThumbnail);
    if (c.fromThumbnail) {
      EXPECT_EQ(image.sourceWidth, 640u); // the frame's size, not the thumbnail's
      EXPECT_LT(image.pixels[0], 40);     // lime, not red
      EXPECT_GT(image.pixels[1], 200);
    }
  }
}

TEST(DecodeLayout, ConvertsAndPremultipliesAsAsked) {
  const std::string dir = pm::test::makeTempDir("layout");
  const std::string alpha = makeSmallPng(dir, true);
  const std::string opaque = makeSmallPng(dir);
  const Image straight = decodeOrFail(alpha);
  ASSERT_TRUE(straight.hasAlpha);
  EXPECT_FALSE(straight.premultiplied);

  DecodeOptions pre;
  pre.premultiplyAlpha = true;
  const Image premultiplied = decodeOrFail(alpha, pre);
  EXPECT_TRUE(premultiplied.premultiplied);
  for (size_t i = 0; i < straight.pixels.size(); i += 4) {
    const float a = straight.pixels[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) {
      const int expected = int(std::lround(straight.pixels[i + c] / 255.0f * a * 255.0f));
      ASSERT_NEAR(premultiplied.pixels[i + c], expected, 1) << i;
    }
  }
  EXPECT_FALSE(decodeOrFail(opaque, pre).premultiplied); // no alpha, nothing to premultiply

  for (PixelFormat f : {PixelFormat::rgba16, PixelFormat::rgba16f, PixelFormat::rgba32f}) {
    DecodeOptions options;
    options.pixelFormat = f;
    const Image wide = decodeOrFail(opaque, options);
    const Image narrow = decodeOrFail(opaque);
    ASSERT_EQ(wide.format, f);
    ASSERT_EQ(wide.rowBytes, uint64_t(wide.width) * vxlib::imageio::bytesPerPixel(f));
    const uint32_t bpp = vxlib::imageio::bytesPerPixel(f);
    for (size_t p = 0; p < narrow.pixels.size() / 4; p += 37) {
      for (int c = 0; c < 4; ++c) {
        const float v = vxlib::imageio::pixel::readChannel(wide.pixels.data() + p * bpp, f, c);
        // Half floats keep 11 significant bits: about 0.13 of an 8-bit step near 1.
        EXPECT_NEAR(v * 255.0f, narrow.pixels[p * 4 + c], f == PixelFormat::rgba16f ? 0.13f : 0.01f);
      }
    }
  }
}

TEST(DecodeLayout, UnknownLayoutBehavesAsRgba8) {
  const std::string path = makeSmallPng(pm::test::makeTempDir("unknown"));
  DecodeOptions options;
  options.pixelFormat = static_cast<PixelFormat>(9);
  const Image image = decodeOrFail(path, options);
  EXPECT_EQ(image.format, PixelFormat::rgba8);
  EXPECT_EQ(image.pixels, decodeOrFail(path).pixels);
}

// Bytes of a HEIF-family file head: an "ftyp" box with the given major brand.
std::vector<uint8_t> ftypHead(const char* brand) {
  std::vector<uint8_t> b = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
  b.insert(b.end(), brand, brand + 4);
  b.insert(b.end(), {0, 0, 0, 0, 'm', 'i', 'f', '1', 'm', 'i', 'a', 'f'});
  b.resize(64, 0);
  return b;
}

// A PNG cut short inside its image data shows the rows libpng read and mid grey below them, as
// a JPEG cut short does; an interlaced one, whose passes spread every row over the file, fails.
TEST(DecodeCutShort, APngCutInsideItsImageDataKeepsTheRowsRead) {
  const std::string dir = pm::test::makeTempDir("cutPng");
  struct Case {
    const char* name;
    bool interlaced;
    int depth;
  };
  const Case cases[] = {{"8-bit", false, 8}, {"16-bit", false, 16}, {"interlaced", true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = dir + "/" + c.name + ".png";
    std::vector<std::string> argv = {"convert", "-seed",          "4",      "-size",
                                     "320x240", "plasma:fractal", "-depth", std::to_string(c.depth)};
    if (c.interlaced) argv.insert(argv.end(), {"-interlace", "PNG"});
    argv.push_back(whole);
    ASSERT_NO_FATAL_FAILURE(tool(argv));
    const std::string bytes = pm::test::readFile(whole);
    const std::string cut = dir + "/" + c.name + "-cut.png";
    ASSERT_TRUE(pm::test::writeFile(cut, bytes.substr(0, bytes.size() * 6 / 10)));
    Image full, partial;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::decodeFile(whole, {}, full, &error)) << error;
    const bool decoded = vxlib::imageio::decodeFile(cut, {}, partial, &error);
    if (c.interlaced) {
      EXPECT_FALSE(decoded);
      continue;
    }
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(partial.width, full.width);
    ASSERT_EQ(partial.height, full.height);
    ASSERT_EQ(partial.format, full.format);
    // The top quarter as the whole file has it; the last row mid grey.
    const size_t quarter = size_t(full.height / 4) * full.rowBytes;
    EXPECT_TRUE(std::equal(full.pixels.begin(), full.pixels.begin() + std::ptrdiff_t(quarter),
                           partial.pixels.begin()));
    const uint8_t* last = partial.pixels.data() + size_t(partial.height - 1) * partial.rowBytes;
    const int sampleBytes = partial.format == vxlib::imageio::PixelFormat::rgba16 ? 2 : 1;
    for (int b = 0; b < 3 * sampleBytes; ++b) EXPECT_EQ(last[b], 0x80) << b;
  }
}

// An uncompressed TIFF laid out as scanners and cameras write it: the directory right after the
// header, then the strips of `rowsPerStrip` rows holding `pixels` (samples interleaved, in the
// file's byte order), so a file cut inside its strips still has its directory.
std::string tiffWithDirectoryFirst(int width, int height, int samples, int bits, uint16_t photometric,
                                   int rowsPerStrip, const std::string& pixels) {
  const size_t rowBytes = size_t(width) * samples * bits / 8;
  const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  const auto layout = [&](uint32_t dataAt) {
    pm::test::TiffBuilder b;
    std::vector<uint32_t> offsets, counts;
    for (int i = 0; i < strips; ++i) {
      const int rows = std::min(rowsPerStrip, height - i * rowsPerStrip);
      offsets.push_back(dataAt + uint32_t(size_t(i) * rowsPerStrip * rowBytes));
      counts.push_back(uint32_t(size_t(rows) * rowBytes));
    }
    b.longs(0, 256, {uint32_t(width)});
    b.longs(0, 257, {uint32_t(height)});
    b.shorts(0, 258, std::vector<uint16_t>(size_t(samples), uint16_t(bits)));
    b.shorts(0, 259, {1});
    b.shorts(0, 262, {photometric});
    b.longs(0, 273, offsets);
    b.shorts(0, 277, {uint16_t(samples)});
    b.longs(0, 278, {uint32_t(rowsPerStrip)});
    b.longs(0, 279, counts);
    b.shorts(0, 284, {1});
    return b.build();
  };
  const std::string head = layout(uint32_t(layout(0).size()));
  return head + pixels;
}

// A TIFF cut short inside its strips shows the whole strips read and mid grey below them, as a
// PNG or JPEG cut short does, through our own reader (8 and 16 bits) and libtiff's RGBA reader
// (CMYK); the viewer's damaged mark holds for it, not for the whole file.
TEST(DecodeCutShort, ATiffCutInsideItsStripsKeepsTheRowsRead) {
  const std::string dir = pm::test::makeTempDir("cutTiff");
  struct Case {
    const char* name;
    const char* rawFormat; // ImageMagick's raw output of the same plasma
    int samples, bits;
    uint16_t photometric;
  };
  const Case cases[] = {{"rgb8", "rgb", 3, 8, 2}, {"rgb16", "rgb", 3, 16, 2}, {"cmyk8", "cmyk", 4, 8, 5}};
  constexpr int kWidth = 64, kHeight = 48, kRowsPerStrip = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string raw = dir + "/" + c.name + ".raw";
    ASSERT_NO_FATAL_FAILURE(tool({"convert", "-seed", "4", "-size", "64x48", "plasma:fractal", "-colorspace",
                                  c.samples == 4 ? "CMYK" : "sRGB", "-depth", std::to_string(c.bits),
                                  "-endian", "LSB", std::string(c.rawFormat) + ":" + raw}));
    const std::string pixels = pm::test::readFile(raw);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * c.samples * c.bits / 8);
    const std::string bytes =
        tiffWithDirectoryFirst(kWidth, kHeight, c.samples, c.bits, c.photometric, kRowsPerStrip, pixels);
    const std::string whole = dir + "/" + c.name + ".tif";
    const std::string cut = dir + "/" + c.name + "-cut.tif";
    ASSERT_TRUE(pm::test::writeFile(whole, bytes));
    // Cut inside strip 6 of 12: strips 0 to 5 (24 rows) are whole.
    const size_t rowBytes = size_t(kWidth) * c.samples * c.bits / 8;
    const size_t dataAt = bytes.size() - pixels.size();
    ASSERT_TRUE(pm::test::writeFile(cut, bytes.substr(0, dataAt + 26 * rowBytes)));
    // The fixture is a TIFF ImageMagick reads, to the same samples.
    if (c.samples == 3) {
      std::string back;
      ASSERT_EQ(pm::test::run({"convert", whole, "-depth", std::to_string(c.bits), "-endian", "LSB",
                               std::string("rgb:") + dir + "/back.raw"}),
                0);
      EXPECT_EQ(pm::test::readFile(dir + "/back.raw"), pixels);
    }
    EXPECT_FALSE(vxlib::imageio::isCutShort(whole));
    EXPECT_TRUE(vxlib::imageio::isCutShort(cut));

    Image full, partial;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::decodeFile(whole, {}, full, &error)) << error;
    ASSERT_TRUE(vxlib::imageio::decodeFile(cut, {}, partial, &error)) << error;
    ASSERT_EQ(partial.width, full.width);
    ASSERT_EQ(partial.height, full.height);
    ASSERT_EQ(partial.format, full.format);
    const size_t wholeStrips = size_t(24) * full.rowBytes;
    EXPECT_TRUE(std::equal(full.pixels.begin(), full.pixels.begin() + std::ptrdiff_t(wholeStrips),
                           partial.pixels.begin()));
    EXPECT_FALSE(std::equal(full.pixels.begin(), full.pixels.end(), partial.pixels.begin()));
    const int sampleBytes = partial.format == PixelFormat::rgba16 ? 2 : 1;
    for (int y : {24, kHeight - 1}) {
      const uint8_t* row = partial.pixels.data() + size_t(y) * partial.rowBytes;
      for (int b = 0; b < 3 * sampleBytes; ++b) EXPECT_EQ(row[b], 0x80) << "row " << y << " byte " << b;
    }
  }
  // Cut before its first strip ends: no row to show.
  const std::string early = dir + "/early.tif";
  const std::string bytes = pm::test::readFile(dir + "/rgb8.tif");
  ASSERT_TRUE(pm::test::writeFile(early, bytes.substr(0, bytes.size() - size_t(kWidth) * kHeight * 3 + 10)));
  Image none;
  EXPECT_FALSE(vxlib::imageio::decodeFile(early, {}, none, nullptr));
}

TEST(DecodeErrors, ReportTheirCause) {
  const std::string dir = pm::test::makeTempDir("errors");
  const std::string png = makeSmallPng(dir);
  const std::string pages = dir + "/pages.tif";
  ASSERT_NO_FATAL_FAILURE(tool({"convert", png, dir + "/1.tif"}));
  ASSERT_NO_FATAL_FAILURE(tool({"tiffcp", dir + "/1.tif", dir + "/1.tif", dir + "/1.tif", pages}));
  // Cut before its image data: no row to show (one cut inside it shows the rows read, below).
  std::string truncated = pm::test::readFile(png);
  ASSERT_NE(truncated.find("IDAT"), std::string::npos);
  truncated.resize(truncated.find("IDAT") - 4);
  const std::string cut = dir + "/cut.png";
  ASSERT_TRUE(pm::test::writeFile(cut, truncated));
  // A small DNG of the EXIF reader's seed corpus: a sensor mosaic and no preview.
  std::string rawWithoutPreview = pm::test::dataPath("");
  rawWithoutPreview =
      rawWithoutPreview.substr(0, rawWithoutPreview.rfind("/data")) + "/fuzz/corpus/dng_tiff/mosaic.dng";
  const std::string noise = dir + "/noise.bin";
  ASSERT_TRUE(pm::test::writeFile(noise, std::string(300, '\x5A')));
  // The fuzz corpus's 64 bytes whose directory sends LibRaw 0.20's TIFF parser into unmapped
  // memory: they crash the RAW helper, never this process.
  const std::string crashing = dir + "/crash.dng";
  ASSERT_TRUE(pm::test::writeFile(
      crashing, pm::test::readFile(rawWithoutPreview.substr(0, rawWithoutPreview.rfind("/dng_tiff/")) +
                                   "/fennic_raw/libraw_fault_parse_tiff_ifd.dng")));

  struct Case {
    const char* name;
    std::string file;
    int frame;
    std::string error; // a prefix of the text when it ends with "…"
  };
  const Case cases[] = {
      {"missing", dir + "/none.png", 0, "the file cannot be opened"},
      {"frame 1 of one", png, 1, "the file has no image 1"},
      {"negative frame", png, -1, "the file has no image -1"},
      {"page 3 of three", pages, 3, "the file has no image 3"},
      {"truncated", cut, 0, "PNG decode failed…"},
      {"not an image", noise, 0, "the file is not an image Plovermark can read"},
      {"raw without preview", rawWithoutPreview, 0, "the camera raw file has no embedded preview"},
      {"raw that crashes the reader", crashing, 0, "the file is damaged or cannot be read"},
  };
  for (const Case& c : cases) {
    DecodeOptions options;
    options.frameIndex = c.frame;
    Image image;
    image.width = 123; // a failed call leaves the record untouched or reset
    std::string error;
    EXPECT_FALSE(vxlib::imageio::decodeFile(c.file, options, image, &error)) << c.name;
    if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "…") == 0) {
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_TRUE(image.width == 123 || image.width == 0) << c.name;
  }
  DecodeOptions frame1;
  frame1.frameIndex = 1;
  EXPECT_EQ(decodeOrFail(pages, frame1).width, 64);

  const struct {
    std::vector<uint8_t> bytes;
    const char* error;
  } data[] = {
      {{}, "empty image"},
      // A bare ftyp head reaches libheif, which cannot read it (or the binding's reason when
      // libheif is missing).
      {ftypHead("heic"), pm::heif::isAvailable() ? "libheif read failed" : nullptr},
      {ftypHead("mif1"), pm::heif::isAvailable() ? "libheif read failed" : nullptr},
      {ftypHead("avif"), pm::heif::isAvailable() ? "libheif read failed" : nullptr},
      {{'I', 'I', 0xBC, 0x01, 0, 0, 0, 0}, "no decoder for this format is installed"},
  };
  for (const auto& d : data) {
    Image image;
    std::string error;
    EXPECT_FALSE(vxlib::imageio::decodeData(d.bytes.empty() ? nullptr : d.bytes.data(), d.bytes.size(), {},
                                            image, &error));
    if (d.error)
      EXPECT_EQ(error.rfind(d.error, 0), 0u) << error;
    else
      EXPECT_EQ(error, pm::heif::api().diagnosis);
  }
}

// A minimal ICC v2 grey display profile whose tone curve is linear (an empty 'curv'), written
// byte by byte: grey samples it describes are linear light, so as sRGB they come out brighter.
std::string linearGreyProfile() {
  std::string p(128, '\0');
  auto be32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
  };
  auto tag = [&](const char* sig) { p.append(sig, 4); };
  be32(p, 8, 0x02100000u);
  std::memcpy(&p[12], "mntrGRAYXYZ ", 12);
  std::memcpy(&p[36], "acsp", 4);
  be32(p, 68, 0x0000F6D6u); // D50 illuminant
  be32(p, 72, 0x00010000u);
  be32(p, 76, 0x0000D32Du);
  p += std::string(4, '\0');
  be32(p, 128, 2);
  const uint32_t wtptAt = 128 + 4 + 2 * 12;
  const uint32_t trcAt = wtptAt + 20;
  tag("wtpt");
  p += std::string(8, '\0');
  be32(p, 136, wtptAt);
  be32(p, 140, 20);
  tag("kTRC");
  p += std::string(8, '\0');
  be32(p, 148, trcAt);
  be32(p, 152, 12);
  p += "XYZ " + std::string(4, '\0') + std::string(12, '\0');
  be32(p, wtptAt + 8, 0x0000F6D6u);
  be32(p, wtptAt + 12, 0x00010000u);
  be32(p, wtptAt + 16, 0x0000D32Du);
  p += "curv" + std::string(8, '\0'); // zero entries: the identity curve
  be32(p, 0, uint32_t(p.size()));
  return p;
}

TEST(DecodeColour, GreyProfileIsConvertedToSrgb) {
  const std::string dir = pm::test::makeTempDir("grey");
  ASSERT_TRUE(pm::test::writeFile(dir + "/linear.icc", linearGreyProfile()));
  std::string pgm = "P5\n16 8\n255\n";
  for (int i = 0; i < 16 * 8; ++i) pgm.push_back(char(128));
  ASSERT_TRUE(pm::test::writeFile(dir + "/g.pgm", pgm));
  ASSERT_NO_FATAL_FAILURE(tool({"cjpeg", "-grayscale", "-quality", "100", "-icc", dir + "/linear.icc",
                                "-outfile", dir + "/p.jpg", dir + "/g.pgm"}));
  ASSERT_NO_FATAL_FAILURE(
      tool({"cjpeg", "-grayscale", "-quality", "100", "-outfile", dir + "/plain.jpg", dir + "/g.pgm"}));
  const Image plain = decodeOrFail(dir + "/plain.jpg");
  EXPECT_NEAR(plain.pixels[0], 128, 1);
  const Image converted = decodeOrFail(dir + "/p.jpg");
  EXPECT_TRUE(converted.iccProfile.empty()); // the pixels are sRGB now
  EXPECT_EQ(converted.colorSpace, vxlib::imageio::ColorSpaceKind::sRGB);
  // Linear 0.502 encoded with the sRGB curve: 0.7354, 188 of 255.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(converted.pixels[c], 188, 2);
  EXPECT_EQ(converted.pixels[3], 255);
}

long maxResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes a big-endian 16-bit value.
void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v & 0xFF);
}

uint32_t crc32(const std::string& s, size_t from, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < from + length; ++i) {
    crc ^= uint8_t(s[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(DecodeMemory, HostileSizesFailBeforeAllocating) {
  const std::string dir = pm::test::makeTempDir("hostile");
  const std::string png = makeSmallPng(dir);
  ASSERT_NO_FATAL_FAILURE(tool({"convert", png, "ppm:" + dir + "/s.ppm"}));
  ASSERT_NO_FATAL_FAILURE(tool({"cjpeg", "-outfile", dir + "/s.jpg", dir + "/s.ppm"}));
  // JPEG: the baseline frame header's height and width say 60000.
  std::string jpeg = pm::test::readFile(dir + "/s.jpg");
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  put16(jpeg, sof + 5, 60000);
  put16(jpeg, sof + 7, 60000);
  // PNG: IHDR's width and height, with its checksum mended so only the size is refused.
  std::string pngBytes = pm::test::readFile(png);
  for (size_t at : {16u, 20u}) {
    pngBytes[at] = 0, pngBytes[at + 1] = 0;
    put16(pngBytes, at + 2, 60000);
  }
  const uint32_t crc = crc32(pngBytes, 12, 17);
  for (int i = 0; i < 4; ++i) pngBytes[29 + i] = char(crc >> (24 - 8 * i));
  // BMP: an info header of 60000 × 60000 at 24 bits and no pixels.
  std::string bmp = "BM" + std::string(12, '\0') + std::string(40, '\0');
  bmp[10] = 54;
  bmp[14] = 40;
  for (size_t at : {18u, 22u}) bmp[at] = char(60000 & 0xFF), bmp[at + 1] = char(60000 >> 8);
  bmp[26] = 1;
  bmp[28] = 24;

  // A ceiling of 1 GiB whatever this machine's memory: 60000 × 60000 RGBA needs 14.4 GB.
  vxlib::imageio::setPixelBufferLimitForTesting(uint64_t{1} << 30);
  const long before = maxResidentKiB();
  for (const std::string* bytes : {&jpeg, &pngBytes, &bmp}) {
    Image image;
    std::string error;
    EXPECT_FALSE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                            {}, image, &error));
    EXPECT_EQ(error, "not enough memory for 60000 x 60000 pixels");
    EXPECT_TRUE(image.pixels.empty());
  }
  EXPECT_LT(maxResidentKiB() - before, 256 * 1024) << "a large buffer was touched";
  vxlib::imageio::setPixelBufferLimitForTesting(0);
  const uint64_t limit = vxlib::imageio::pixelBufferLimit();
  EXPECT_GT(limit, 0u);
  EXPECT_LE(limit, uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 4);
}

TEST(DecodeMemory, ReducedDecodeOfAPanoramaFitsWhereTheFullOneDoesNot) {
  // A grey 8000 × 1000 panorama made by libjpeg-turbo's cjpeg from a gradient written here.
  const std::string dir = pm::test::makeTempDir("pano");
  const int w = 8000, h = 1000;
  std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pgm.push_back(char(x * 255 / (w - 1)));
  ASSERT_TRUE(pm::test::writeFile(dir + "/p.pgm", pgm));
  ASSERT_NO_FATAL_FAILURE(tool({"cjpeg", "-grayscale", "-outfile", dir + "/p.jpg", dir + "/p.pgm"}));

  // Full size needs 32 MB of RGBA; allow 16 MB.
  vxlib::imageio::setPixelBufferLimitForTesting(16u << 20);
  Image image;
  std::string error;
  EXPECT_FALSE(vxlib::imageio::decodeFile(dir + "/p.jpg", {}, image, &error));
  EXPECT_EQ(error, "not enough memory for 8000 x 1000 pixels");
  DecodeOptions reduced;
  reduced.maxPixelSize = 1000;
  ASSERT_TRUE(vxlib::imageio::decodeFile(dir + "/p.jpg", reduced, image, &error)) << error;
  vxlib::imageio::setPixelBufferLimitForTesting(0);
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, 125);
  EXPECT_EQ(image.sourceWidth, 8000u);
  EXPECT_TRUE(image.reduced);
  // The gradient survives: dark on the left, bright on the right, grey in the middle.
  const uint8_t* row = image.pixels.data() + size_t(60) * 1000 * 4;
  EXPECT_LT(row[4 * 5], 10);
  EXPECT_GT(row[4 * 995], 245);
  EXPECT_NEAR(row[4 * 500], 128, 4);
}

} // namespace
