// SPDX-License-Identifier: GPL-3.0-or-later
// Random mutations of image headers through every decoder back end, with a fixed seed so a
// failure repeats: refusals are fine, crashes, sanitizer reports and inconsistent results fail.
// PM_DECODE_MUTATIONS raises the count for longer runs by hand (200000 or more).
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/memory_limit.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// Enough to reach every back end's header paths many times in ten to twenty seconds under ASan.
constexpr int kDefaultMutations = 10000;
// Most parsing happens in the first bytes; mutations land there three times out of four.
constexpr size_t kHeaderBytes = 96;
// Mutated sizes are capped so no single decode takes long.
constexpr uint64_t kPixelLimit = uint64_t{16} << 20;

std::vector<std::string> seeds() {
  std::vector<std::string> files;
  // The fuzz target's seed corpus, beside tests/data.
  std::string folder = pm::test::dataPath("");
  folder = folder.substr(0, folder.rfind("/data")) + "/fuzz/corpus/decode";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> bytes;
  for (const auto& f : files) bytes.push_back(pm::test::readFile(f));
  return bytes;
}

void mutate(std::string& b, std::mt19937& rng) {
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    const size_t span = rng() % 4 != 0 ? std::min(b.size(), kHeaderBytes) : b.size();
    const size_t at = rng() % span;
    switch (rng() % 7) {
    case 0:
      b[at] = char(b[at] ^ (1 << (rng() % 8)));
      break;
    case 1:
      b[at] = char(rng());
      break;
    case 2:
      b[at] = char(rng() % 2 ? 0xFF : 0x00);
      break;
    case 3: // a large 16- or 32-bit field
      for (size_t i = at; i < std::min(b.size(), at + 2 + (rng() % 3)); ++i)
        b[i] = char(0x7F + (rng() % 2) * 0x80);
      break;
    case 4:
      b.insert(b.begin() + long(at), char(rng()));
      break;
    case 5:
      b.erase(b.begin() + long(at));
      break;
    default:
      b.resize(at + 1);
      break;
    }
  }
}

TEST(DecodeFuzz, MutatedHeadersNeverFault) {
  const std::vector<std::string> corpus = seeds();
  ASSERT_GE(corpus.size(), 20u);
  int mutations = kDefaultMutations;
  if (const char* n = std::getenv("PM_DECODE_MUTATIONS")) mutations = std::max(1, std::atoi(n));
  vxlib::imageio::setPixelBufferLimitForTesting(kPixelLimit);
  std::mt19937 rng(20261217);
  vxlib::imageio::DecodeOptions options[2];
  options[1].maxPixelSize = 5;
  options[1].applyOrientation = true;
  options[1].thumbnail = vxlib::imageio::ThumbnailMode::preferEmbedded;
  options[1].pixelFormat = vxlib::imageio::PixelFormat::rgba16f;
  int decoded = 0;
  for (int i = 0; i < mutations; ++i) {
    std::string bytes = corpus[rng() % corpus.size()];
    mutate(bytes, rng);
    if (bytes.empty()) continue;
    for (const auto& o : options) {
      vxlib::imageio::Image image;
      std::string error;
      if (!vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), o, image,
                                      &error)) {
        ASSERT_FALSE(error.empty()) << "mutation " << i;
        continue;
      }
      ++decoded;
      ASSERT_GT(image.width, 0) << "mutation " << i;
      ASSERT_EQ(image.rowBytes, uint64_t(image.width) * vxlib::imageio::bytesPerPixel(o.pixelFormat));
      ASSERT_EQ(image.pixels.size(), image.rowBytes * uint64_t(image.height)) << "mutation " << i;
    }
  }
  vxlib::imageio::setPixelBufferLimitForTesting(0);
  // Many mutations leave a decodable file: the run reached the pixel paths, not only the headers.
  EXPECT_GT(decoded, mutations / 4);
}

} // namespace
