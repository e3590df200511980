// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache's stored-block payloads: a noisy picture is written as DEFLATE stored blocks
// that python3's zlib inflates, loads straight from the blocks, and streams of other writers over
// the same samples still load; damaged layouts and failing reads give null.
#include "develop/decoded_records.h"
#include "develop/raw_cache.h"
#include "develop/raw_cache_halves.h"
#include "develop/raw_cache_write.h"
#include "foundation/input_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pm::develop;

// 256 × 128 × 3 halves: 196608 bytes, three full blocks and a last one of 6 bytes.
constexpr int32_t kW = 256, kH = 128;
constexpr size_t kSamples = size_t(kW) * kH * 3;
constexpr size_t kRawBytes = kSamples * 2;

class RawCacheStored : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = pm::test::makeTempDir("rawcache");
    JWRawCacheSetDirectory(folder_);
    source_ = pm::test::makeTempDir("src") + "/noisy.dng";
    ASSERT_TRUE(pm::test::writeFile(source_, "raw file bytes"));
    cache_ = JWRawCachePathFor(folder_, source_, 0);
    // Sensor-like noise over the whole half range a photo uses: DEFLATE leaves most of it.
    pixels_.resize(kSamples);
    uint32_t s = 0x2545F491u;
    for (float& v : pixels_) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      v = float(s & 0xFFFFF) / float(0x100000) * 4.0f;
    }
    image_.width = kW;
    image_.height = kH;
    image_.channels = 3;
    image_.pixels = pixels_.data();
    image_.iso = 800;
    std::strcpy(image_.make, "Maker");
    JWRawCacheStoreAsync(cache_, &image_, 0);
    JWRawCacheWaitForWrites();
    file_ = pm::test::readFile(cache_);
  }
  void TearDown() override {
    pm::setInputFileFaultHook(nullptr);
    JWRawCacheSetAllocationHookForTesting(nullptr);
  }

  // The halves the store writes for the picture.
  std::string halves() const {
    std::string out(kRawBytes, '\0');
    for (size_t i = 0; i < kSamples; ++i) {
      const uint16_t h = JWRawCacheHalfFromFloat(pixels_[i], false);
      out[2 * i] = char(h & 0xFF);
      out[2 * i + 1] = char(h >> 8);
    }
    return out;
  }

  // Every sample of a loaded record is the half the file holds.
  void expectSamples(FennicImage* loaded, const char* what) {
    ASSERT_NE(loaded, nullptr) << what;
    EXPECT_EQ(loaded->width, kW) << what;
    EXPECT_EQ(loaded->height, kH) << what;
    EXPECT_EQ(loaded->iso, 800u) << what;
    for (size_t i = 0; i < kSamples; ++i)
      ASSERT_EQ(loaded->pixels[i], JWRawCacheFloatFromHalf(JWRawCacheHalfFromFloat(pixels_[i], false)))
          << what << ", sample " << i;
    EXPECT_TRUE(JWReleaseClassicRecord(loaded)) << what;
  }

  std::string folder_, source_, cache_, file_;
  std::vector<float> pixels_;
  FennicImage image_{};
};

TEST_F(RawCacheStored, NoisyPictureIsStoredInBlocksThatAnyInflaterReads) {
  ASSERT_EQ(file_.size(), kRawCacheHeaderBytes + rawCacheStoredStreamBytes(kRawBytes));
  EXPECT_EQ(rawCacheStoredStreamBytes(kRawBytes), kRawBytes + 4 * 5);
  expectSamples(JWRawCacheLoad(cache_, 0), "our load");

  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string out = pm::test::makeTempDir("py") + "/body";
  const std::string script =
      "import struct, sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "magic, ver, w, h, ch, code, raw, comp = struct.unpack('<4sIiiiiQQ', d[:40])\n"
      "assert magic == b'JWRW' and ver == 1 and raw == w * h * 6 and comp == len(d) - 200\n"
      "body = zlib.decompress(d[200:200 + comp], -15)\n"
      "assert len(body) == raw\n"
      "open(sys.argv[2], 'wb').write(body)\n";
  std::string output;
  ASSERT_EQ(pm::test::run({"python3", "-c", script, cache_, out}, &output), 0) << output;
  EXPECT_TRUE(pm::test::readFile(out) == halves());
}

// The same header and samples as written by zlib at other levels (level 0: stored blocks of
// zlib's own sizes): each is an ordinary stream to us, inflated as the format allows.
TEST_F(RawCacheStored, OtherWritersStreamsOfTheSameSamplesLoad) {
  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string body = pm::test::makeTempDir("py") + "/body";
  ASSERT_TRUE(pm::test::writeFile(body, halves()));
  for (int level : {0, 1, 9}) {
    const std::string script =
        "import struct, sys, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "c = zlib.compressobj(" +
        std::to_string(level) +
        ", zlib.DEFLATED, -15)\n"
        "s = c.compress(open(sys.argv[2], 'rb').read()) + c.flush()\n"
        "open(sys.argv[1], 'wb').write(d[:32] + struct.pack('<Q', len(s)) + d[40:200] + s)\n";
    ASSERT_TRUE(pm::test::writeFile(cache_, file_));
    std::string output;
    ASSERT_EQ(pm::test::run({"python3", "-c", script, cache_, body}, &output), 0) << output;
    ASSERT_NE(pm::test::readFile(cache_).size(), file_.size()) << "level " << level;
    expectSamples(JWRawCacheLoad(cache_, 0), ("zlib level " + std::to_string(level)).c_str());
  }
}

size_t gLargestAllocation = 0;
bool recordAllocation(size_t bytes) {
  gLargestAllocation = std::max(gLargestAllocation, bytes);
  return true;
}

struct StoredDamage {
  const char* what;
  size_t at;    // the byte changed
  char value;   // its new value
  bool samples; // whether the load may allocate the samples before it refuses
};

// Block b's header starts at 200 + b × 65539.
constexpr size_t blockHeader(size_t b) {
  return kRawCacheHeaderBytes + b * (kRawCacheStoredHeaderBytes + kRawCacheStoredBlockBytes);
}

TEST_F(RawCacheStored, DamagedLayoutsGiveNull) {
  const StoredDamage damages[] = {
      {"first block marked final", blockHeader(0), 1, false},
      {"last block not final", blockHeader(3), 0, false},
      {"last block's length", blockHeader(3) + 1, 7, false},
      {"a middle block's length", blockHeader(1) + 1, char(0xFD), true},
      {"a middle block's complement", blockHeader(2) + 3, 0, true},
      {"a middle block marked final", blockHeader(2), 1, true},
  };
  JWRawCacheSetAllocationHookForTesting(recordAllocation);
  for (const StoredDamage& d : damages) {
    std::string file = file_;
    file[d.at] = d.value;
    ASSERT_TRUE(pm::test::writeFile(cache_, file));
    gLargestAllocation = 0;
    EXPECT_EQ(JWRawCacheLoad(cache_, 0), nullptr) << d.what;
    if (!d.samples) EXPECT_LT(gLargestAllocation, kSamples * sizeof(float)) << d.what;
  }
  // Cut by one byte: the header's length no longer fits the file.
  ASSERT_TRUE(pm::test::writeFile(cache_, file_.substr(0, file_.size() - 1)));
  gLargestAllocation = 0;
  EXPECT_EQ(JWRawCacheLoad(cache_, 0), nullptr);
  EXPECT_EQ(gLargestAllocation, 0u);
}

std::atomic<int> gReads{0};
std::atomic<int> gFailOnly{0}; // only this read fails (0: none)

int readFaults(pm::InputFileStep step, const std::string&, size_t*) {
  if (step != pm::InputFileStep::Read) return 0;
  return gFailOnly == ++gReads ? EIO : 0;
}

// Reads: 1 the header, 2 and 3 the first and last block headers, then the blocks (4 to 7). Any
// one that fails gives null and frees what was made (the leak check sees it).
TEST_F(RawCacheStored, EveryFailingReadGivesNull) {
  pm::setInputFileFaultHook(readFaults);
  for (int n = 2; n <= 7; ++n) {
    gReads = 0, gFailOnly = n;
    EXPECT_EQ(JWRawCacheLoad(cache_, 0), nullptr) << "read " << n << " fails";
    EXPECT_EQ(gReads.load(), n) << "read " << n << " fails";
  }
  gReads = 0, gFailOnly = 0;
  expectSamples(JWRawCacheLoad(cache_, 0), "no read fails");
  EXPECT_EQ(gReads.load(), 7);
}

} // namespace
