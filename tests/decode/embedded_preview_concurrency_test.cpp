// SPDX-License-Identifier: GPL-3.0-or-later
// Embedded previews and HDR kinds asked from many threads at once: the memories keep one entry per
// file version and size, and every thread gets the same answer.
#include "decode/colour_services.h"
#include "decode/embedded_preview.h"
#include "decode/engine_services.h"
#include "decode/hdr_kind.h"
#include "foundation/path.h"
#include "tests/decode/decode_test_support.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace embedded_preview_concurrency_test {

namespace fx = gain_map_fixture;

TEST(EmbeddedPreviewConcurrency, ThreadsAskingForTheSameFilesLeaveOneEntryPerSize) {
  pm::decode::test::freshEngines(true);
  auto& memo = pm::decode::EmbeddedPreviewMemo::shared();
  memo.clearForTesting();
  static const std::string jpeg = fx::encodeJpeg(400, 300, fx::basePixel);
  static std::atomic<int> outstanding{0};
  pm::decode::ClassicEngineFront front;
  front.fennicThumbnailJpeg = [](const std::string&, size_t& length) -> uint8_t* {
    auto* bytes = static_cast<uint8_t*>(std::malloc(jpeg.size()));
    std::memcpy(bytes, jpeg.data(), jpeg.size());
    length = jpeg.size();
    ++outstanding;
    return bytes;
  };
  front.fennicFreeBytes = [](uint8_t* bytes) {
    if (bytes) --outstanding;
    std::free(bytes);
  };
  pm::decode::installClassicEngineFront(std::move(front));

  const std::string dir = pm::test::makeTempDir("epc");
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir + "/r" + std::to_string(i) + ".nef");
    ASSERT_TRUE(pm::test::writeFile(paths.back(), "raw"));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const int size = (round / 4) % 2 ? 128 : 256; // every file at both sizes
        vxlib::imageio::Image image;
        bool fromBridge = false;
        if (!pm::decode::embeddedPreview(paths[size_t(round + t) % paths.size()], size, image, nullptr,
                                         &fromBridge) ||
            image.width != size || !fromBridge)
          ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(outstanding.load(), 0);
  const auto entries = memo.entriesForTesting();
  EXPECT_EQ(entries.size(), 8u); // four files at two sizes
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j)
      EXPECT_FALSE(entries[i].key == entries[j].key && entries[i].requestedPx == entries[j].requestedPx);
  memo.clearForTesting();
  pm::decode::test::freshEngines(false);
}

TEST(HdrKindConcurrency, ThreadsGetTheSameKind) {
  pm::decode::ColourServices services;
  services.describeImageColor = [](const pm::model::ImageMetadataRecord&, const std::string&) {
    return std::optional<pm::decode::ImageColorDescription>(
        pm::decode::ImageColorDescription{false, false, true, "P3"});
  };
  pm::decode::installColourServices(std::move(services));
  pm::decode::HdrKindCache::shared().clearForTesting();
  const std::string path = fx::writeTemp("wide.jpg", fx::encodeJpeg(32, 32, fx::basePixel));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (pm::decode::hdrKindOf(path) != pm::decode::kHdrKindWideGamut) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(pm::decode::HdrKindCache::shared().size(), 1u);
  pm::decode::detail::resetColourServicesForTesting();
  pm::decode::HdrKindCache::shared().clearForTesting();
}

} // namespace embedded_preview_concurrency_test
