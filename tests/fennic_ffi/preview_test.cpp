// SPDX-License-Identifier: GPL-3.0-or-later
// Embedded JPEG previews: returned byte for byte, largest valid candidate first, hostile
// directory chains terminate, lossless and frame-less streams are refused, and the scan finds a
// large preview in a container that is not TIFF-based.
#include "fennic_ffi/preview_extract.h"
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// A structurally valid baseline JPEG: SOI, APP0, SOF0, SOS, `entropy` data bytes, EOI.
Bytes syntheticJpeg(size_t entropy, uint8_t fill = 0x55, uint8_t frame = 0xC0) {
  Bytes j = {'\xFF', '\xD8', '\xFF', '\xE0', '\x00', '\x06', 'J', 'F', 'I', 'F'};
  j += {'\xFF', char(frame), '\x00', '\x0B', '\x08', '\x00', '\x10',
        '\x00', '\x10',      '\x01', '\x01', '\x11', '\x00'};
  j += {'\xFF', '\xDA', '\x00', '\x08', '\x01', '\x01', '\x00', '\x00', '\x3F', '\x00'};
  j += Bytes(entropy, char(fill));
  j += {'\xFF', '\xD9'};
  return j;
}

// Little-endian TIFF assembled by hand, for directory layouts no writer would produce.
struct TiffBuilder {
  Bytes b = {'I', 'I', '\x2A', '\x00', 0, 0, 0, 0};
  static void put16(Bytes& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
  }
  static void put32(Bytes& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  }
  uint32_t append(const Bytes& data) {
    const auto at = uint32_t(b.size());
    b += data;
    return at;
  }
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Appends a directory; returns its offset. The next-directory field is written as `next`.
  uint32_t directory(const std::vector<Entry>& entries, uint32_t next) {
    const auto at = uint32_t(b.size());
    Bytes d(2 + 12 * entries.size() + 4, '\0');
    put16(d, 0, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      put16(d, 2 + 12 * i, entries[i].tag);
      put16(d, 4 + 12 * i, entries[i].type);
      put32(d, 6 + 12 * i, entries[i].count);
      put32(d, 10 + 12 * i, entries[i].value);
    }
    put32(d, 2 + 12 * entries.size(), next);
    b += d;
    return at;
  }
  void setNext(uint32_t dir, uint16_t entries, uint32_t next) { put32(b, dir + 2 + 12 * entries, next); }
  void setFirst(uint32_t dir) { put32(b, 4, dir); }
};

std::string writeTemp(const std::string& name, const Bytes& bytes) {
  const std::string path = pm::test::makeTempDir("preview") + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, bytes));
  return path;
}

Bytes thumbnail(const std::string& path) {
  size_t n = 0;
  uint8_t* p = fennic_thumbnail_jpeg(path.c_str(), &n);
  if (p == nullptr) return {};
  Bytes out(reinterpret_cast<const char*>(p), n);
  fennic_free_bytes(p);
  return out;
}

TEST(FennicPreview, PlantedJpegsComeBackByteForByteLargestFirst) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed";
  const std::string dir = pm::test::makeTempDir("jpegs");
  const std::string small = dir + "/small.jpg", large = dir + "/large.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "32x24", "xc:red", small}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "320x240", "plasma:", "-quality", "90", large}), 0);
  const Bytes small_bytes = pm::test::readFile(small), large_bytes = pm::test::readFile(large);
  ASSERT_LT(small_bytes.size(), large_bytes.size());
  struct Case {
    std::vector<std::string> previews;
    const Bytes* expected;
  };
  const Case cases[] = {
      {{small}, &small_bytes}, {{small, large}, &large_bytes}, {{large, small}, &large_bytes}};
  for (const Case& k : cases) {
    std::vector<std::string> args = {"--size", "64x48"};
    for (const auto& p : k.previews) args.insert(args.end(), {"--preview", p});
    const std::string dng = fennic_test::makeDng("preview.dng", args);
    ASSERT_FALSE(dng.empty());
    EXPECT_EQ(thumbnail(dng), *k.expected);
  }
}

TEST(FennicPreview, DirectoryWalkSurvivesLoopsAndRefusesBadStreams) {
  const Bytes good = syntheticJpeg(300);
  const Bytes bigger_lossless = syntheticJpeg(900, 0x55, 0xC3);
  const Bytes bigger_frameless = [] {
    Bytes j = syntheticJpeg(700);
    j[10 + 1] = '\xC4'; // the frame header becomes a table segment
    return j;
  }();
  // 1: next-directory points at itself; 2: two directories point at each other and list the
  // larger bad streams as JPEG strips (compression 7); 3: a chain of 80 directories with the
  // preview in the last one (past the 64-directory bound).
  {
    TiffBuilder t;
    const uint32_t jpeg = t.append(good);
    const uint32_t d = t.directory({{513, 4, 1, jpeg}, {514, 4, 1, uint32_t(good.size())}}, 0);
    t.setNext(d, 2, d);
    t.setFirst(d);
    EXPECT_EQ(thumbnail(writeTemp("self.tif", t.b)), good) << "self loop";
  }
  {
    TiffBuilder t;
    const uint32_t jpeg = t.append(good), lossless = t.append(bigger_lossless),
                   frameless = t.append(bigger_frameless);
    const uint32_t a = t.directory(
        {{259, 3, 1, 7}, {273, 4, 1, lossless}, {279, 4, 1, uint32_t(bigger_lossless.size())}}, 0);
    const uint32_t b = t.directory({{259, 3, 1, 6},
                                    {273, 4, 1, frameless},
                                    {279, 4, 1, uint32_t(bigger_frameless.size())},
                                    {513, 4, 1, jpeg},
                                    {514, 4, 1, uint32_t(good.size())},
                                    {330, 4, 1, a}},
                                   a);
    t.setNext(a, 3, b);
    t.setFirst(b);
    EXPECT_EQ(thumbnail(writeTemp("pair.tif", t.b)), good) << "mutual loop with bad streams";
  }
  {
    TiffBuilder t;
    const uint32_t jpeg = t.append(good);
    std::vector<uint32_t> dirs;
    for (int i = 0; i < 80; ++i)
      dirs.push_back(i == 79 ? t.directory({{513, 4, 1, jpeg}, {514, 4, 1, uint32_t(good.size())}}, 0)
                             : t.directory({{259, 3, 1, 1}}, 0));
    for (int i = 0; i + 1 < 80; ++i) t.setNext(dirs[size_t(i)], 1, dirs[size_t(i) + 1]);
    t.setFirst(dirs[0]);
    // The walk stops at 64 directories; the fallback scan then still finds the stream.
    EXPECT_EQ(thumbnail(writeTemp("chain.tif", t.b)), good) << "long chain";
  }
}

TEST(FennicPreview, ScanFindsTheLongestStreamInAContainerThatIsNotTiff) {
  const Bytes thumb = syntheticJpeg(1000);
  // A 20 MB preview whose APP1 segment holds a small thumbnail of its own.
  Bytes big = syntheticJpeg(20 * 1024 * 1024, 0x3C);
  const Bytes inner = syntheticJpeg(64);
  Bytes app1 = {'\xFF', '\xE1', 0, 0};
  TiffBuilder::put16(app1, 2, 0); // set below (big-endian)
  app1 += inner;
  const size_t seg = app1.size() - 2;
  app1[2] = char(seg >> 8);
  app1[3] = char(seg & 0xFF);
  big.insert(2, app1);
  Bytes container = "FUJIFILMCCD-RAW 0201FF383501";
  container += Bytes(4096, '\x11') + thumb + Bytes(100, '\x22') + big + Bytes(5000, '\x33');
  const std::string path = writeTemp("container.raf", container);
  const Bytes got = thumbnail(path);
  ASSERT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

TEST(FennicPreview, StreamCheckRejectsDamagedStreams) {
  struct Case {
    const char* label;
    Bytes bytes;
    bool ok;
  };
  Bytes truncated = syntheticJpeg(100);
  truncated.resize(truncated.size() - 2);
  Bytes bad_length = syntheticJpeg(100);
  bad_length[4] = 0;
  bad_length[5] = 1; // APP0 length 1 (< 2)
  const Case cases[] = {{"valid", syntheticJpeg(100), true},
                        {"lossless frame", syntheticJpeg(100, 0x55, 0xC3), false},
                        {"no end marker", truncated, false},
                        {"segment length below 2", bad_length, false},
                        {"progressive frame", syntheticJpeg(100, 0x55, 0xC2), true}};
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const auto r = fennic::scanJpegStream(p, c.bytes.size(), 0, c.bytes.size());
    EXPECT_EQ(r.ok, c.ok) << c.label;
    if (c.ok) {
      EXPECT_EQ(r.stream_length, c.bytes.size()) << c.label;
    }
  }
  // A file full of start signatures that never end is refused after a bounded scan.
  Bytes flood;
  while (flood.size() < 256 * 1024) flood += Bytes{'\xFF', '\xD8', '\xFF', '\xC0', '\x00', '\x0B'};
  EXPECT_FALSE(fennic::findEmbeddedPreview(reinterpret_cast<const uint8_t*>(flood.data()), flood.size()));
}

} // namespace
