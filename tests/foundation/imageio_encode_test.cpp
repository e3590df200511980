// SPDX-License-Identifier: GPL-3.0-or-later
// Image encoding tests: round trips through our decoder, standard tools' view of the files,
// error texts and atomic replacement of the target.
#include "foundation/atomic_write.h"
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/png_bands.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace vxlib::imageio;

namespace {

// A test image: a horizontal red ramp, a vertical green ramp, blue fixed and (with alpha) an
// alpha ramp, in any of the four layouts.
struct TestPixels {
  std::vector<uint8_t> bytes;
  PixelView view;
};

TestPixels makePixels(PixelFormat format, int w, int h, bool alpha, int rowPadding = 0) {
  TestPixels t;
  const size_t bpp = bytesPerPixel(format);
  const size_t row = size_t(w) * bpp + size_t(rowPadding);
  t.bytes.assign(row * size_t(h), 0xCD);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v[4] = {float(x) / float(w - 1), float(y) / float(h - 1), 0.25f,
                    alpha ? float(x + y) / float(w + h - 2) : 1.0f};
      uint8_t* p = t.bytes.data() + row * size_t(y) + bpp * size_t(x);
      for (int c = 0; c < 4; ++c) {
        if (format == PixelFormat::rgba8) {
          p[c] = uint8_t(std::lround(v[c] * 255));
        } else if (format == PixelFormat::rgba16) {
          uint16_t s = uint16_t(std::lround(v[c] * 65535));
          std::memcpy(p + 2 * c, &s, 2);
        } else if (format == PixelFormat::rgba16f) {
          uint16_t s = pixel::halfFromFloat(v[c]);
          std::memcpy(p + 2 * c, &s, 2);
        } else {
          std::memcpy(p + 4 * c, &v[c], 4);
        }
      }
    }
  t.view = {t.bytes.data(), int64_t(row), w, h, format, alpha, false};
  return t;
}

std::string checkedToolOutput(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(pm::test::run(argv, &out), 0) << argv[0] << ": " << out;
  return out;
}

bool haveTools() {
  return pm::test::haveProgram("identify") && pm::test::haveProgram("tiffinfo") &&
         pm::test::haveProgram("exiftool");
}

} // namespace

// Every lossless path gives back exactly what went in (in our decoder's 16-bit layout); JPEG
// comes back close; the sample depth and alpha follow the encoding class.
TEST(ImageEncode, RoundTripsThroughTheDecoder) {
  struct Case {
    EncodeFormat format;
    PixelFormat pixels;
    bool alpha;
    uint32_t bits;    // depth the decoder reports
    double tolerance; // largest channel difference, 0..1
    int rowPadding = 12;
  };
  const Case cases[] = {
      {EncodeFormat::png, PixelFormat::rgba8, false, 8, 0.5 / 255},
      {EncodeFormat::png, PixelFormat::rgba8, true, 8, 0.5 / 255},
      {EncodeFormat::png, PixelFormat::rgba16, true, 16, 0.5 / 65535},
      {EncodeFormat::png, PixelFormat::rgba16f, false, 16, 1e-3},
      {EncodeFormat::png, PixelFormat::rgba32f, true, 16, 1e-4},
      {EncodeFormat::tiff, PixelFormat::rgba8, false, 8, 0.5 / 255},
      {EncodeFormat::tiff, PixelFormat::rgba16, true, 16, 0.5 / 65535},
      {EncodeFormat::tiff, PixelFormat::rgba32f, false, 32, 1e-6},
      {EncodeFormat::tiff, PixelFormat::rgba16f, true, 16, 1e-3},
      {EncodeFormat::jpeg, PixelFormat::rgba16, false, 8, 12.0 / 255},
      // Packed 8-bit rows go to the JPEG coder as they stand, opaque or with straight alpha.
      {EncodeFormat::jpeg, PixelFormat::rgba8, false, 8, 12.0 / 255, 0},
      {EncodeFormat::jpeg, PixelFormat::rgba8, true, 8, 12.0 / 255, 0},
      {EncodeFormat::jpeg, PixelFormat::rgba8, true, 8, 12.0 / 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " pixels " << int(c.pixels) << " alpha "
                                    << c.alpha << " padding " << c.rowPadding);
    TestPixels in = makePixels(c.pixels, 37, 21, c.alpha, c.rowPadding);
    EncodeOptions options;
    options.format = c.format;
    options.quality = 0.95;
    std::string bytes = "stale";
    std::string error;
    ASSERT_TRUE(encode(in.view, options, bytes, &error)) << error;
    DecodeOptions d;
    d.pixelFormat = PixelFormat::rgba32f;
    Image out;
    ASSERT_TRUE(decodeData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, out, &error))
        << error;
    ASSERT_EQ(out.width, 37);
    ASSERT_EQ(out.height, 21);
    EXPECT_EQ(out.hasAlpha, c.alpha && c.format != EncodeFormat::jpeg);
    EXPECT_EQ(out.bitsPerComponent, c.bits);
    double worst = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int ch = 0; ch < (c.format == EncodeFormat::jpeg ? 3 : 4); ++ch) {
          float want = pixel::readChannel(
              in.bytes.data() + in.view.rowBytes * y + bytesPerPixel(c.pixels) * x, c.pixels, ch);
          float got =
              pixel::readChannel(out.pixels.data() + out.rowBytes * y + 16 * size_t(x), out.format, ch);
          worst = std::max(worst, double(std::fabs(want - got)));
        }
    EXPECT_LE(worst, c.tolerance);
  }
}

// The PNG encoder's banded image data (filtered and deflated in parallel, streams joined) gives
// the pixels of libpng's own one-thread writer, for sizes from one pixel to many bands, 8 and
// 16 bits, with and without alpha; pngcheck and ImageMagick read the file as valid.
TEST(ImageEncode, BandedPngHasThePixelsOfTheOneThreadWriter) {
  struct Case {
    int w, h;
    PixelFormat format;
    bool alpha;
  };
  const Case cases[] = {
      {1, 1, PixelFormat::rgba8, false},      {7, 3, PixelFormat::rgba8, true},
      {5, 1, PixelFormat::rgba16, false},     {1500, 301, PixelFormat::rgba8, false},
      {1100, 257, PixelFormat::rgba8, true},  {900, 263, PixelFormat::rgba16, true},
      {700, 131, PixelFormat::rgba16, false},
  };
  const std::string dir = pm::test::makeTempDir("banded-png");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " format " << int(c.format) << " alpha "
                                    << c.alpha);
    detail::EncodeBuffer buffer;
    buffer.format = c.format, buffer.width = c.w, buffer.height = c.h, buffer.hasAlpha = c.alpha;
    const size_t row = size_t(c.w) * bytesPerPixel(c.format);
    // The larger cases span several bands, so the joins are crossed.
    const size_t fileRow = size_t(c.w) * (c.alpha ? 4 : 3) * (c.format == PixelFormat::rgba16 ? 2 : 1);
    if (c.w >= 700) {
      EXPECT_GT(c.h, detail::pngBandRows(fileRow));
    }
    buffer.pixels.resize(row * size_t(c.h));
    // Smooth areas, edges and noise, so that every filter wins somewhere.
    uint32_t s = 7;
    for (int y = 0; y < c.h; ++y)
      for (size_t i = 0; i < row; ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const int x = int(i / bytesPerPixel(c.format));
        const uint8_t smooth = uint8_t(x * 3 + y * 5 + int(i % 4) * 40);
        buffer.pixels[row * size_t(y) + i] = (x / 37 + y / 23) % 3 == 0 ? uint8_t(s) : smooth;
      }
    EncodeOptions options;
    options.format = EncodeFormat::png;
    std::string banded, reference, error;
    ASSERT_TRUE(detail::encodePng(buffer, options, banded, error)) << error;
    ASSERT_TRUE(detail::encodePngOneThread(buffer, options, reference, error)) << error;
    DecodeOptions d;
    d.pixelFormat = PixelFormat::rgba16;
    Image a, b;
    ASSERT_TRUE(decodeData(reinterpret_cast<const uint8_t*>(banded.data()), banded.size(), d, a, &error))
        << error;
    ASSERT_TRUE(
        decodeData(reinterpret_cast<const uint8_t*>(reference.data()), reference.size(), d, b, &error))
        << error;
    ASSERT_EQ(a.width, c.w);
    ASSERT_EQ(a.height, c.h);
    EXPECT_EQ(a.bitsPerComponent, b.bitsPerComponent);
    EXPECT_EQ(a.hasAlpha, c.alpha);
    EXPECT_TRUE(a.pixels == b.pixels) << "the pixels differ";
    const std::string file = dir + "/banded.png";
    ASSERT_TRUE(pm::test::writeFile(file, banded));
    if (pm::test::haveProgram("pngcheck")) checkedToolOutput({"pngcheck", "-q", file});
    if (pm::test::haveProgram("identify")) {
      EXPECT_EQ(checkedToolOutput({"identify", "-regard-warnings", "-format", "%wx%h", file}),
                std::to_string(c.w) + "x" + std::to_string(c.h));
    }
  }
}

TEST(ImageEncode, APngByteLimitKeepsWhatFitsAndStopsWhatCannot) {
  // Noise over many bands: its PNG is about as large as its pixels.
  detail::EncodeBuffer buffer;
  buffer.format = PixelFormat::rgba8, buffer.width = 1200, buffer.height = 900, buffer.hasAlpha = false;
  buffer.pixels.resize(size_t(1200) * 900 * 4);
  uint32_t s = 11;
  for (uint8_t& b : buffer.pixels) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    b = uint8_t(s);
  }
  ASSERT_GT(buffer.height, 4 * detail::pngBandRows(size_t(1200) * 3));
  EncodeOptions options;
  options.format = EncodeFormat::png;
  std::string whole, error;
  ASSERT_TRUE(detail::encodePng(buffer, options, whole, error)) << error;
  const struct {
    uint64_t maxBytes;
    bool fits;
  } cases[] = {{whole.size(), true}, {whole.size() + 1, true}, {whole.size() - 1, false}, {100000, false}};
  for (const auto& c : cases) {
    options.maxBytes = c.maxBytes;
    std::string bytes;
    error.clear();
    EXPECT_EQ(c.fits, detail::encodePng(buffer, options, bytes, error)) << c.maxBytes;
    if (c.fits)
      EXPECT_TRUE(bytes == whole) << "the same file";
    else
      EXPECT_EQ(kPngOverLimitText, error);
  }
}

TEST(ImageEncode, RefusesBadViewsAndTenBitHeic) {
  TestPixels good = makePixels(PixelFormat::rgba8, 4, 4, false);
  struct Case {
    const char* name;
    PixelView view;
    EncodeFormat format;
    int bitDepth;
    const char* error;
  };
  PixelView narrow = good.view;
  narrow.rowBytes = 4 * 4 - 1;
  PixelView noWidth = good.view;
  noWidth.width = 0;
  PixelView noData = good.view;
  noData.data = nullptr;
  PixelView wideFloat = good.view; // 4 pixels of 16 bytes need 64 bytes a row
  wideFloat.pixelFormat = PixelFormat::rgba32f;
  const Case cases[] = {
      {"short rows", narrow, EncodeFormat::png, 8, "empty image"},
      {"no width", noWidth, EncodeFormat::jpeg, 8, "empty image"},
      {"no data", noData, EncodeFormat::tiff, 8, "empty image"},
      {"rows too short for the layout", wideFloat, EncodeFormat::tiff, 8, "empty image"},
      {"10-bit heic", good.view, EncodeFormat::heic, 10, "10-bit PQ HEIC is not available on Linux yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeOptions options;
    options.format = c.format;
    options.bitDepth = c.bitDepth;
    std::string bytes = "stale", error;
    EXPECT_FALSE(encode(c.view, options, bytes, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bytes.empty());
  }
}

// What standard tools read from our files: compression scheme, JPEG quality, sample depth and
// resolution.
TEST(ImageEncode, StandardToolsReadTheAskedSettings) {
  if (!haveTools()) GTEST_SKIP() << "identify, tiffinfo or exiftool missing";
  const std::string dir = pm::test::makeTempDir();
  TestPixels px = makePixels(PixelFormat::rgba8, 16, 8, false);

  const std::pair<int, const char*> compressions[] = {{0, "Compression Scheme: None"},
                                                      {1, "Compression Scheme: LZW"},
                                                      {2, "Compression Scheme: AdobeDeflate"}};
  for (auto [option, text] : compressions) {
    EncodeOptions o;
    o.format = EncodeFormat::tiff;
    o.tiffCompression = option;
    const std::string path = dir + "/c" + std::to_string(option) + ".tif";
    std::string error;
    ASSERT_TRUE(encodeToFile(path, px.view, o, &error)) << error;
    EXPECT_NE(checkedToolOutput({"tiffinfo", path}).find(text), std::string::npos) << text;
  }

  const std::pair<double, const char*> qualities[] = {{0.85, "85"}, {1.7, "100"}, {0.5, "50"}, {-0.2, "1"}};
  for (auto [q, want] : qualities) {
    EncodeOptions o;
    o.quality = q;
    const std::string path = dir + "/q.jpg";
    ASSERT_TRUE(encodeToFile(path, px.view, o, nullptr));
    EXPECT_EQ(checkedToolOutput({"identify", "-format", "%Q", path}), want) << q;
  }
  EncodeOptions defaults; // a new record asks for 0.85
  ASSERT_TRUE(encodeToFile(dir + "/d.jpg", px.view, defaults, nullptr));
  EXPECT_EQ(checkedToolOutput({"identify", "-format", "%Q", dir + "/d.jpg"}), "85");

  // A half-float view becomes 16-bit integer PNG, RGB without alpha and RGBA with it.
  for (bool alpha : {false, true}) {
    TestPixels half = makePixels(PixelFormat::rgba16f, 9, 5, alpha);
    EncodeOptions o;
    o.format = EncodeFormat::png;
    o.dpi = 300;
    ASSERT_TRUE(encodeToFile(dir + "/h.png", half.view, o, nullptr));
    EXPECT_EQ(checkedToolOutput({"identify", "-format", "%z %[channels]", dir + "/h.png"}),
              alpha ? "16 srgba" : "16 srgb");
    // pHYs holds pixels per metre: the nearest to 300 dpi is within 0.01 of it.
    const double ppm =
        std::atof(checkedToolOutput({"exiftool", "-s3", "-n", "-PixelsPerUnitX", dir + "/h.png"}).c_str());
    EXPECT_NEAR(ppm * 0.0254, 300, 0.01);
  }

  const std::pair<double, const char*> dpis[] = {{0, "72 72"}, {300, "300 300"}, {-5, "72 72"}};
  for (auto [dpi, want] : dpis) {
    for (EncodeFormat f : {EncodeFormat::jpeg, EncodeFormat::tiff}) {
      EncodeOptions o;
      o.format = f;
      o.dpi = dpi;
      const std::string path = dir + (f == EncodeFormat::jpeg ? "/r.jpg" : "/r.tif");
      ASSERT_TRUE(encodeToFile(path, px.view, o, nullptr));
      std::string out = checkedToolOutput({"exiftool", "-s3", "-n", "-XResolution", "-YResolution", path});
      std::replace(out.begin(), out.end(), '\n', ' ');
      EXPECT_EQ(out, std::string(want) + " ") << path << " dpi " << dpi;
    }
  }
}

namespace {

int gFailAtCall = 0; // 1-based Write call that fails with ENOSPC; 0 never
int gWriteCalls = 0;
uint64_t gFakeWritten = 0;
size_t gLargestWrite = 0;

// Counts every write as done without writing it, failing the planned one.
int fakeLargeWrites(pm::AtomicWriteStep step, size_t* length) {
  if (step != pm::AtomicWriteStep::Write) return 0;
  if (++gWriteCalls == gFailAtCall) return ENOSPC;
  gLargestWrite = std::max(gLargestWrite, *length);
  gFakeWritten += *length;
  return pm::kAtomicWriteFakeWrite;
}

int shortThenFail(pm::AtomicWriteStep step, size_t* length) {
  if (step != pm::AtomicWriteStep::Write) return 0;
  if (++gWriteCalls == 1) {
    *length /= 2; // the first write stops halfway, the second fails
    return 0;
  }
  return EIO;
}

struct EncodeHookGuard {
  explicit EncodeHookGuard(pm::AtomicWriteFaultHook hook) {
    gWriteCalls = 0;
    gFakeWritten = 0;
    gLargestWrite = 0;
    pm::setAtomicWriteFaultHook(hook);
  }
  ~EncodeHookGuard() { pm::setAtomicWriteFaultHook(nullptr); }
};

size_t entriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

} // namespace

// A failed or short write of an encoded file keeps the old file byte for byte and leaves no
// temporary; a missing folder names the system's error.
TEST(ImageEncode, FailedWritesKeepTheOldFile) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/photo.jpg";
  const std::string old = "old photo bytes";
  ASSERT_TRUE(pm::test::writeFile(path, old));
  TestPixels px = makePixels(PixelFormat::rgba8, 64, 64, false);
  EncodeOptions o;
  std::string error;
  {
    EncodeHookGuard guard(shortThenFail);
    EXPECT_FALSE(encodeToFile(path, px.view, o, &error));
  }
  EXPECT_EQ(error, "the file could not be written (disk full?)");
  EXPECT_EQ(pm::test::readFile(path), old);
  EXPECT_EQ(entriesIn(dir), 1u);

  EXPECT_FALSE(encodeToFile(dir + "/missing/photo.jpg", px.view, o, &error));
  EXPECT_EQ(error, "the file cannot be created (error 2)");

  ASSERT_TRUE(encodeToFile(path, px.view, o, &error)) << error;
  EXPECT_EQ(pm::test::readFile(path).substr(0, 2), "\xFF\xD8");
}

// Files of 4 GiB and more are written in pieces to their last byte, and a failure past the
// 4 GiB mark is reported: no 32-bit count truncates them (the writes are faked by the hook).
TEST(ImageEncode, FilesPastFourGibibytesAreWrittenWholeOrFail) {
  const size_t size = (size_t(5) << 30) + 123; // 5 GiB and a tail
  void* region = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const std::string_view huge(static_cast<const char*>(region), size);
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/big.tif";
  ASSERT_TRUE(pm::test::writeFile(path, "old"));
  std::string error;
  {
    EncodeHookGuard guard(fakeLargeWrites);
    gFailAtCall = 0;
    EXPECT_TRUE(writeFileBytes(path, huge, &error)) << error;
    EXPECT_EQ(gFakeWritten, size);
    EXPECT_LE(gLargestWrite, size_t(1) << 31); // one write() call never asks for more
  }
  ASSERT_TRUE(pm::test::writeFile(path, "old"));
  {
    EncodeHookGuard guard(fakeLargeWrites);
    gFailAtCall = 6; // past 4 GiB with writes of at most 1 GiB
    EXPECT_FALSE(writeFileBytes(path, huge, &error));
    EXPECT_GT(gFakeWritten, uint64_t(4) << 30);
    EXPECT_EQ(error, "the file could not be written (disk full?)");
  }
  gFailAtCall = 0;
  EXPECT_EQ(pm::test::readFile(path), "old");
  EXPECT_EQ(entriesIn(dir), 1u);
  munmap(region, size);
}

// A large JPEG is coded in strips at once joined by restart markers: it decodes, without a
// warning, to exactly the pixels of the library's own whole-picture encode with the same settings
// (cjpeg: quality 92, 2×2 chroma), the last strip short and the height no multiple of 16.
TEST(ImageEncode, LargeJpegInStripsDecodesLikeAWholeEncode) {
  if (!pm::test::haveProgram("cjpeg") || !pm::test::haveProgram("djpeg"))
    GTEST_SKIP() << "cjpeg or djpeg missing";
  const int w = 2402, h = 1803; // 4.3 MP
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint8_t noise = uint8_t(seed >> 27);
      const uint8_t px[3] = {uint8_t((x * 255 / (w - 1) + noise) & 0xFF), uint8_t(y * 255 / (h - 1)),
                             uint8_t(((x ^ y) & 0x40) ? 200 : 30)};
      std::memcpy(&rgba[(size_t(y) * w + x) * 4], px, 3);
      rgba[(size_t(y) * w + x) * 4 + 3] = 255;
      ppm.append(reinterpret_cast<const char*>(px), 3);
    }
  const std::string dir = pm::test::makeTempDir("strips");
  ASSERT_TRUE(pm::test::writeFile(dir + "/in.ppm", ppm));
  EncodeOptions options;
  options.quality = 0.92;
  const PixelView view{rgba.data(), int64_t(w) * 4, w, h, PixelFormat::rgba8, false, false};
  std::string error;
  ASSERT_TRUE(encodeToFile(dir + "/ours.jpg", view, options, &error)) << error;
  const std::string ours = pm::test::readFile(dir + "/ours.jpg");
  EXPECT_NE(ours.find("\xFF\xDD"), std::string::npos) << "a restart interval is declared";
  // Eight strips of 256 rows (the last 11): RST0 to RST6 between them.
  EXPECT_NE(ours.find("\xFF\xD0"), std::string::npos);
  EXPECT_NE(ours.find("\xFF\xD6"), std::string::npos);
  ASSERT_EQ(pm::test::run(
                {"cjpeg", "-quality", "92", "-sample", "2x2", "-outfile", dir + "/ref.jpg", dir + "/in.ppm"}),
            0);
  std::string log;
  ASSERT_EQ(pm::test::run({"djpeg", "-outfile", dir + "/ours.ppm", dir + "/ours.jpg"}, &log), 0);
  EXPECT_EQ(log, "") << "djpeg warned";
  ASSERT_EQ(pm::test::run({"djpeg", "-outfile", dir + "/ref.ppm", dir + "/ref.jpg"}), 0);
  const std::string a = pm::test::readFile(dir + "/ours.ppm"), b = pm::test::readFile(dir + "/ref.ppm");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "decoded pixels differ from the whole encode";
}

// Strips supplied one at a time, in any order and from several threads, make the very file the
// whole-picture encode writes: for a large picture cut in strips (the last one short) and for a
// small one that is a single strip.
TEST(ImageEncode, JpegStripEncoderWritesTheWholeEncodesFile) {
  struct Case {
    int w, h, strips;
  };
  for (const Case c : {Case{2402, 1803, 8}, Case{301, 97, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4);
    uint32_t seed = 777;
    for (size_t i = 0; i < rgba.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      rgba[i] = i % 4 == 3 ? 255 : uint8_t((i / 4 % size_t(c.w)) + (seed >> 28));
    }
    EncodeOptions options;
    options.quality = 0.92;
    options.orientation = 6;
    const PixelView view{rgba.data(), int64_t(c.w) * 4, c.w, c.h, PixelFormat::rgba8, false, false};
    std::string whole, error;
    ASSERT_TRUE(encode(view, options, whole, &error)) << error;

    JpegStripEncoder strips(c.w, c.h, options);
    ASSERT_EQ(strips.stripCount(), c.strips);
    EXPECT_EQ(strips.firstRow(c.strips - 1) + strips.rowsOf(c.strips - 1), c.h);
    std::vector<std::thread> threads;
    for (int k = c.strips - 1; k >= 0; --k)
      threads.emplace_back([&, k] {
        // Each strip from its own copy of the rows, gone once coded.
        const size_t first = size_t(strips.firstRow(k)) * size_t(c.w) * 4;
        std::vector<uint8_t> rows(rgba.begin() + ptrdiff_t(first),
                                  rgba.begin() +
                                      ptrdiff_t(first + size_t(strips.rowsOf(k)) * size_t(c.w) * 4));
        EXPECT_TRUE(strips.codeStrip(k, rows.data()));
      });
    for (std::thread& t : threads) t.join();
    std::string joined;
    ASSERT_TRUE(strips.finish(joined, &error)) << error;
    EXPECT_TRUE(joined == whole) << "the strips' file differs from the whole encode";
  }
}

// A strip never coded, or a picture without pixels, is an error at the end, never a short file.
TEST(ImageEncode, JpegStripEncoderRefusesMissingStrips) {
  EncodeOptions options;
  JpegStripEncoder strips(2402, 1803, options);
  std::vector<uint8_t> rows(size_t(2402) * 256 * 4, 128);
  EXPECT_FALSE(strips.codeStrip(-1, rows.data()));
  EXPECT_FALSE(strips.codeStrip(strips.stripCount(), rows.data()));
  EXPECT_FALSE(strips.codeStrip(0, nullptr));
  for (int k = 1; k < strips.stripCount(); ++k) ASSERT_TRUE(strips.codeStrip(k, rows.data()));
  std::string bytes = "old", error;
  EXPECT_FALSE(strips.finish(bytes, &error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(error.find("not coded"), std::string::npos) << error;

  JpegStripEncoder empty(0, 10, options);
  EXPECT_EQ(empty.stripCount(), 0);
  EXPECT_FALSE(empty.codeStrip(0, rows.data()));
  EXPECT_FALSE(empty.finish(bytes, &error));
  EXPECT_EQ(error, "empty image");
}

namespace {

// A sink that keeps what it is given, records each write, and refuses the one asked (0 for none).
struct RecordingSink final : EncodeSink {
  std::string bytes;
  StringSink into{bytes};
  int writes = 0, refuse = 0;
  size_t longest = 0;
  bool writeAt(uint64_t offset, std::string_view piece) override {
    if (++writes == refuse) return false;
    longest = std::max(longest, piece.size());
    return into.writeAt(offset, piece);
  }
  uint64_t size() const override { return into.size(); }
};

} // namespace

// A TIFF goes into its sink a strip at a time, and is the file the in-memory encode makes; a write
// the sink refuses, at the header, in the strips or at the directory, stops the encode there.
TEST(ImageEncode, ATiffGoesIntoItsSinkAsItIsCodedAndStopsWhereTheSinkRefuses) {
  TestPixels px = makePixels(PixelFormat::rgba8, 300, 200, false);
  EncodeOptions o;
  o.format = EncodeFormat::tiff;
  std::string whole, error;
  ASSERT_TRUE(encode(px.view, o, whole, &error)) << error;
  RecordingSink all;
  ASSERT_TRUE(encode(px.view, o, all, &error)) << error;
  EXPECT_TRUE(all.bytes == whole);
  EXPECT_LT(all.longest * 2, whole.size()) << "never handed over whole";
  for (const int refused : {1, all.writes / 2, all.writes}) {
    SCOPED_TRACE(testing::Message() << "write " << refused << " of " << all.writes << " refused");
    RecordingSink sink;
    sink.refuse = refused;
    EXPECT_FALSE(encode(px.view, o, sink, &error));
    EXPECT_EQ(error, "the file could not be written");
    EXPECT_EQ(sink.writes, refused) << "nothing is written after the refusal";
  }
}
