// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache: names checked against python3's own FNV-1a, files read back by python3,
// damaged and hostile files refused before they can make the load allocate, and the store's rules.
#include "develop/raw_cache.h"

#include "decode/raw_engine.h"
#include "develop/decoded_records.h"
#include "develop/raw_cache_halves.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/input_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace {

using namespace pm::develop;

thread_local JWRawCacheEngineTerms tRawCacheTerms;

// Tests set the engine state per thread through this source.
class RawCache : public ::testing::Test {
protected:
  void SetUp() override {
    tRawCacheTerms = {};
    JWRawCacheSetEngineTermsSource([] { return tRawCacheTerms; });
    folder_ = pm::test::makeTempDir("rawcache");
    JWRawCacheSetDirectory(folder_);
  }
  void TearDown() override {
    JWRawCacheWaitForWrites();
    JWRawCacheSetEngineTermsSource(nullptr);
    JWRawCacheSetAllocationHookForTesting(nullptr);
    vxlib::imageio::setPixelBufferLimitForTesting(0);
    tRawCacheTerms = {};
  }
  std::string source(const std::string& name, const std::string& bytes = "raw file bytes") {
    const std::string path = pm::test::makeTempDir("src") + "/" + name;
    EXPECT_TRUE(pm::test::writeFile(path, bytes));
    return path;
  }
  std::string folder_;
};

// A record as the decoders make it (C heap), with its metadata.
struct RawCacheRecord {
  FennicImage image{};
  std::vector<float> pixels;
  RawCacheRecord(int32_t w, int32_t h, const std::vector<float>& values) {
    image.width = w;
    image.height = h;
    image.channels = 3;
    pixels.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = values[i % values.size()];
    image.pixels = pixels.data();
    image.orientation = 6;
    image.iso = 400;
    image.exposure_time = 0.125f;
    image.f_number = 2.8f;
    image.focal_length = 35;
    image.wb[0] = 2.0f;
    image.wb[1] = 1.0f;
    image.wb[2] = 1.5f;
    std::strcpy(image.make, "Maker");
    std::strcpy(image.model, "Model X");
  }
};

struct RawCacheNameCase {
  const char* what;
  int32_t sizeCode;
  JWRawCacheEngineTerms terms;
};

// The name is an FNV-1a of the rule's bytes; python3 builds the same bytes from the file's own
// status and the engine terms, and hashes them independently.
TEST_F(RawCache, NamesEqualPythonHashOfTheSameBytes) {
  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string path = source("IMG_0001.dng");
  JWRawCacheEngineTerms repair;
  repair.hotPixelRepair = true;
  JWRawCacheEngineTerms classic = repair;
  classic.classicActive = true;
  classic.classicVersion = "mossgrain-raw 0.4.0 (x86-64, fast paths)";
  classic.classicKeySuffix = "|mgmosaic1";
  JWRawCacheEngineTerms wide = classic;
  wide.threadWide = true;
  wide.wideDecoderInstalled = true;
  wide.wideKeySuffix = "|pcm1";
  JWRawCacheEngineTerms wideNoDecoder = classic;
  wideNoDecoder.threadWide = true;
  JWRawCacheEngineTerms wideBridge = repair;
  wideBridge.threadWide = true;
  wideBridge.wideDecoderInstalled = true;
  wideBridge.wideKeySuffix = "|pcm1";
  const RawCacheNameCase cases[] = {
      {"bridge", 0, {}},
      {"bridge half", 1, {}},
      {"repair", 0, repair},
      {"repair half", 1, repair},
      {"classic", 0, classic},
      {"classic wide", 0, wide},
      {"classic, wide flag without its decoder", 0, wideNoDecoder},
      {"bridge with the wide flag", 0, wideBridge},
      {"edge", 2400, classic},
      {"wide edge", 2, wide},
  };
  std::ostringstream script;
  script << "import os, sys\n"
            "def fnv(h, b):\n"
            "    for c in b:\n"
            "        h = ((h ^ c) * 0x100000001b3) % (1 << 64)\n"
            "    return h\n"
            "path, generation = sys.argv[1], sys.argv[2]\n"
            "st = os.stat(path)\n"
            "sec, ns = divmod(st.st_mtime_ns, 10**9)\n"
            "head = path.encode() + st.st_size.to_bytes(8, 'little', signed=True) + "
            "sec.to_bytes(8, 'little', signed=True) + ns.to_bytes(8, 'little', signed=True)\n"
            "for line in sys.stdin.read().splitlines():\n"
            "    code, repair, classic, version, suffix, wide, wideok, widesuffix = line.split('\\t')\n"
            "    code = int(code)\n"
            "    b = head\n"
            "    if repair == '1': b += ('|hp1|k%.2f' % 7.0).encode()\n"
            "    if classic == '1':\n"
            "        b += ('|' + version.split(' (')[0] + suffix).encode()\n"
            "        if wide == '1' and wideok == '1': b += ('|wide' + widesuffix).encode()\n"
            "    else: b += ('|' + generation).encode()\n"
            "    if code >= 2: b += ('|edge%d' % code).encode()\n"
            "    h1 = fnv(0x4a18ec5ab429cd1e, b)\n"
            "    h2 = fnv(h1 ^ 0x9e3779b97f4a7c15, path.encode())\n"
            "    tag = 'f' if code == 0 else 'h' if code == 1 else 'e%d' % code\n"
            "    print('%016x%016x.%s.rawf16' % (h1, h2, tag))\n";
  std::string input;
  std::vector<std::string> ours;
  for (const RawCacheNameCase& c : cases) {
    const JWRawCacheEngineTerms& t = c.terms;
    input += std::to_string(c.sizeCode) + "\t" + (t.hotPixelRepair ? "1" : "0") + "\t" +
             (t.classicActive ? "1" : "0") + "\t" + t.classicVersion + "\t" + t.classicKeySuffix + "\t" +
             (t.threadWide ? "1" : "0") + "\t" + (t.wideDecoderInstalled ? "1" : "0") + "\t" +
             t.wideKeySuffix + "\n";
    const std::string name = JWRawCachePathFor(folder_, path, c.sizeCode, t);
    ASSERT_EQ(name.rfind(folder_ + "/", 0), 0u) << c.what;
    ours.push_back(name.substr(folder_.size() + 1));
  }
  std::string output;
  ASSERT_EQ(
      pm::test::run({"python3", "-c", script.str(), path, std::string(pm::decode::kBridgePictureGeneration)},
                    &output, input),
      0)
      << output;
  std::istringstream lines(output);
  for (size_t i = 0; i < ours.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << cases[i].what;
    EXPECT_EQ(ours[i], line) << cases[i].what;
  }
  // Repair on and off, Classic, wide and edges all give files of their own, except the wide
  // flag where it has no wide decoder or no Classic engine to change.
  EXPECT_NE(ours[0], ours[2]);
  EXPECT_NE(ours[2], ours[4]);
  EXPECT_NE(ours[4], ours[5]);
  EXPECT_EQ(ours[4], ours[6]);
  EXPECT_EQ(ours[2], ours[7]);
  EXPECT_EQ(ours[8].substr(33), "e2400.rawf16");
  EXPECT_EQ(ours[1].substr(33), "h.rawf16");
  // The one-argument form reads the installed source.
  tRawCacheTerms = wide;
  EXPECT_EQ(JWRawCachePathFor(folder_, path, 0), folder_ + "/" + ours[5]);
}

TEST_F(RawCache, NameFollowsTheSourceFileAndNeedsIt) {
  const std::string path = source("a.nef");
  const std::string first = JWRawCachePathFor(folder_, path, 0);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(JWRawCachePathFor(folder_, path, 0), first);
  const timespec times[2] = {{1000000000, 5}, {1000000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::string touched = JWRawCachePathFor(folder_, path, 0);
  EXPECT_NE(touched, first);
  const timespec later[2] = {{1000000000, 6}, {1000000000, 6}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_NE(JWRawCachePathFor(folder_, path, 0), touched); // nanoseconds count too
  ASSERT_TRUE(pm::test::writeFile(path, "longer raw file bytes"));
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_NE(JWRawCachePathFor(folder_, path, 0), touched); // and the size
  EXPECT_EQ(JWRawCachePathFor(folder_, folder_ + "/missing.nef", 0), "");
  EXPECT_EQ(JWRawCachePathFor("", path, 0), "");
}

// A stored record reads back through our load and through python3 (raw inflate, "e" halves).
TEST_F(RawCache, StoredFileReadsBackHereAndInPython) {
  const std::string path = source("b.dng");
  const std::string cache = JWRawCachePathFor(folder_, path, 1);
  RawCacheRecord rec(5, 3, {0.5f, 1.0f / 3.0f, 2.0f, -0.25f, 70000.0f, 1e-3f, 0.0f});
  JWRawCacheStoreAsync(cache, &rec.image, 1);
  JWRawCacheWaitForWrites();
  ASSERT_EQ(pm::test::namesIn(folder_).size(), 1u);

  FennicImage* loaded = JWRawCacheLoad(cache, 1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, 5);
  EXPECT_EQ(loaded->height, 3);
  EXPECT_EQ(loaded->channels, 3);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(loaded) + 24,
                        reinterpret_cast<const uint8_t*>(&rec.image) + 24, 160),
            0);
  for (size_t i = 0; i < rec.pixels.size(); ++i)
    ASSERT_EQ(loaded->pixels[i], JWRawCacheFloatFromHalf(JWRawCacheHalfFromFloat(rec.pixels[i], false))) << i;
  EXPECT_EQ(loaded->pixels[3], 0.0f);     // -0.25 without the wide flag
  EXPECT_EQ(loaded->pixels[4], 65504.0f); // 70000
  // The loaded record belongs to the program's heap, never to the bridge.
  EXPECT_TRUE(JWReleaseClassicRecord(loaded));

  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string script =
      "import struct, sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "magic, ver, w, h, ch, code, raw, comp = struct.unpack('<4sIiiiiQQ', d[:40])\n"
      "assert magic == b'JWRW' and ver == 1 and ch == 3 and raw == w * h * 6 and comp == len(d) - 200\n"
      "body = zlib.decompress(d[200:200 + comp], -15)\n"
      "assert len(body) == raw\n"
      "s = struct.unpack('<%de' % (w * h * 3), body)\n"
      "o, iso, et, fn, fl, r, g, b = struct.unpack('<i7f', d[40:72])\n"
      "make = d[72:136].split(b'\\0')[0].decode(); model = d[136:200].split(b'\\0')[0].decode()\n"
      "print(w, h, code, o, iso, et, fn, fl, r, g, b, make + '|' + model)\n"
      "print(' '.join(repr(v) for v in s[:7]))\n";
  std::string output;
  ASSERT_EQ(pm::test::run({"python3", "-c", script, cache}, &output), 0) << output;
  EXPECT_EQ(output, "5 3 1 6 400.0 0.125 2.799999952316284 35.0 2.0 1.0 1.5 Maker|Model X\n"
                    "0.5 0.333251953125 2.0 0.0 65504.0 0.0010004043579101562 0.0\n");
}

TEST_F(RawCache, WideFlagKeepsNegativesInTheFile) {
  const std::string path = source("w.dng");
  tRawCacheTerms.threadWide = true;
  const std::string cache = JWRawCachePathFor(folder_, path, 0);
  RawCacheRecord rec(2, 1, {-0.25f, -70000.0f, 0.75f, std::nanf(""), -1e-9f, 1.0f});
  JWRawCacheStoreAsync(cache, &rec.image, 0);
  JWRawCacheWaitForWrites();
  tRawCacheTerms.threadWide = false; // the load keeps what the file holds
  FennicImage* loaded = JWRawCacheLoad(cache, 0);
  ASSERT_NE(loaded, nullptr);
  const float expected[] = {-0.25f, -65504.0f, 0.75f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded->pixels[i], expected[i]) << i;
  EXPECT_TRUE(JWReleaseClassicRecord(loaded));
}

// A flat picture compresses as far as DEFLATE goes; its file must still pass the payload check.
TEST_F(RawCache, FlatPictureCompressesAndLoads) {
  const std::string path = source("flat.dng");
  const std::string cache = JWRawCachePathFor(folder_, path, 0);
  RawCacheRecord rec(1024, 512, {0.0f});
  JWRawCacheStoreAsync(cache, &rec.image, 0);
  JWRawCacheWaitForWrites();
  const size_t fileSize = pm::test::readFile(cache).size();
  EXPECT_LT(fileSize, 200u + 1024 * 512 * 6 / 500); // far beyond any photo's ratio
  FennicImage* loaded = JWRawCacheLoad(cache, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->pixels[1024 * 512 * 3 - 1], 0.0f);
  JWReleaseClassicRecord(loaded);
}

TEST_F(RawCache, HalfSizeFileNeverServesFullSize) {
  const std::string path = source("c.dng");
  const std::string half = JWRawCachePathFor(folder_, path, 1);
  const std::string full = JWRawCachePathFor(folder_, path, 0);
  EXPECT_NE(half, full);
  RawCacheRecord rec(4, 4, {0.25f});
  JWRawCacheStoreAsync(half, &rec.image, 1);
  JWRawCacheWaitForWrites();
  EXPECT_EQ(JWRawCacheLoad(full, 0), nullptr); // no such file
  EXPECT_EQ(JWRawCacheLoad(half, 0), nullptr); // the header's size code is checked too
  EXPECT_EQ(JWRawCacheLoad(half, 2400), nullptr);
  FennicImage* ok = JWRawCacheLoad(half, 1);
  ASSERT_NE(ok, nullptr);
  JWReleaseClassicRecord(ok);
}

TEST_F(RawCache, TwoStoresWriteOnce) {
  const std::string path = source("d.dng");
  const std::string cache = JWRawCachePathFor(folder_, path, 0);
  RawCacheRecord first(3, 2, {0.5f});
  RawCacheRecord second(3, 2, {0.75f});
  JWRawCacheStoreAsync(cache, &first.image, 0);
  JWRawCacheStoreAsync(cache, &second.image, 0); // converted at once: the first record may go
  JWRawCacheWaitForWrites();
  EXPECT_EQ(pm::test::namesIn(folder_).size(), 1u);
  FennicImage* loaded = JWRawCacheLoad(cache, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->pixels[0], 0.5f);
  JWReleaseClassicRecord(loaded);
}

TEST_F(RawCache, StoreIgnoresUnusableRecords) {
  const std::string cache = folder_ + "/x.f.rawf16";
  RawCacheRecord rec(2, 2, {1.0f});
  FennicImage noPixels = rec.image;
  noPixels.pixels = nullptr;
  FennicImage fourChannels = rec.image;
  fourChannels.channels = 4;
  FennicImage noWidth = rec.image;
  noWidth.width = 0;
  FennicImage negativeHeight = rec.image;
  negativeHeight.height = -2;
  const std::vector<const FennicImage*> unusable = {nullptr, &noPixels, &fourChannels, &noWidth,
                                                    &negativeHeight};
  for (const FennicImage* r : unusable) JWRawCacheStoreAsync(cache, r, 0);
  JWRawCacheStoreAsync("", &rec.image, 0);
  JWRawCacheWaitForWrites();
  EXPECT_TRUE(pm::test::namesIn(folder_).empty());
}

TEST_F(RawCache, LoadTouchesTheFileAndCutsUnterminatedTexts) {
  const std::string path = source("e.dng");
  const std::string cache = JWRawCachePathFor(folder_, path, 0);
  RawCacheRecord rec(2, 2, {1.0f});
  std::memset(rec.image.make, 'M', sizeof rec.image.make);   // no NUL at all
  std::memset(rec.image.model, 'N', sizeof rec.image.model); // neither
  JWRawCacheStoreAsync(cache, &rec.image, 0);
  JWRawCacheWaitForWrites();
  const timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, cache.c_str(), old, 0), 0);
  FennicImage* loaded = JWRawCacheLoad(cache, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::string(loaded->make), std::string(63, 'M'));
  EXPECT_EQ(std::string(loaded->model), std::string(63, 'N'));
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000000);
  EXPECT_GT(st.st_atim.tv_sec, 1000000);
  JWReleaseClassicRecord(loaded);
}

// --- Damaged and hostile files -------------------------------------------------------------

size_t gRawCacheLargestAllocation = 0;
bool gRawCacheFailFloats = false;

bool rawCacheRecordAllocation(size_t bytes) {
  gRawCacheLargestAllocation = std::max(gRawCacheLargestAllocation, bytes);
  return !(gRawCacheFailFloats && bytes == 4 * 4 * 3 * sizeof(float));
}

void rawCachePut32(std::string& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + size_t(i)] = char(v >> (8 * i));
}

void rawCachePut64(std::string& file, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) file[at + size_t(i)] = char(v >> (8 * i));
}

struct RawCacheDamage {
  const char* what;
  void (*damage)(std::string& file);
  bool allocates; // whether the load may allocate at all before it refuses
};

// A 4 × 4 full-size file as the store writes it, damaged in one way at a time. Each damage gives
// null, and none lets the load ask for more than the file itself could justify.
TEST_F(RawCache, DamagedFilesGiveNullWithoutLargeAllocations) {
  const std::string path = source("f.dng");
  const std::string cache = JWRawCachePathFor(folder_, path, 0);
  RawCacheRecord rec(4, 4, {0.1f, 0.2f, 0.3f, 0.9f, 0.01f});
  JWRawCacheStoreAsync(cache, &rec.image, 0);
  JWRawCacheWaitForWrites();
  const std::string good = pm::test::readFile(cache);
  ASSERT_GT(good.size(), 200u);

  const RawCacheDamage damages[] = {
      {"empty file", [](std::string& f) { f.clear(); }, false},
      {"short header", [](std::string& f) { f.resize(199); }, false},
      {"truncated after the header", [](std::string& f) { f.resize(200); }, false},
      {"truncated payload", [](std::string& f) { f.resize(f.size() - 3); }, false},
      {"wrong magic", [](std::string& f) { f[0] = 'X'; }, false},
      {"version 2", [](std::string& f) { rawCachePut32(f, 4, 2); }, false},
      {"four channels", [](std::string& f) { rawCachePut32(f, 16, 4); }, false},
      {"half-size code", [](std::string& f) { rawCachePut32(f, 20, 1); }, false},
      {"width 0", [](std::string& f) { rawCachePut32(f, 8, 0); }, false},
      {"negative height", [](std::string& f) { rawCachePut32(f, 12, uint32_t(-4)); }, false},
      {"raw count off by one", [](std::string& f) { rawCachePut64(f, 24, 4 * 4 * 6 + 1); }, false},
      {"compressed count 0", [](std::string& f) { rawCachePut64(f, 32, 0); }, false},
      {"count past the end", [](std::string& f) { rawCachePut64(f, 32, f.size() - 199); }, false},
      {"count of terabytes", [](std::string& f) { rawCachePut64(f, 32, uint64_t(1) << 42); }, false},
      {"giant picture, wrapping raw count",
       [](std::string& f) {
         rawCachePut32(f, 8, 0x7FFFFFFF);
         rawCachePut32(f, 12, 0x7FFFFFFF);
         rawCachePut64(f, 24, uint64_t(0x7FFFFFFF) * 0x7FFFFFFF * 6); // wraps in 64 bits
       },
       false},
      {"giant picture, honest raw count",
       [](std::string& f) {
         rawCachePut32(f, 8, 200000);
         rawCachePut32(f, 12, 200000);
         rawCachePut64(f, 24, uint64_t(200000) * 200000 * 6);
       },
       false},
      {"picture larger than its payload can hold",
       [](std::string& f) {
         rawCachePut32(f, 8, 1000);
         rawCachePut32(f, 12, 1000);
         rawCachePut64(f, 24, uint64_t(1000) * 1000 * 6);
       },
       false},
      {"inflates to fewer samples",
       [](std::string& f) {
         // A larger picture's header over the 4 × 4 payload.
         rawCachePut32(f, 8, 5);
         rawCachePut64(f, 24, 5 * 4 * 6);
       },
       true},
      {"inflates to more samples",
       [](std::string& f) {
         rawCachePut32(f, 8, 3);
         rawCachePut64(f, 24, 3 * 4 * 6);
       },
       true},
      {"garbage payload",
       [](std::string& f) {
         for (size_t i = 200; i < f.size(); ++i) f[i] = char(0xFF);
       },
       true},
  };
  JWRawCacheSetAllocationHookForTesting(rawCacheRecordAllocation);
  for (const RawCacheDamage& d : damages) {
    std::string file = good;
    d.damage(file);
    ASSERT_TRUE(pm::test::writeFile(cache, file));
    gRawCacheLargestAllocation = 0;
    EXPECT_EQ(JWRawCacheLoad(cache, 0), nullptr) << d.what;
    if (d.allocates) {
      EXPECT_LE(gRawCacheLargestAllocation, 5u * 4 * 6) << d.what;
    } else {
      EXPECT_EQ(gRawCacheLargestAllocation, 0u) << d.what;
    }
    EXPECT_EQ(pm::test::readFile(cache), file) << d.what; // left as it was, for the pruning
  }

  // The good file loads; over a lowered pixel ceiling it is refused before any allocation.
  ASSERT_TRUE(pm::test::writeFile(cache, good));
  gRawCacheLargestAllocation = 0;
  vxlib::imageio::setPixelBufferLimitForTesting(4 * 4 * 12 - 1);
  EXPECT_EQ(JWRawCacheLoad(cache, 0), nullptr);
  EXPECT_EQ(gRawCacheLargestAllocation, 0u);
  vxlib::imageio::setPixelBufferLimitForTesting(4 * 4 * 12);
  FennicImage* loaded = JWRawCacheLoad(cache, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(JWReleaseClassicRecord(loaded));

  // A failed pixel allocation frees what was made (the leak check sees it) and gives null.
  gRawCacheFailFloats = true;
  EXPECT_EQ(JWRawCacheLoad(cache, 0), nullptr);
  gRawCacheFailFloats = false;

  // Not a regular file, or nothing there.
  EXPECT_EQ(JWRawCacheLoad(folder_, 0), nullptr);
  EXPECT_EQ(JWRawCacheLoad(folder_ + "/none.f.rawf16", 0), nullptr);
  EXPECT_EQ(JWRawCacheLoad("", 0), nullptr);
}

int gRawCacheReadFault = 0;      // errno value for the chosen read, or 0
bool gRawCacheShortRead = false; // the chosen read gets one byte less and the file ends there
int gRawCacheFaultyRead = 0;     // which read (1 the header, 2 the payload)
int gRawCacheReads = 0;

int rawCacheReadFaults(pm::InputFileStep step, const std::string&, size_t* length) {
  if (step != pm::InputFileStep::Read || ++gRawCacheReads != gRawCacheFaultyRead) return 0;
  if (gRawCacheShortRead && length && *length > 1) {
    *length -= 1;
    return pm::kInputFileEnd;
  }
  return gRawCacheReadFault;
}

// A failed or short read of the header or of the payload gives null, as a missing file does.
TEST_F(RawCache, ReadFailuresGiveNull) {
  const std::string path = source("g.dng");
  const std::string cache = JWRawCachePathFor(folder_, path, 0);
  RawCacheRecord rec(4, 2, {0.5f});
  JWRawCacheStoreAsync(cache, &rec.image, 0);
  JWRawCacheWaitForWrites();
  pm::setInputFileFaultHook(rawCacheReadFaults);
  for (int read : {1, 2}) {
    for (bool shortRead : {false, true}) {
      gRawCacheReads = 0;
      gRawCacheFaultyRead = read;
      gRawCacheShortRead = shortRead;
      gRawCacheReadFault = shortRead ? 0 : EIO;
      EXPECT_EQ(JWRawCacheLoad(cache, 0), nullptr) << "read " << read << (shortRead ? " short" : " failed");
      EXPECT_GE(gRawCacheReads, read);
    }
  }
  gRawCacheFaultyRead = 0;
  FennicImage* loaded = JWRawCacheLoad(cache, 0);
  pm::setInputFileFaultHook(nullptr);
  ASSERT_NE(loaded, nullptr);
  JWReleaseClassicRecord(loaded);
}

TEST_F(RawCache, SetDirectoryCreatesOneLevel) {
  const std::string dir = pm::test::makeTempDir("cachedir") + "/RawDecode";
  JWRawCacheSetDirectory(dir);
  EXPECT_EQ(JWRawCacheDirectory(), dir);
  struct stat st {};
  EXPECT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  JWRawCacheSetDirectory(dir); // existing is fine
  EXPECT_EQ(JWRawCacheDirectory(), dir);
  const std::string deep = dir + "/a/b";
  JWRawCacheSetDirectory(deep);
  EXPECT_NE(::stat(deep.c_str(), &st), 0); // only one level is made
  JWRawCacheSetDirectory("");
  EXPECT_EQ(JWRawCacheDirectory(), "");
}

} // namespace
