// SPDX-License-Identifier: GPL-3.0-or-later
// The mask store: mask folders, the id index and its rescan, the grey PNG writer and reader.
#include "ai/ai_service.h"
#include "foundation/atomic_write.h"
#include "tests/ai/mask_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace pm::ai;
using pm::test::ai::frameOf;
using pm::test::ai::maskOf;
namespace fs = std::filesystem;

// Exercises the mask store on real files: which folder a photo's masks belong in, how an id is
// found through the index and its rescan, and how masks are written to and read from PNG.
// StoreFixture gives its tests a cache root in a temporary folder and a Service whose clock is the
// member `now`, so waiting means adding to a number. Tests usually write files behind the index's
// back, move `now`, then ask pathForBitmapId or look at maskIndex. The clock counts nanoseconds,
// hence the billion here. Tests that need ImageMagick skip themselves where it is absent.
constexpr int64_t kSecond = 1'000'000'000;

TEST(MaskStore, MaskFolderOfAPhoto) {
  Service service;
  EXPECT_EQ(service.masksFolderFor("/photos/a.jpg"), ""); // no cache root
  service.cacheRoot = "/data/plovermark/DevelopCache";
  const std::string root = service.cacheRoot;
  // The first folder below the root decides: X/Y/photo.jpg belongs to X/masks. Photos directly in
  // the root or outside it share _masks. Dot segments are resolved first, so X/../../photo.jpg
  // counts as outside and ../DevelopCache/X/photo.jpg as inside. The root followed by "Other"
  // shares its text but is a different folder.
  const struct {
    std::string photo, folder;
  } cases[] = {
      {"/photos/2024/a.jpg", root + "/_masks"},
      {root + "/X/Y/photo.jpg", root + "/X/masks"},
      {root + "/X/photo.jpg", root + "/X/masks"},
      {root + "/./X//photo.jpg", root + "/X/masks"},
      {root + "/photo.jpg", root + "/_masks"},
      {"", root + "/_masks"},
      {"../photo.jpg", root + "/_masks"},
      {root + "/X/../../photo.jpg", root + "/_masks"},
      {root + "/../DevelopCache/X/photo.jpg", root + "/X/masks"},
      {root + "Other/X/photo.jpg", root + "/_masks"},
  };
  for (const auto& c : cases) EXPECT_EQ(service.masksFolderFor(c.photo), c.folder) << c.photo;
  service.cacheRoot = root + "/";
  // Both sides are compared as normalised paths, because a root that ends in a slash may leave a
  // doubled one in the answer.
  EXPECT_EQ(fs::path(service.masksFolderFor(root + "/X/Y/photo.jpg")).lexically_normal(),
            fs::path(root + "/X/masks"));
}

JWMaskBitmap smallMask(uint8_t seed = 0) {
  // With seed 0 the values run from 0 to 2 * 50 + 100 = 200, so the small seeds used here do not
  // wrap. Masks of two different seeds differ in every pixel.
  return maskOf(3, 2, [seed](int32_t x, int32_t y) { return uint8_t(seed + x * 50 + y * 100); });
}

struct StoreFixture : ::testing::Test {
  std::string root = pm::test::makeTempDir("masks") + "/DevelopCache";
  // Starts well above 0, so that a recorded scan time differs from the 0 that lastScan holds
  // before any walk.
  int64_t now = 1000 * kSecond;
  Service service;
  void SetUp() override {
    fs::create_directories(root);
    service.cacheRoot = root;
    // Reads `now` at each call, so a test moves the service's clock by changing the member.
    service.steadyNowForTesting = [this] { return now; };
  }
  // Writes a real mask under the root, making its folders, without going through the service's
  // index. A failed ASSERT returns from this helper only; the test itself goes on.
  void put(const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    ASSERT_TRUE(saveMaskPNG(smallMask(), root + "/" + relative)) << relative;
  }
};

TEST_F(StoreFixture, RescanIndexesOnlyMaskFiles) {
  put("_masks/abc.png");
  put("_masks/B.PNG");
  // Has to be written after abc.png, because saving a mask removes leftover temporaries of the
  // same name.
  put("_masks/.abc.png.tmp-1a2b3c4d");
  put("_masks/.png");
  put("X/masks/def.png");
  put("X/Y/masks/two_levels.png");
  put("Z/elsewhere.png");
  // Two of the seven files qualify. The others fail by the capitals in the extension, the name of
  // a temporary, an empty id, a masks folder one level too deep, or a folder not called masks.
  service.rescanMasks();
  std::vector<std::string> ids;
  for (const auto& [id, path] : service.maskIndex) ids.push_back(id);
  // Also relies on the index being walked in id order.
  EXPECT_EQ(ids, (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(service.maskIndex["def"], root + "/X/masks/def.png");
  EXPECT_EQ(service.lastScan, now);
}

TEST_F(StoreFixture, LinksAreNotFolders) {
  const std::string outside = pm::test::makeTempDir("linked");
  fs::create_directories(outside + "/masks");
  ASSERT_TRUE(saveMaskPNG(smallMask(), outside + "/masks/through_link.png"));
  // Followed as a folder, Link/masks/through_link.png would have the same form as X/masks/def.png
  // and be indexed. The rescan must not leave the root through a link.
  fs::create_symlink(outside, root + "/Link");
  fs::create_directories(root + "/_masks");
  service.rescanMasks();
  EXPECT_TRUE(service.maskIndex.empty());
}

TEST_F(StoreFixture, MissesWalkAtMostOnceInTenSeconds) {
  EXPECT_EQ(service.pathForBitmapId("later"), ""); // walks
  // The file now exists, but the index was filled before it did, so only another walk can find it.
  put("_masks/later.png");
  now += 5 * kSecond;
  EXPECT_EQ(service.pathForBitmapId("later"), ""); // within 10 s: no walk
  now += 5 * kSecond;
  EXPECT_EQ(service.pathForBitmapId("later"), ""); // exactly 10 s: still none
  // One nanosecond more than ten seconds since the last walk. The gap must be greater than the
  // limit, not equal to it.
  now += 1;
  EXPECT_EQ(service.pathForBitmapId("later"), root + "/_masks/later.png");
  EXPECT_EQ(service.pathForBitmapId("bad.id"), "");
  EXPECT_EQ(service.pathForBitmapId(""), "");
}

TEST_F(StoreFixture, ADeletedMaskIsNoticed) {
  put("_masks/gone.png");
  EXPECT_EQ(service.pathForBitmapId("gone"), root + "/_masks/gone.png");
  fs::remove(root + "/_masks/gone.png");
  // Moves past the ten seconds, so the lookup that finds the file gone is free to walk again.
  now += 11 * kSecond;
  EXPECT_EQ(service.pathForBitmapId("gone"), "");
  // The stale entry is removed from the index and not just left out of the answer.
  EXPECT_EQ(service.maskIndex.count("gone"), 0u);
}

TEST_F(StoreFixture, NoCacheRootStoresAndFindsNothing) {
  put("_masks/abc.png");
  service.cacheRoot.clear();
  EXPECT_EQ(service.pathForBitmapId("abc"), "");
  // The file exists, yet without a root no walk is even begun, as the untouched scan time shows.
  EXPECT_EQ(service.lastScan, 0);
}

TEST_F(StoreFixture, SaveRefusesAFrameAndReplacesWhole) {
  const std::string target = root + "/_masks/m.png";
  EXPECT_FALSE(saveMaskPNG(frameOf(3, 2), target));
  // The refusal comes before any folder is made, so a rejected frame leaves no trace on disk.
  EXPECT_FALSE(fs::exists(root + "/_masks"));
  JWMaskBitmap empty;
  EXPECT_FALSE(saveMaskPNG(empty, target));

  // A temporary left by a killed write goes at the next write of the same mask.
  fs::create_directories(root + "/_masks");
  ASSERT_TRUE(pm::test::writeFile(root + "/_masks/.m.png.tmp-0badf00d", "half a PNG"));
  ASSERT_TRUE(saveMaskPNG(smallMask(1), target));
  ASSERT_TRUE(saveMaskPNG(smallMask(7), target));
  const auto back = loadMaskPNG(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, smallMask(7).pixels);
  // The listing shows that the old temporary is gone and that neither save left one of its own.
  EXPECT_EQ(pm::test::namesIn(root + "/_masks"), std::vector<std::string>{"m.png"});
}

// Lets the other steps succeed and fails the rename with EIO. By then the new content has been
// written to a temporary, which the failed save has to clear away.
int failRename(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Rename ? EIO : 0;
}

TEST_F(StoreFixture, AFailedWriteKeepsTheEarlierMask) {
  const std::string target = root + "/_masks/m.png";
  ASSERT_TRUE(saveMaskPNG(smallMask(1), target));
  pm::setAtomicWriteFaultHook(failRename);
  // An EXPECT and not an ASSERT: the test must go on to the next line and take the hook out, or
  // later writes would fail too.
  EXPECT_FALSE(saveMaskPNG(smallMask(9), target));
  pm::setAtomicWriteFaultHook(nullptr);
  const auto back = loadMaskPNG(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, smallMask(1).pixels);
  EXPECT_EQ(pm::test::namesIn(root + "/_masks"), std::vector<std::string>{"m.png"});
}

TEST_F(StoreFixture, RoundTripIsByteEqualAndGreyToOtherTools) {
  // The sides differ, so swapped width and height would show. The values use the whole byte range
  // by wrapping: the last pixel is 36 * 7 + 10 * 31 = 562, stored as 50.
  const JWMaskBitmap mask =
      maskOf(37, 11, [](int32_t x, int32_t y) { return uint8_t((x * 7 + y * 31) & 0xFF); });
  const std::string target = root + "/X/masks/round.png"; // folders made by the write
  ASSERT_TRUE(saveMaskPNG(mask, target));
  const auto back = loadMaskPNG(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 37);
  EXPECT_EQ(back->height, 11);
  EXPECT_EQ(back->channels, 1);
  EXPECT_EQ(back->pixels, mask.pixels);
  // Placed after the round trip, so that part is checked even where ImageMagick is absent.
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
  std::string out;
  ASSERT_EQ(pm::test::run({"identify", "-format", "%m %w %h %z %[colorspace] %[type]", target}, &out), 0);
  EXPECT_EQ(out, "PNG 37 11 8 Gray Grayscale");
}

TEST_F(StoreFixture, ReadsOtherPngsAsGrey) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const struct {
    std::vector<std::string> args;
    int grey; // the colour's Rec. 709 luminance
  } cases[] = {
      {{"-size", "4x2", "xc:#FF0000", "-define", "png:color-type=2"}, 54},
      {{"-size", "4x2", "xc:#0000FF80", "-define", "png:color-type=6"}, 18},
      {{"-size", "4x2", "xc:#808080", "-depth", "16", "-define", "png:color-type=0"}, 128},
  };
  // Red gives 0.2126 * 255, about 54, and blue 0.0722 * 255, about 18. The blue is half
  // transparent and still expected at 18, so alpha must not darken the result.
  for (const auto& c : cases) {
    const std::string file = root + "/colour.png";
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(file);
    ASSERT_EQ(pm::test::run(argv), 0);
    const auto grey = loadMaskPNG(file);
    ASSERT_TRUE(grey) << c.args[2];
    EXPECT_EQ(grey->width, 4);
    EXPECT_EQ(grey->channels, 1);
    for (const uint8_t b : grey->pixels) EXPECT_NEAR(int(b), c.grey, 1) << c.args[2];
  }
}

TEST_F(StoreFixture, RefusesSidesAboveTheLargestFrameAndNonPngs) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // ImageMagick's own policy stops at 16384 pixels a side; a policy of the test's lifts it.
  const std::string policy = pm::test::makeTempDir("policy");
  ASSERT_TRUE(pm::test::writeFile(
      policy + "/policy.xml",
      "<policymap><policy domain=\"resource\" name=\"width\" value=\"64KP\"/></policymap>\n"));
  const std::string wide = root + "/wide.png";
  std::string out;
  // The policy folder is passed through env and so holds for this one command, not for the test
  // process.
  ASSERT_EQ(pm::test::run({"env", "MAGICK_CONFIGURE_PATH=" + policy, "convert", "-size", "20000x1",
                           "xc:gray50", "-depth", "8", "-define", "png:color-type=0", wide},
                          &out),
            0)
      << out;
  EXPECT_FALSE(loadMaskPNG(wide));
  const std::string largest = root + "/largest.png";
  ASSERT_EQ(pm::test::run({"env", "MAGICK_CONFIGURE_PATH=" + policy, "convert", "-size", "16384x1",
                           "xc:gray50", "-depth", "8", "-define", "png:color-type=0", largest},
                          &out),
            0)
      << out;
  const auto ok = loadMaskPNG(largest);
  ASSERT_TRUE(ok);
  // 16384 is itself allowed. It also shows that the wider file, made the same way, was refused for
  // its size.
  EXPECT_EQ(ok->width, 16384);
  const std::string jpeg = root + "/photo.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "4x4", "xc:gray50", jpeg}), 0);
  EXPECT_FALSE(loadMaskPNG(jpeg));
  EXPECT_FALSE(loadMaskPNG(root + "/missing.png"));
  // Sixty bytes keep the PNG signature and the 25-byte header chunk, 33 in all, and cut what
  // follows. A file with a valid start must still be refused when it is incomplete.
  pm::test::writeFile(root + "/cut.png", pm::test::readFile(largest).substr(0, 60));
  EXPECT_FALSE(loadMaskPNG(root + "/cut.png"));
}

} // namespace
