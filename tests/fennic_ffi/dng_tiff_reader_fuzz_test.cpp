// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged DNGs (fixed-seed byte mutations and truncations of a written file) never crash the
// directory walker or the source reader; they are read or refused.
#include "fennic_ffi/dng_source.h"
#include "tests/fennic_ffi/dng_test_support.h"

#include <gtest/gtest.h>

namespace fennic {
namespace {

TEST(DngTiffReaderFuzz, MutatedAndTruncatedFilesAreReadOrRefused) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/seed.dng";
  DngRawImage img = testing::makeBayer(256, 32, 12);
  DngRgbImage preview;
  preview.width = 64;
  preview.height = 48;
  preview.rgb.assign(64 * 48 * 3, 128);
  ASSERT_TRUE(testing::writeMosaicFile(path, img, &preview));
  const std::string seed = pm::test::readFile(path);
  ASSERT_GT(seed.size(), 64u);
  // Directories sit at the end of the file: mutate there most of the time.
  std::mt19937 rng(20261217);
  constexpr int kRounds = 1500;
  size_t read = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string bytes = seed;
    if (round % 10 == 9) {
      bytes.resize(rng() % bytes.size());
    } else {
      const int edits = 1 + int(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        const size_t span = rng() % 4 == 0 ? bytes.size() : std::min<size_t>(bytes.size(), 600);
        bytes[bytes.size() - 1 - rng() % span] = char(rng());
      }
    }
    const auto dirs = readTiffDirectories(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (dirs) {
      ++read;
      for (const auto& d : dirs->images) findRawDirectory(*dirs), (void)d.size();
    }
    if (round % 50 == 0) { // the whole source reader, including LibRaw and the preview decoder
      const std::string damaged = dir + "/d.dng";
      ASSERT_TRUE(pm::test::writeFile(damaged, bytes));
      if (auto source = openDngSource(damaged)) (void)sourceFullImage(*source);
    }
  }
  EXPECT_GT(read, 0u);
}

} // namespace
} // namespace fennic
