// SPDX-License-Identifier: GPL-3.0-or-later
// Gain-map reader tests over HEIF files regrouped at box level from heif-enc's HEVC items
// (tests/data/gainmap, made by make_fixture.py there) and over files the test writes itself.
#include "foundation/imageio/gain_map.h"
#include "foundation/imageio/heif_api.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pm::heif::GainMap;

constexpr const char* kGainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";
// The generator's gain picture: 128 x 64 grey, value 2 * x.
constexpr int kGainWidth = 128;
constexpr int kGainHeight = 64;

std::string fixture(const std::string& name) {
  return pm::test::dataPath("gainmap/" + name);
}

// A file of `size` bytes (sparse past `head`) beginning with `head`.
std::string sparseFile(const std::string& dir, const std::string& name, const std::string& head, off_t size) {
  const std::string path = dir + "/" + name;
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

void expectFixtureMetadata(const GainMap& g) {
  EXPECT_EQ(g.auxiliaryType, kGainMapType);
  // Of the gain map's three XMP blocks the first lacks the marker; the second is kept, not the third.
  EXPECT_NE(g.xmp.find("HDRGainMapHeadroom>2.5<"), std::string::npos) << g.xmp;
  EXPECT_EQ(g.xmp.rfind("<x:xmpmeta", 0), 0u);
  EXPECT_EQ(g.xmp.substr(g.xmp.size() - 12), "</x:xmpmeta>");
  // The Exif item is a 4-byte offset of 6, "Exif\0\0", then a 46-byte TIFF holding Make "Fixture".
  ASSERT_EQ(g.exif.size(), 46u);
  const std::string exif(g.exif.begin(), g.exif.end());
  EXPECT_EQ(exif.substr(0, 4), std::string("II*\0", 4));
  EXPECT_NE(exif.find(std::string("Fixture\0", 8)), std::string::npos);
}

class GainMapTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    if (!pm::heif::isAvailable(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override { pm::heif::setGainMapReadFaultHook(nullptr); }
};

} // namespace

// Files that never reach libheif's box reader, and a few that it refuses.
TEST_F(GainMapTest, FileErrors) {
  const std::string dir = pm::test::makeTempDir();
  const std::string tooBig = "the file is empty or too large for the gain map reader";
  std::string jpeg = dir + "/photo.jpg";
  if (pm::test::haveProgram("convert"))
    ASSERT_EQ(pm::test::run({"convert", "-size", "32x24", "gradient:red-blue", jpeg}), 0);
  else // a JFIF header is all the check looks at
    ASSERT_TRUE(
        pm::test::writeFile(jpeg, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01", 16)));

  struct Case {
    std::string path;
    std::string want; // whole sentence, or a prefix when it ends in "..."
  };
  const Case cases[] = {
      {dir + "/missing.heic", "the file could not be opened"},
      {sparseFile(dir, "empty.heic", "", 0), tooBig},
      {sparseFile(dir, "fifteen.heic",
                  std::string("\0\0\0\x18"
                              "ftypheic",
                              12),
                  15),
       tooBig},
      {sparseFile(dir, "huge.heic",
                  std::string("\0\0\0\x18"
                              "ftypheic",
                              12),
                  off_t(600) << 20),
       tooBig},
      {dir, "not a regular file"}, // refused before anything is read
      {jpeg, "not a HEIF file"},
      {sparseFile(dir, "sixteen.bin", "0123456789abcdef", 16), "not a HEIF file"},
      {sparseFile(dir, "brandonly.heic",
                  std::string("\0\0\0\x10"
                              "ftypheic\0\0\0\0",
                              16),
                  64),
       "libheif read failed..."},
  };
  for (const Case& c : cases) {
    GainMap g;
    std::string error;
    EXPECT_FALSE(pm::heif::readGainMap(c.path, 0, true, g, &error)) << c.path;
    if (c.want.size() > 3 && c.want.compare(c.want.size() - 3, 3, "...") == 0)
      EXPECT_EQ(error.rfind(c.want.substr(0, c.want.size() - 3), 0), 0u) << c.path << ": " << error;
    else
      EXPECT_EQ(error, c.want) << c.path;
  }
  GainMap g;
  EXPECT_FALSE(pm::heif::readGainMap(dir + "/missing.heic", 0, true, g, nullptr)); // a null error is allowed
}

// HEIF files whose auxiliary images are not gain maps, checked with libheif's own heif-info first
// so that a fixture that lost its planes cannot pass for the wrong reason.
TEST_F(GainMapTest, FilesWithoutAGainMap) {
  if (pm::test::haveProgram("heif-info")) {
    std::string info;
    ASSERT_EQ(pm::test::run({"heif-info", fixture("alpha_depth.heic")}, &info), 0);
    EXPECT_NE(info.find("alpha channel: yes"), std::string::npos) << info;
    EXPECT_NE(info.find("depth channel: yes"), std::string::npos) << info;
    ASSERT_EQ(pm::test::run({"heif-info", fixture("alpha_only.heic")}, &info), 0);
    EXPECT_NE(info.find("alpha channel: yes"), std::string::npos) << info;
  }
  struct Case {
    const char* file;
    const char* want;
  };
  for (const Case& c : {Case{"alpha_only.heic", "the HEIF file has no auxiliary image"},
                        Case{"alpha_depth.heic", "the HEIF file has no auxiliary image"},
                        Case{"other_aux.heic", "the HEIF file has no Apple HDR gain map"}}) {
    for (bool headerOnly : {true, false}) {
      GainMap g;
      std::string error;
      EXPECT_FALSE(pm::heif::readGainMap(fixture(c.file), 0, headerOnly, g, &error)) << c.file;
      EXPECT_EQ(error, c.want) << c.file;
    }
  }
}

// A header-only read gives the type, the kept XMP and the EXIF from its TIFF header on, and no
// pixels; bytes in memory give the same as the file.
TEST_F(GainMapTest, HeaderOnlyReadsMetadata) {
  GainMap g;
  std::string error;
  ASSERT_TRUE(pm::heif::readGainMap(fixture("gainmap.heic"), 0, true, g, &error)) << error;
  expectFixtureMetadata(g);
  EXPECT_TRUE(g.image.pixels.empty());
  EXPECT_EQ(g.image.width, 0);

  const std::string bytes = pm::test::readFile(fixture("gainmap.heic"));
  GainMap fromMemory;
  fromMemory.xmp = "left over";
  fromMemory.image.width = 7;
  ASSERT_TRUE(pm::heif::decodeGainMap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, true,
                                      fromMemory, &error))
      << error;
  expectFixtureMetadata(fromMemory);
  EXPECT_EQ(fromMemory.image.width, 0); // the record is reset

  // Without an Exif item on the primary image, or with one whose TIFF offset points past its end
  // (0xFFFFFFFC, which wraps to the block's start when 4 is added in 32 bits), the read still
  // succeeds with no EXIF.
  for (const char* name : {"gainmap_noexif.heic", "gainmap_badexif.heic"}) {
    GainMap noExif;
    ASSERT_TRUE(pm::heif::readGainMap(fixture(name), 0, true, noExif, &error)) << name << ": " << error;
    EXPECT_TRUE(noExif.exif.empty()) << name;
    EXPECT_EQ(noExif.auxiliaryType, kGainMapType) << name;
    EXPECT_EQ(noExif.xmp, g.xmp) << name;
  }
}

// The gain map's pixels: an opaque 8-bit record at its own size or within the limit.
TEST_F(GainMapTest, DecodesPixels) {
  if (!pm::heif::hasHevcDecoder()) GTEST_SKIP() << "libheif has no HEVC decoder";
  struct Case {
    int limit;
    int width;
    int height;
  };
  for (Case c :
       {Case{0, kGainWidth, kGainHeight}, Case{-1, kGainWidth, kGainHeight}, Case{32, 32, 16},
        Case{100, 100, 50}, Case{kGainWidth, kGainWidth, kGainHeight}, Case{1000, kGainWidth, kGainHeight}}) {
    GainMap g;
    std::string error;
    ASSERT_TRUE(pm::heif::readGainMap(fixture("gainmap.heic"), c.limit, false, g, &error)) << error;
    expectFixtureMetadata(g);
    const vxlib::imageio::Image& im = g.image;
    ASSERT_EQ(im.width, c.width) << c.limit;
    ASSERT_EQ(im.height, c.height) << c.limit;
    EXPECT_EQ(im.format, vxlib::imageio::PixelFormat::rgba8);
    EXPECT_EQ(im.rowBytes, uint64_t(c.width) * 4);
    ASSERT_EQ(im.pixels.size(), size_t(c.width) * size_t(c.height) * 4);
    EXPECT_FALSE(im.hasAlpha);
    EXPECT_EQ(im.orientation, 1);
    EXPECT_EQ(im.bitsPerComponent, 8u);
    // Everything else stays at its default, the reduction included.
    EXPECT_FALSE(im.premultiplied);
    EXPECT_FALSE(im.reduced);
    EXPECT_FALSE(im.fromEmbeddedPreview);
    EXPECT_TRUE(im.iccProfile.empty());
    EXPECT_EQ(im.colorSpace, vxlib::imageio::ColorSpaceKind::unspecified);
    EXPECT_EQ(im.sourceWidth, 0u);
    EXPECT_EQ(im.sourceHeight, 0u);

    // The picture is grey 2 * x across the full width: lossy coding and the reduction move it a little.
    int wrongAlpha = 0;
    for (size_t i = 3; i < im.pixels.size(); i += 4) wrongAlpha += im.pixels[i] != 255;
    EXPECT_EQ(wrongAlpha, 0) << c.limit;
    const int y = c.height / 2;
    for (int x = 2; x < c.width - 2; x += 7) {
      const uint8_t* p = im.pixels.data() + size_t(y) * im.rowBytes + size_t(x) * 4;
      const double want = 2.0 * (x + 0.5) * kGainWidth / c.width - 1.0;
      EXPECT_NEAR(p[0], want, 10.0) << "limit " << c.limit << " x " << x;
      EXPECT_NEAR(p[1], p[0], 3) << "x " << x;
      EXPECT_NEAR(p[2], p[0], 3) << "x " << x;
    }
  }
}

// The library's gaps: no binding, no auxiliary calls, no HEVC decoder (header-only still works).
TEST_F(GainMapTest, LibraryGaps) {
  const std::string bytes = pm::test::readFile(fixture("gainmap.heic"));
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const pm::heif::Api& real = pm::heif::api();

  pm::heif::Api absent{};
  absent.diagnosis = "libheif (libheif.so.1) is not installed";
  GainMap g;
  std::string error;
  EXPECT_FALSE(pm::heif::decodeGainMapWith(absent, data, bytes.size(), 0, true, g, &error));
  EXPECT_EQ(error, absent.diagnosis);

  const std::string noAux = "libheif.so.1 has no auxiliary image API (libheif 1.11 or later is needed)";
  using Blank = void (*)(pm::heif::Api&);
  const Blank blanks[] = {
      [](pm::heif::Api& a) { a.image_handle_get_number_of_auxiliary_images = nullptr; },
      [](pm::heif::Api& a) { a.image_handle_get_list_of_auxiliary_image_IDs = nullptr; },
      [](pm::heif::Api& a) { a.image_handle_get_auxiliary_image_handle = nullptr; },
      [](pm::heif::Api& a) { a.image_handle_get_auxiliary_type = nullptr; },
      [](pm::heif::Api& a) { a.image_handle_free_auxiliary_types = nullptr; },
  };
  for (size_t i = 0; i < std::size(blanks); ++i) {
    pm::heif::Api a = real;
    blanks[i](a);
    error.clear();
    EXPECT_FALSE(pm::heif::decodeGainMapWith(a, data, bytes.size(), 0, true, g, &error)) << i;
    EXPECT_EQ(error, noAux) << i;
  }

  pm::heif::Api noDecoder = real;
  noDecoder.hasHevcDecoder = false;
  EXPECT_FALSE(pm::heif::decodeGainMapWith(noDecoder, data, bytes.size(), 0, false, g, &error));
  EXPECT_EQ(error, "libheif.so.1 was built without the libde265 HEVC decoder");
  GainMap header;
  ASSERT_TRUE(pm::heif::decodeGainMapWith(noDecoder, data, bytes.size(), 0, true, header, &error)) << error;
  expectFixtureMetadata(header);
  EXPECT_TRUE(header.image.pixels.empty());
}

namespace {

std::vector<std::pair<uint64_t, size_t>> gSlices;
int gFaultsLeft = 0;
int gFault = 0;

int recordSlices(uint64_t offset, size_t length) {
  gSlices.emplace_back(offset, length);
  return 0;
}

int failSome(uint64_t offset, size_t length) {
  gSlices.emplace_back(offset, length);
  if (gFaultsLeft <= 0) return 0;
  --gFaultsLeft;
  return gFault;
}

} // namespace

// Reads come in slices of at most 16 MiB; a failed or empty read is reported, an interrupted one
// is retried.
TEST_F(GainMapTest, ReadsInSlicesAndReportsReadFaults) {
  const std::string dir = pm::test::makeTempDir();
  const off_t mib = off_t(1) << 20;
  const std::string big = sparseFile(dir, "big.heic",
                                     std::string("\0\0\0\x10"
                                                 "ftypheic\0\0\0\0",
                                                 16),
                                     40 * mib);
  gSlices.clear();
  pm::heif::setGainMapReadFaultHook(recordSlices);
  GainMap g;
  std::string error;
  EXPECT_FALSE(pm::heif::readGainMap(big, 0, true, g, &error));
  EXPECT_EQ(error.rfind("libheif read failed", 0), 0u) << error; // every byte arrived; libheif refused them
  const std::vector<std::pair<uint64_t, size_t>> want = {
      {0, size_t(16 * mib)}, {uint64_t(16 * mib), size_t(16 * mib)}, {uint64_t(32 * mib), size_t(8 * mib)}};
  EXPECT_EQ(gSlices, want);

  struct Case {
    int fault;
    int times;
    bool ok;
  };
  for (Case c : {Case{EIO, 1, false}, Case{pm::heif::kGainMapReadNothing, 1, false}, Case{EINTR, 2, true}}) {
    gSlices.clear();
    gFault = c.fault;
    gFaultsLeft = c.times;
    pm::heif::setGainMapReadFaultHook(failSome);
    error.clear();
    EXPECT_EQ(pm::heif::readGainMap(fixture("gainmap.heic"), 0, true, g, &error), c.ok) << c.fault;
    EXPECT_EQ(error, c.ok ? "" : "the file could not be read") << c.fault;
    if (c.ok) {
      expectFixtureMetadata(g);
      EXPECT_EQ(gSlices.size(), size_t(c.times) + 1); // each interruption retried at the same offset
    }
  }
}

// The committed generator still runs and builds files with the same items as the committed ones.
TEST_F(GainMapTest, GeneratorRebuildsTheFixture) {
  // Debian's interpreter: a per-user shim on PATH may depend on the real home folder.
  const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (!pm::test::haveProgram("heif-enc") || (python == "python3" && !pm::test::haveProgram("python3")))
    GTEST_SKIP() << "python3 or heif-enc missing";
  const std::string dir = pm::test::makeTempDir();
  std::string log;
  ASSERT_EQ(pm::test::run({python, fixture("make_fixture.py"), dir}, &log), 0) << log;
  for (const char* name : {"gainmap.heic", "gainmap_noexif.heic", "gainmap_badexif.heic", "other_aux.heic",
                           "alpha_depth.heic"}) {
    GainMap made, committed;
    std::string madeError, committedError;
    const bool madeOk = pm::heif::readGainMap(dir + "/" + name, 0, true, made, &madeError);
    EXPECT_EQ(madeOk, pm::heif::readGainMap(fixture(name), 0, true, committed, &committedError)) << name;
    EXPECT_EQ(madeError, committedError) << name;
    EXPECT_EQ(made.auxiliaryType, committed.auxiliaryType) << name;
    EXPECT_EQ(made.xmp, committed.xmp) << name;
    EXPECT_EQ(made.exif, committed.exif) << name;
  }
}
