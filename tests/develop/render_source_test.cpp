// SPDX-License-Identifier: GPL-3.0-or-later
// The render's source picture and its cache, over a counting decode seam: the cases of a re-render,
// a touched or resized file, two sizes, a picture too large to keep, an assigned JPEG, a RAW file
// with denoise, a base, the longest side's roads, eviction, the key's text, and a longest side of
// INT64_MAX with the saturating pixel budget.
#include "develop/pixel_budget.h"
#include "develop/render_source.h"
#include "tests/develop/develop_test_log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <vector>

namespace render_source_test {

using pm::develop::JWRawDevelopArgs;
using pm::develop::JWRawDevelopRenderBase;
using pm::develop::JWRawDevelopSourceImage;
using pm::develop::RasterRef;

// One temporary folder for all tests here, made on the first call. Tests that use the same file
// name therefore share the file.
const std::string& folder() {
  static const std::string dir = pm::test::makeTempDir("render-source");
  return dir;
}

// The default content is no picture. That is enough, because the seam never opens the file; the
// cache key needs just its size and time. The check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value.
std::string makeFile(const std::string& name, const std::string& bytes = "x") {
  const std::string path = folder() + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, bytes));
  return path;
}

// Pins the file's time. The key contains it down to the nanosecond, so a test that compares keys
// or counts entries cannot rely on the clock.
void setModified(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A picture of that size whose pixels are never read by these tests (its memory stays untouched).
RasterRef picture(int32_t width, int32_t height) {
  // A pixel takes four 16-bit values, so 8 bytes; the cache sizes in the tests below follow from
  // that.
  return pm::develop::Raster::makeHalfFilled(width, height, [](uint16_t*) {});
}

RasterRef smallPicture(int32_t width, int32_t height, uint16_t value) {
  // The cast comes first so that the product is computed in size_t. A 3 by 2 picture has 24
  // values.
  return pm::develop::Raster::makeHalf(width, height,
                                       std::vector<uint16_t>(size_t(width) * height * 4, value));
}

// Counts every decode; RAW records come from `rawSize` (none when 0) and ordinary pictures from
// `encodedSize`.
struct Seam {
  std::atomic<int> raw{0}, encoded{0}, released{0}, longSideReads{0};
  // A width of 0 stands for a file that is not RAW, which sends the render on to the encoded
  // source.
  int32_t rawWidth = 0, rawHeight = 0;
  // A half-size record makes the full picture's side twice the record's; an unknown size makes the
  // render ask the file instead.
  bool rawHalf = true, rawSizeUnknown = false;
  // A width of 0 makes the encoded decode fail.
  int32_t encodedWidth = 6, encodedHeight = 4;
  int64_t lastRawSide = 0;
  size_t lastBudget = 0;
  // Starts at -1 so that a call with mode 0 can be told from no call.
  int32_t lastAssign = -1;
  // A side that no picture in these tests has, so a result of 777 proves that it was read from the
  // file.
  float fileLongSide = 777;
  // One record, reused by every decode and owned by the seam, which is why releasing it only
  // counts.
  FennicImage record{};

  // The installed functions hold a pointer to this seam, so it must not be moved or destroyed
  // until other calls are installed.
  void install() {
    pm::develop::RenderSourceCalls calls;
    calls.rawDecodeSized = [this](const std::string&, int64_t maxSide, bool* halfSize, bool* sizeUnknown) {
      ++raw;
      lastRawSide = maxSide;
      // The cast gives both returns the same type, which a lambda without a declared return type
      // needs.
      if (rawWidth == 0) return static_cast<FennicImage*>(nullptr);
      *halfSize = rawHalf;
      *sizeUnknown = rawSizeUnknown;
      record.width = rawWidth;
      record.height = rawHeight;
      return &record;
    };
    calls.imageFromRecord = [](FennicImage* r) { return picture(int32_t(r->width), int32_t(r->height)); };
    calls.releaseRecord = [this](FennicImage*) { ++released; };
    calls.encodedSource = [this](const std::string&, size_t budget, int32_t assign) -> RasterRef {
      ++encoded;
      lastBudget = budget;
      lastAssign = assign;
      if (encodedWidth == 0) return nullptr;
      return picture(encodedWidth, encodedHeight);
    };
    calls.longSideFromFile = [this](const std::string&) {
      ++longSideReads;
      return fileLongSide;
    };
    pm::develop::JWInstallRenderSourceCalls(std::move(calls));
  }
};

// Gives each test an empty cache and a fresh seam, and puts both back afterwards.
class RenderSource : public ::testing::Test {
protected:
  void SetUp() override {
    // The cache outlives a test. An entry left by an earlier one could turn an expected decode
    // into a hit and upset the counts.
    pm::develop::detail::clearRenderSourceCacheForTesting();
    seam.install();
  }
  void TearDown() override {
    // Empty calls bring the real decoders back. This has to happen before the seam goes with the
    // fixture, since the installed functions point into it.
    pm::develop::JWInstallRenderSourceCalls({});
    pm::develop::detail::clearRenderSourceCacheForTesting();
  }
  RasterRef render(const std::string& path, const JWRawDevelopArgs& args, int64_t maxSide,
                   float* side = nullptr, const JWRawDevelopRenderBase* base = nullptr) {
    // Starts at -1, a side no render gives, so a call that failed to set it would show.
    float s = -1;
    RasterRef r = JWRawDevelopSourceImage(path, args, base, maxSide, &s);
    if (side) *side = s;
    return r;
  }
  Seam seam;
};

// The budget is four times the side squared, held between 0 and 150,000,000. 6123 gives
// 149,964,516 and is the last side below the limit; 6124 would give 150,013,504. For a side of
// 2^31 the product is 2^64, which would wrap to 0 in 64 bits, so the limit must apply before the
// multiplication can overflow.
TEST(PixelBudget, SaturatesAtTheSourceLimit) {
  const std::pair<int64_t, uint64_t> cases[] = {
      {0, 0},
      {-5, 0},
      {std::numeric_limits<int64_t>::min(), 0},
      {1, 4},
      {1024, 4194304},
      {6123, 149'964'516},
      {6124, 150'000'000},
      {1'500'000'000, 150'000'000},
      {int64_t(1) << 31, 150'000'000},
      {(int64_t(1) << 31) + 1, 150'000'000},
      {std::numeric_limits<int64_t>::max(), 150'000'000},
  };
  for (const auto& [side, budget] : cases) EXPECT_EQ(pm::develop::pixelBudgetForSide(side), budget) << side;
}

TEST_F(RenderSource, KeyNamesTheFileAndEverythingThatChangesTheDecode) {
  const std::string path = makeFile("key.jpg", "12345");
  // Half a second past the full second, to show that the fraction is written with nine digits.
  setModified(path, 1700000000, 500000000);
  JWRawDevelopArgs args;
  // Path, size in bytes and time; the five bytes written above give the 5.
  const std::string prefix = path + "|5|1700000000.500000000|";
  struct Case {
    int64_t maxSide;
    int32_t orientation;
    uint8_t denoise;
    int32_t assign;
    // Longest side, orientation and denoise come first. An assign mode is added as a word at the
    // end, not as its number, and mode 0 adds nothing.
    std::string tail;
  } cases[] = {
      {2048, 1, 0, 0, "2048|1|0|0"},
      {1024, 6, 1, 0, "1024|6|1|0"},
      {512, 1, 0, 1, "512|1|0|0|pq"},
      {512, 1, 0, 4, "512|1|0|0|adobergb-assign"},
      {std::numeric_limits<int64_t>::max(), 1, 0, 0, "9223372036854775807|1|0|0"},
  };
  for (const Case& c : cases) {
    // The same args serve all rows, so each row sets all three fields and nothing carries over
    // from the one before.
    args.orientation = c.orientation;
    args.denoise = c.denoise;
    args.assignMode = c.assign;
    EXPECT_EQ(pm::develop::JWRenderSourceCacheKey(path, args, c.maxSide), prefix + c.tail);
  }
  // Without a file there is no size or time to name, so the key is empty.
  EXPECT_EQ(pm::develop::JWRenderSourceCacheKey(folder() + "/absent.jpg", args, 10), "");
  EXPECT_EQ(pm::develop::JWRenderSourceCacheKey("", args, 10), "");
}

TEST_F(RenderSource, SecondRenderIsACacheHitWithItsLongestSide) {
  const std::string path = makeFile("raw.dng");
  seam.rawWidth = 300, seam.rawHeight = 200; // a half-size decode: the full picture is 600 wide
  JWRawDevelopArgs args;
  float side = 0;
  const RasterRef first = render(path, args, 1024, &side);
  ASSERT_TRUE(first);
  EXPECT_EQ(side, 600);
  // The record is given back once, after the picture has been made from it.
  EXPECT_EQ(seam.released.load(), 1);
  const RasterRef second = render(path, args, 1024, &side);
  EXPECT_EQ(second, first); // shared, not copied
  EXPECT_EQ(side, 600);
  EXPECT_EQ(seam.raw.load(), 1);
  EXPECT_EQ(seam.encoded.load(), 0);
  // The longest side is stored with the picture, so a hit needs no look into the file either.
  EXPECT_EQ(seam.longSideReads.load(), 0);
}

// Changes one part of the key at a time. The steps build on each other, because args, maxSide and
// the file keep what earlier steps did to them, so their order matters.
TEST_F(RenderSource, DecodeChangesMakeNewEntries) {
  const std::string path = makeFile("photo.jpg", "abc");
  setModified(path, 1600000000, 0);
  JWRawDevelopArgs args;
  struct Step {
    const char* what;
    std::function<void(JWRawDevelopArgs&, int64_t&)> change;
    bool decodes;
    // Entries after the step. Old ones stay, since 6 by 4 pictures of 192 bytes come nowhere near
    // the cache's limit.
    size_t entries;
  } steps[] = {
      {"first render", [](JWRawDevelopArgs&, int64_t&) {}, true, 1},
      {"same again", [](JWRawDevelopArgs&, int64_t&) {}, false, 1},
      {"touched", [&](JWRawDevelopArgs&, int64_t&) { setModified(path, 1600000001, 0); }, true, 2},
      {"touched again, nanoseconds",
       [&](JWRawDevelopArgs&, int64_t&) { setModified(path, 1600000001, 250000000); }, true, 3},
      {"grown",
       [&](JWRawDevelopArgs&, int64_t&) {
         ASSERT_TRUE(pm::test::writeFile(path, "abcd"));
         // Writing the file also moved its time. Setting the earlier time again leaves the size,
         // now 4 bytes instead of 3, as the only difference.
         setModified(path, 1600000001, 250000000);
       },
       true, 4},
      {"maxSide 1024", [](JWRawDevelopArgs&, int64_t& m) { m = 1024; }, true, 5},
      {"maxSide 2048 again", [](JWRawDevelopArgs&, int64_t& m) { m = 2048; }, false, 5},
      {"orientation 3", [](JWRawDevelopArgs& a, int64_t&) { a.orientation = 3; }, true, 6},
      {"denoise", [](JWRawDevelopArgs& a, int64_t&) { a.denoise = 1; }, true, 7},
      {"assign hlg", [](JWRawDevelopArgs& a, int64_t&) { a.assignMode = 2; }, true, 8},
  };
  int64_t maxSide = 2048;
  int decodes = 0;
  for (Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change(args, maxSide);
    ASSERT_TRUE(render(path, args, maxSide));
    if (s.decodes) ++decodes;
    EXPECT_EQ(seam.encoded.load(), decodes);
    EXPECT_EQ(pm::develop::JWRenderSourceCacheEntries().size(), s.entries);
    // The entry just used stands at the front after a hit as well: going back to 2048 adds nothing
    // but moves that entry forward.
    EXPECT_EQ(pm::develop::JWRenderSourceCacheEntries().front().key,
              pm::develop::JWRenderSourceCacheKey(path, args, maxSide));
  }
}

TEST_F(RenderSource, PictureAbove96MiBIsReturnedButNotKept) {
  const std::string path = makeFile("large.tif");
  // 5000 × 4000 pixels of 8 bytes, above the 100,663,296 bytes an entry may have.
  seam.encodedWidth = 5000, seam.encodedHeight = 4000; // 160,000,000 bytes
  JWRawDevelopArgs args;
  ASSERT_TRUE(render(path, args, 8000));
  EXPECT_TRUE(pm::develop::JWRenderSourceCacheEntries().empty());
  EXPECT_EQ(pm::develop::JWRenderSourceCacheBytes(), 0u);
  ASSERT_TRUE(render(path, args, 8000));
  // Nothing was kept, so the same render has to decode again.
  EXPECT_EQ(seam.encoded.load(), 2);
  // 96 MiB exactly is kept.
  seam.encodedWidth = 4096, seam.encodedHeight = 3072;
  ASSERT_TRUE(render(path, args, 4096));
  // 4096 × 3072 × 8 is 100,663,296 bytes. The limit itself still fits; only more than that is
  // refused.
  EXPECT_EQ(pm::develop::JWRenderSourceCacheBytes(), pm::develop::kRenderSourceEntryLimit);
}

TEST_F(RenderSource, LeastRecentlyUsedEntriesMakeRoom) {
  // 64 MiB each: three fit in 192 MiB, a fourth pushes out the least recently used.
  seam.encodedWidth = 4096, seam.encodedHeight = 2048;
  JWRawDevelopArgs args;
  const std::string a = makeFile("a.png"), b = makeFile("b.png"), c = makeFile("c.png"),
                    d = makeFile("d.png");
  for (const std::string& p : {a, b, c}) ASSERT_TRUE(render(p, args, 4096));
  // 4096 × 2048 × 8 bytes is 64 MiB, so the three entries fill the cache exactly and nothing has
  // been pushed out yet.
  EXPECT_EQ(pm::develop::JWRenderSourceCacheBytes(), 3u * 64 * 1024 * 1024);
  ASSERT_TRUE(render(a, args, 4096)); // a becomes the most recent; b is now the oldest
  // Still three decodes: the repeat of a was a hit.
  EXPECT_EQ(seam.encoded.load(), 3);
  ASSERT_TRUE(render(d, args, 4096));
  std::vector<std::string> keys;
  for (const auto& e : pm::develop::JWRenderSourceCacheEntries()) keys.push_back(e.key);
  // Newest first. Without the repeat of a, a would have been the one to go; now it is b that is
  // missing.
  const std::vector<std::string> expected = {pm::develop::JWRenderSourceCacheKey(d, args, 4096),
                                             pm::develop::JWRenderSourceCacheKey(a, args, 4096),
                                             pm::develop::JWRenderSourceCacheKey(c, args, 4096)};
  EXPECT_EQ(keys, expected);
  EXPECT_LE(pm::develop::JWRenderSourceCacheBytes(), pm::develop::kRenderSourceCacheLimit);
}

TEST_F(RenderSource, AssignedJPEGSkipsTheRawSteps) {
  // The upper-case extension has to be recognised as a JPEG too.
  const std::string path = makeFile("photo.JPG");
  JWRawDevelopArgs args;
  args.assignMode = 1;
  float side = 0;
  ASSERT_TRUE(render(path, args, 1024, &side));
  EXPECT_EQ(seam.raw.load(), 0);
  EXPECT_EQ(seam.encoded.load(), 1);
  EXPECT_EQ(seam.lastAssign, 1);
  // Four times 1024 squared, the pixel budget for the requested side.
  EXPECT_EQ(seam.lastBudget, 4u * 1024 * 1024);
  EXPECT_EQ(side, 777); // from the file's properties
  const std::string key = pm::develop::JWRenderSourceCacheEntries().front().key;
  EXPECT_EQ(key.substr(key.size() - 3), "|pq");

  // An assigned RAW file still takes the RAW road first; without an assign mode every file does.
  seam.rawWidth = 40, seam.rawHeight = 30, seam.rawHalf = false;
  // The assign mode is still 1, so only the kind of file sends this render down the RAW road.
  const std::string raw = makeFile("shot.CR2");
  ASSERT_TRUE(render(raw, args, 1024, &side));
  EXPECT_EQ(seam.raw.load(), 1);
  // A full-size record, so its side is not doubled.
  EXPECT_EQ(side, 40);
  args.assignMode = 0;
  ASSERT_TRUE(render(path, args, 1024, &side));
  // Without the assign mode the key differs from the "pq" entry, so the JPEG is decoded anew and
  // now tries RAW first. The seam hands out a record, so the encoded count below stays at 1.
  EXPECT_EQ(seam.raw.load(), 2);
  EXPECT_EQ(seam.encoded.load(), 1);
}

TEST_F(RenderSource, RawFileWithDenoiseLogsThenDecodes) {
  const std::string path = makeFile("noisy.nef");
  seam.rawWidth = 50, seam.rawHeight = 80;
  JWRawDevelopArgs args;
  args.denoise = 1;
  // The text has to match the log byte for byte, path included, so a change to the renderer's
  // message must be made here as well.
  const std::string message = "[cameraraw] [JWRawDevelopRenderer] denoise: CIRAWFilter non decodifica " +
                              path +
                              " \xE2\x80\x94 ritorno alla base normale (fennic, o ImageIO se non e' un RAW)";
  // The log may already hold such messages, so the test compares with the count at the start
  // instead of expecting 1.
  const int before = develop_test_log::logCount(message);
  float side = 0;
  const RasterRef image = render(path, args, 2048, &side);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 50);
  // The record is half size, so 80 becomes 160, while the picture keeps its own width of 50.
  EXPECT_EQ(side, 160);
  EXPECT_EQ(seam.raw.load(), 1);
  EXPECT_EQ(develop_test_log::logCount(message), before + 1);
  // A hit decodes nothing and so logs nothing; a new size logs again.
  ASSERT_TRUE(render(path, args, 2048));
  EXPECT_EQ(develop_test_log::logCount(message), before + 1);
  ASSERT_TRUE(render(path, args, 1000));
  // A longest side of 1000 makes a new key, so this render decodes and logs.
  EXPECT_EQ(develop_test_log::logCount(message), before + 2);
}

TEST_F(RenderSource, BaseIsOrientedAndNeverCached) {
  const std::string path = makeFile("based.jpg");
  JWRawDevelopRenderBase base;
  base.image = smallPicture(3, 2, 0x3C00);
  base.longSide = 1234;
  JWRawDevelopArgs args;
  // Orientation 6 is a quarter turn, so the 3 by 2 base comes out 2 wide and 3 high.
  args.orientation = 6;
  float side = 0;
  const RasterRef image = render(path, args, 1024, &side, &base);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 2);
  EXPECT_EQ(image->height(), 3);
  // The base's own longest side is reported, not that of its small picture.
  EXPECT_EQ(side, 1234);
  EXPECT_EQ(seam.raw.load() + seam.encoded.load(), 0);
  EXPECT_TRUE(pm::develop::JWRenderSourceCacheEntries().empty());
  // A base without a longest side reads it from the file; an empty base counts as none.
  base.longSide = 0;
  ASSERT_TRUE(render(path, args, 1024, &side, &base));
  EXPECT_EQ(side, 777);
  JWRawDevelopRenderBase empty;
  ASSERT_TRUE(render(path, args, 1024, &side, &empty));
  // The empty base led to an ordinary decode, which is also the first one here to leave a cache
  // entry.
  EXPECT_EQ(seam.encoded.load(), 1);
  EXPECT_EQ(pm::develop::JWRenderSourceCacheEntries().size(), 1u);
}

TEST_F(RenderSource, LongestSideRoads) {
  struct Case {
    const char* what;
    int32_t rawWidth, rawHeight;
    bool half, unknown;
    // The half-size record doubles 1500 to 3000 and the full-size one keeps it. 777 means that the
    // side came from the file: the record's size cannot be relied on, or there is no record.
    float expected;
  } cases[] = {
      {"half-size record", 1000, 1500, true, false, 3000},
      {"full-size record", 1000, 1500, false, false, 1500},
      {"edge decode of unknown size", 1000, 1500, false, true, 777},
      {"no record: the encoded source", 0, 0, true, false, 777},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam.rawWidth = c.rawWidth, seam.rawHeight = c.rawHeight, seam.rawHalf = c.half,
    seam.rawSizeUnknown = c.unknown;
    float side = -1;
    // Each case gets a file of its own, so no case is answered from the cache.
    ASSERT_TRUE(render(makeFile("side" + std::to_string(i++) + ".arw"), JWRawDevelopArgs{}, 2048, &side));
    EXPECT_EQ(side, c.expected);
  }
}

TEST_F(RenderSource, NothingDecodedIsNothingKept) {
  seam.encodedWidth = 0;
  const std::string path = makeFile("broken.png");
  float side = -1;
  EXPECT_FALSE(render(path, JWRawDevelopArgs{}, 512, &side));
  // The side is set to 0 even on failure, not left at the caller's value.
  EXPECT_EQ(side, 0);
  EXPECT_FALSE(render(folder() + "/absent.png", JWRawDevelopArgs{}, 512, &side));
  // A failed decode is not remembered, so a later render tries the file again.
  EXPECT_TRUE(pm::develop::JWRenderSourceCacheEntries().empty());
}

TEST_F(RenderSource, LongestSideOfInt64MaxSaturatesTheBudget) {
  const std::string path = makeFile("unbounded.jpg");
  JWRawDevelopArgs args;
  constexpr int64_t huge = std::numeric_limits<int64_t>::max();
  ASSERT_TRUE(render(path, args, huge));
  // The RAW decode gets the side as it was asked for; only the pixel budget is limited.
  EXPECT_EQ(seam.lastRawSide, huge);
  EXPECT_EQ(seam.lastBudget, 150'000'000u);
  ASSERT_TRUE(render(path, args, huge));
  // The largest side makes an ordinary key, so the second render is a hit.
  EXPECT_EQ(seam.encoded.load(), 1);
  // Through the real decode calls as well: the file is no picture, so nothing comes back.
  pm::develop::JWInstallRenderSourceCalls({});
  // New names, so that the picture cached above cannot answer. The smallest side below covers the
  // other end, where the budget is 0.
  EXPECT_FALSE(render(makeFile("unbounded2.jpg"), args, huge));
  EXPECT_FALSE(render(makeFile("unbounded3.jpg"), args, std::numeric_limits<int64_t>::min()));
}

} // namespace render_source_test
