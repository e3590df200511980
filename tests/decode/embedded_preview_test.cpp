// SPDX-License-Identifier: GPL-3.0-or-later
// RAW embedded previews: the bridge and system sources, and the memory's size and store rules.
#include "decode/embedded_preview.h"

#include "decode/engine_services.h"
#include "foundation/path.h"
#include "tests/decode/decode_test_support.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace embedded_preview_test {

namespace fx = gain_map_fixture;
using pm::decode::EmbeddedPreviewMemo;

// A bridge whose embedded JPEG of each path is set by the test; counts its calls and checks that
// every buffer it handed out comes back.
struct FakeBridge {
  std::mutex mutex;
  std::map<std::string, std::string> jpegs; // path → JPEG bytes
  int calls = 0;
  int outstanding = 0;

  void install() {
    pm::decode::ClassicEngineFront front;
    front.fennicThumbnailJpeg = [this](const std::string& path, size_t& length) -> uint8_t* {
      std::lock_guard lock(mutex);
      ++calls;
      length = 0;
      const auto it = jpegs.find(path);
      if (it == jpegs.end()) return nullptr;
      auto* bytes = static_cast<uint8_t*>(std::malloc(it->second.size()));
      std::memcpy(bytes, it->second.data(), it->second.size());
      length = it->second.size();
      ++outstanding;
      return bytes;
    };
    front.fennicFreeBytes = [this](uint8_t* bytes) {
      std::lock_guard lock(mutex);
      if (bytes) --outstanding;
      std::free(bytes);
    };
    pm::decode::installClassicEngineFront(std::move(front));
  }
};

class EmbeddedPreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    pm::decode::test::freshEngines(true);
    EmbeddedPreviewMemo::shared().clearForTesting();
    dir_ = pm::test::makeTempDir("embedded");
    bridge_.install();
  }
  void TearDown() override {
    EXPECT_EQ(bridge_.outstanding, 0) << "a bridge buffer was not freed";
    pm::decode::test::freshEngines(false);
    EmbeddedPreviewMemo::shared().clearForTesting();
  }
  // A RAW-named file (its content does not matter to the bridge) whose bridge preview is w × h.
  std::string rawWithPreview(const std::string& name, int w, int h) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(pm::test::writeFile(path, "not really a RAW file"));
    bridge_.jpegs[path] = fx::encodeJpeg(w, h, fx::basePixel);
    return path;
  }
  static int longSide(const vxlib::imageio::Image& image) { return std::max(image.width, image.height); }

  std::string dir_;
  FakeBridge bridge_;
};

TEST_F(EmbeddedPreviewTest, SmallRequestsShareTheSixtyFourPixelPreview) {
  const std::string path = rawWithPreview("a.nef", 300, 200);
  for (int requested : {0, 10, 64}) {
    vxlib::imageio::Image image;
    bool fromBridge = false;
    ASSERT_TRUE(pm::decode::embeddedPreview(path, requested, image, nullptr, &fromBridge)) << requested;
    EXPECT_TRUE(fromBridge);
    EXPECT_EQ(longSide(image), 64) << requested;
    EXPECT_EQ(image.width, 64);
  }
  EXPECT_EQ(bridge_.calls, 1);
  const auto entries = EmbeddedPreviewMemo::shared().entriesForTesting();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].requestedPx, 64);
}

TEST_F(EmbeddedPreviewTest, LargerEntriesNeverServeSmallerRequests) {
  const std::string big = rawWithPreview("big.cr2", 1500, 1000);
  vxlib::imageio::Image image;
  ASSERT_TRUE(pm::decode::embeddedPreview(big, 1024, image));
  EXPECT_EQ(longSide(image), 1024);
  ASSERT_TRUE(pm::decode::embeddedPreview(big, 512, image));
  EXPECT_EQ(longSide(image), 512);
  EXPECT_EQ(bridge_.calls, 2);
  EXPECT_EQ(EmbeddedPreviewMemo::shared().entriesForTesting().size(), 2u);
  // The 1024 entry filled its request, so it may be a reduction: 2048 decodes again.
  ASSERT_TRUE(pm::decode::embeddedPreview(big, 2048, image));
  EXPECT_EQ(longSide(image), 1500);
  EXPECT_EQ(bridge_.calls, 3);
  // Repeats are served from memory.
  ASSERT_TRUE(pm::decode::embeddedPreview(big, 1024, image));
  ASSERT_TRUE(pm::decode::embeddedPreview(big, 512, image));
  EXPECT_EQ(bridge_.calls, 3);

  // A 1620-pixel preview stored for 2048 is the whole preview: it serves 2048 and more, not 1024.
  const std::string whole = rawWithPreview("whole.arw", 1620, 1080);
  ASSERT_TRUE(pm::decode::embeddedPreview(whole, 2048, image));
  EXPECT_EQ(longSide(image), 1620);
  const int before = bridge_.calls;
  ASSERT_TRUE(pm::decode::embeddedPreview(whole, 2048, image));
  ASSERT_TRUE(pm::decode::embeddedPreview(whole, 4000, image));
  EXPECT_EQ(bridge_.calls, before);
  EXPECT_EQ(longSide(image), 1620);
  ASSERT_TRUE(pm::decode::embeddedPreview(whole, 1024, image));
  EXPECT_EQ(longSide(image), 1024);
  EXPECT_EQ(bridge_.calls, before + 1);
}

TEST_F(EmbeddedPreviewTest, AFailureRepeatsWithoutDecodingUntilTheFileChanges) {
  const std::string path = dir_ + "/empty.orf";
  ASSERT_TRUE(pm::test::writeFile(path, "no preview anywhere"));
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_FALSE(pm::decode::embeddedPreview(path, 256, image, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(bridge_.calls, 1);
  ASSERT_EQ(EmbeddedPreviewMemo::shared().missesForTesting().size(), 1u);

  error.clear();
  EXPECT_FALSE(pm::decode::embeddedPreview(path, 256, image, &error));
  EXPECT_EQ(error, "the RAW file carries no embedded preview");
  EXPECT_EQ(bridge_.calls, 1);

  // A new version: the bridge is asked again and the old version's entry goes.
  bridge_.jpegs[path] = fx::encodeJpeg(120, 80, fx::basePixel);
  const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(5);
  std::filesystem::last_write_time(path, later);
  bool fromBridge = false;
  ASSERT_TRUE(pm::decode::embeddedPreview(path, 256, image, &error, &fromBridge));
  EXPECT_TRUE(fromBridge);
  EXPECT_EQ(image.width, 120);
  EXPECT_EQ(bridge_.calls, 2);
  EXPECT_EQ(EmbeddedPreviewMemo::shared().entriesForTesting().size(), 1u);
  EXPECT_TRUE(EmbeddedPreviewMemo::shared().missesForTesting().empty());
}

TEST_F(EmbeddedPreviewTest, AMissingFileIsExtractedWithoutTheMemory) {
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_FALSE(pm::decode::embeddedPreview(dir_ + "/gone.nef", 256, image, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(EmbeddedPreviewMemo::shared().entriesForTesting().empty());
  EXPECT_TRUE(EmbeddedPreviewMemo::shared().missesForTesting().empty());
}

TEST_F(EmbeddedPreviewTest, TheThirtyThirdPreviewEvictsTheLeastRecentlyUsed) {
  std::vector<std::string> paths;
  for (int i = 0; i < 33; ++i) paths.push_back(rawWithPreview("f" + std::to_string(i) + ".nef", 40, 30));
  vxlib::imageio::Image image;
  for (const auto& path : paths) ASSERT_TRUE(pm::decode::embeddedPreview(path, 64, image));
  const auto entries = EmbeddedPreviewMemo::shared().entriesForTesting();
  ASSERT_EQ(entries.size(), 32u);
  EXPECT_EQ(entries.front().key, pm::path::key(paths[1]));
  EXPECT_EQ(entries.back().key, pm::path::key(paths[32]));
  // The first is decoded again.
  const int before = bridge_.calls;
  ASSERT_TRUE(pm::decode::embeddedPreview(paths[0], 64, image));
  EXPECT_EQ(bridge_.calls, before + 1);
}

TEST_F(EmbeddedPreviewTest, PixelBytesBoundKeepsTheNewerOfTwoLargePreviews) {
  auto& memo = EmbeddedPreviewMemo::shared();
  auto large = [](uint8_t fill) {
    auto image = std::make_shared<vxlib::imageio::Image>();
    image->width = 4096;
    image->height = 3840; // 60 MiB of rgba8
    image->rowBytes = 4096 * 4;
    image->pixels.assign(size_t(4096) * 3840 * 4, fill);
    return std::shared_ptr<const vxlib::imageio::Image>(std::move(image));
  };
  memo.store({"/a.nef", {1, 1}, 4096, large(1), true}, false);
  ASSERT_EQ(memo.entriesForTesting().size(), 1u); // a single entry stays however large
  memo.store({"/b.nef", {1, 1}, 4096, large(2), true}, false);
  const auto entries = memo.entriesForTesting();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "/b.nef");
}

TEST_F(EmbeddedPreviewTest, StoreReplacesTheSameSizeAndOldVersionsOfAFile) {
  auto& memo = EmbeddedPreviewMemo::shared();
  memo.store({"/k.nef", {1, 10}, 256, nullptr, false}, true);
  memo.store({"/k.nef", {1, 10}, 512, nullptr, false}, true);
  memo.store({"/k.nef", {1, 10}, 256, nullptr, false}, false);
  auto entries = memo.entriesForTesting();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].requestedPx, 512);
  EXPECT_TRUE(memo.missesForTesting().empty()); // the bridge delivered: the version leaves the list
  memo.store({"/k.nef", {2, 10}, 1024, nullptr, false}, true);
  entries = memo.entriesForTesting();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].stamp.lastWriteNs, 2);
  ASSERT_EQ(memo.missesForTesting().size(), 1u);
  for (int i = 0; i < 130; ++i) memo.store({"/m" + std::to_string(i), {1, 1}, 64, nullptr, false}, true);
  const auto misses = memo.missesForTesting();
  ASSERT_EQ(misses.size(), 128u);
  EXPECT_EQ(misses.front().key, "/m2");
}

TEST_F(EmbeddedPreviewTest, AVersionTheBridgeMissedGoesStraightToTheSystemThumbnail) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::string thumb = fx::writeTemp("t.jpg", fx::encodeJpeg(160, 120, fx::gainPixel));
  const std::string path = dir_ + "/planted.jpg";
  ASSERT_TRUE(pm::test::writeFile(path, fx::encodeJpeg(640, 480, fx::basePixel)));
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, path}), 0);

  vxlib::imageio::Image image;
  bool fromBridge = true;
  std::string error;
  ASSERT_TRUE(pm::decode::embeddedPreview(path, 1024, image, &error, &fromBridge)) << error;
  EXPECT_FALSE(fromBridge);
  EXPECT_EQ(image.width, 160);
  EXPECT_EQ(image.height, 120);
  EXPECT_EQ(bridge_.calls, 1);
  ASSERT_EQ(EmbeddedPreviewMemo::shared().missesForTesting().size(), 1u);
  // Another size of the same version skips the bridge.
  ASSERT_TRUE(pm::decode::embeddedPreview(path, 100, image, &error, &fromBridge));
  EXPECT_EQ(image.width, 100);
  EXPECT_EQ(bridge_.calls, 1);
}

} // namespace embedded_preview_test
